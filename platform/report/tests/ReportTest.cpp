// The band walk: master -> detail -> subdetail over in-memory tables, expressions, events,
// ranges and copies, the manual two-column build and the generic-listing arithmetic.
#include "TestTable.h"

#include "platform/core/DateTime.h"
#include "platform/report/Report.h"

#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace qx;
using qxtest::TestTable;

namespace {

// Joins a page's texts into one line for failure messages.
QString dump(const PreparedPage& p) { return p.texts.join(QStringLiteral(" | ")); }

// Patients with their visits and each visit's items.
struct Clinic {
    TestTable patients{"Clinica.Pacientes", {"DNI", "Nombre"}};
    TestTable visits{"Clinica.Visitas", {"DNI", "Numero", "Fecha", "Motivo"}};
    TestTable items{"Clinica.Items", {"Visita", "Detalle"}};

    // Visit numbers run on across patients, so they are unique: with 12 visits each, patient 2
    // starts at visit 13. That lets items link by visit number alone. The visit's index is also
    // its day in March, so visitsEach must not pass 31.
    Clinic(int nPatients, int visitsEach, int itemsEach = 0)
    {
        int visit = 0;
        for (int p = 1; p <= nPatients; ++p) {
            patients.add({Variant(p), Variant(QStringLiteral("Paciente %1").arg(p))});
            for (int v = 1; v <= visitsEach; ++v) {
                ++visit;
                visits.add({Variant(p), Variant(visit), Variant::FromDateTime(EncodeDate(2026, 3, v)),
                            Variant(QStringLiteral("Visita %1.%2").arg(p).arg(v))});
                for (int i = 1; i <= itemsEach; ++i)
                    items.add({Variant(visit), Variant(QStringLiteral("Item %1.%2.%3").arg(p).arg(v).arg(i))});
            }
        }
        // The arguments are the master table, its key field and the matching field of the linked
        // table. Moving to another patient changes the visible visits, and moving to another visit
        // changes the visible items.
        visits.linkTo(&patients, "DNI", "DNI");
        items.linkTo(&visits, "Numero", "Visita");
    }
};

// No band is passed: a view belongs to the band whose vertical span holds its top. With a band at
// 40 and height 20, a memo at 45 prints with it, so tops given here must match those given to
// band().
TfrMemoView* text(TfrPage* page, const QString& name, double left, double top, const QString& t, double width = 200)
{
    auto* v = page->create<TfrMemoView>(name);
    v->setBounds(left, top, width, 10);
    v->setText(t);
    return v;
}

// The width is left at 0 and the dataset name is optional, since headers, footers and summaries
// have no rows of their own.
TfrBandView* band(TfrPage* page, const QString& name, int type, double top, double height, const QString& ds = {})
{
    auto* b = page->create<TfrBandView>(name, type);
    b->setBounds(0, top, 0, height);
    b->dataSetName = ds;
    return b;
}

// Page header, master, detail, subdetail and page footer, A4.
void buildListing(TfrReport& r, Clinic& c)
{
    TfrPage* page = r.addPage();
    band(page, "Header", btPageHeader, 0, 30);
    text(page, "Titulo", 0, 5, "[Titulo]");
    band(page, "Paciente", btMasterData, 40, 20, "frDBPacientes");
    text(page, "Nombre", 0, 45, "Paciente: [Pacientes.\"Nombre\"]");
    band(page, "Visita", btDetailData, 70, 15, "frDBVisitas");
    // Two ways to reach a field: with the table's full name, and by quoted field name alone, which
    // is looked up in the data being printed. The date format set next leaves the Motivo text as
    // it is.
    auto* fecha = text(page, "Fecha", 20, 72, "[Clinica.Visitas.\"Fecha\"] [\"Motivo\"]");
    fecha->format = "dd/mm/yyyy";
    band(page, "Item", btSubDetailData, 90, 12, "frDBItems");
    text(page, "Detalle", 40, 91, "[\"Detalle\"]");
    band(page, "Footer", btPageFooter, 200, 20);
    text(page, "Pagina", 400, 205, "Página [PAGE#]", 100);
    r.addDataSet("frDBPacientes")->setData(&c.patients);
    r.addDataSet("frDBVisitas")->setData(&c.visits);
    r.addDataSet("frDBItems")->setData(&c.items);
    // a report dataset's own name also works as the prefix of a reference
    r.findDataSet("frDBPacientes")->setName("Pacientes");
    // The band was created with the old dataset name and looks its data up by name, so it has to
    // follow the rename or it would print nothing.
    r.findBand("Paciente")->dataSetName = "Pacientes";
}



class ReportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qxtest::ensureApp(); }
    // The global variables are shared by the whole process. Clearing them before each test keeps a
    // Titulo set in one from showing up in another.
    void SetUp() override { frGlobalVariables().clear(); }
};

}  // namespace

TEST_F(ReportTest, MasterDetailSubdetailTextsLandOnTheirPages)
{
    Clinic c(3, 12, 2);
    // Positions are zero-based, so this is the second patient. Starting away from the first row is
    // what makes the position check at the end meaningful.
    c.patients.moveTo(1);  // the caller's rows, which the report must give back
    TfrReport r;
    buildListing(r, c);
    r.setVariable("Titulo", "Listado de visitas");
    ASSERT_TRUE(r.PrepareReport()) << r.LastError().toStdString();
    const PreparedReport& out = r.prepared();

    // 3 patients x (20 + 12 x (15 + 2 x 12)) = 1464 units; 769 - 30 - 20 per page fits 719.
    ASSERT_EQ(out.count(), 3);
    // Every row once, in order, on consecutive pages.
    QStringList all;
    for (const PreparedPage& p : out.pages) all += p.texts;
    QStringList expected;
    for (int p = 1; p <= 3; ++p) {
        expected << QStringLiteral("Paciente: Paciente %1").arg(p);
        for (int v = 1; v <= 12; ++v) {
            expected << QStringLiteral("%1/03/2026 Visita %2.%3").arg(v, 2, 10, QLatin1Char('0')).arg(p).arg(v);
            for (int i = 1; i <= 2; ++i) expected << QStringLiteral("Item %1.%2.%3").arg(p).arg(v).arg(i);
        }
    }
    // Header and footer texts are taken out so that what remains is the data alone, which can then
    // be compared as one list across page breaks.
    all.removeAll("Listado de visitas");
    all.removeIf([](const QString& s) { return s.startsWith("Página "); });
    EXPECT_EQ(all, expected);
    for (int i = 0; i < out.count(); ++i) {
        const PreparedPage& p = out.pages[i];
        EXPECT_EQ(p.texts.first(), "Listado de visitas") << dump(p).toStdString();
        EXPECT_EQ(p.texts.last(), QStringLiteral("Página %1").arg(i + 1)) << dump(p).toStdString();
        EXPECT_NEAR(p.sizeMm.width(), 210, 1e-9);
    }
    // Each patient takes 20 + 12 * 39 = 488 units, so they start at 0, 488 and 976. With breaks
    // near 719 and 1438, patient 3 begins on the second page and his last item falls on the third.
    EXPECT_TRUE(out.pages[0].texts.contains("Paciente: Paciente 1"));
    EXPECT_TRUE(out.pages[0].texts.contains("Paciente: Paciente 2"));
    EXPECT_TRUE(out.pages[1].texts.contains("Paciente: Paciente 3"));
    EXPECT_TRUE(out.pages[2].texts.contains("Item 3.12.2"));
    // No band crosses the footer: the last text above it ends before 297 - 10 - 20 * 0.36 mm.
    for (const PreparedPage& p : out.pages)
        for (int k = 0; k + 1 < p.texts.size(); ++k) EXPECT_LE(p.textBoxes[k].top(), 297 - 10 - 7.2 + 1e-6);

    EXPECT_EQ(c.patients.position(), 1);
    EXPECT_EQ(c.visits.firstCalls, 3);  // once per patient; the report never opens anything

    // The checks on the prepared pages are already done here; without the external tool just the
    // PDF text checks and the sample image are left out.
    if (!qxtest::hasPdfToText()) GTEST_SKIP() << "pdftotext no está instalado";
    const QString pdf = qxtest::tempDir() + "/listado.pdf";
    out.exportPdf(pdf);
    const QStringList pages = qxtest::pdfPages(pdf);
    ASSERT_EQ(pages.size(), 3);
    EXPECT_TRUE(pages[0].contains("Paciente: Paciente 1")) << pages[0].toStdString();
    EXPECT_TRUE(pages[0].contains("01/03/2026 Visita 1.1"));
    EXPECT_TRUE(pages[1].contains("Paciente: Paciente 3"));
    EXPECT_TRUE(pages[2].contains("Item 3.12.2"));
    EXPECT_TRUE(pages[2].contains(QStringLiteral("Página 3")));
    EXPECT_FALSE(pages[0].contains("Paciente: Paciente 3"));
    ASSERT_TRUE(out.renderPage(0, 100).save(qxtest::tempDir() + "/listado-1.png"));
}

TEST_F(ReportTest, InactiveOrEmptyDataPrintsNoRowsAndHeadersFollowTheirData)
{
    // Two patients without visits: the detail band prints no rows, and its footer must stay away
    // with them.
    Clinic c(2, 0);
    TfrReport r;
    TfrPage* page = r.addPage();
    band(page, "Cabecera", btMasterHeader, 0, 15);
    text(page, "T", 0, 2, "Pacientes");
    band(page, "Paciente", btMasterData, 20, 15, "P");
    text(page, "N", 0, 22, "[\"Nombre\"]");
    band(page, "Visita", btDetailData, 40, 15, "V");
    text(page, "V", 0, 42, "[\"Motivo\"]");
    band(page, "PieVisitas", btDetailFooter, 60, 15);
    text(page, "F", 0, 62, "fin de visitas");
    band(page, "Resumen", btReportSummary, 80, 15);
    text(page, "S", 0, 82, "Total");
    r.addDataSet("P")->setData(&c.patients);
    r.addDataSet("V")->setData(&c.visits);
    ASSERT_TRUE(r.PrepareReport());
    EXPECT_EQ(r.prepared().pages[0].texts, QStringList({"Pacientes", "Paciente 1", "Paciente 2", "Total"}));

    // With the table inactive the master header goes along with its rows, while the report
    // summary, tied to no dataset, still prints.
    c.patients.active_ = false;
    ASSERT_TRUE(r.PrepareReport());
    EXPECT_EQ(r.prepared().pages[0].texts, QStringList({"Total"}));
    EXPECT_FALSE(c.patients.active_);  // never opened unless the report dataset asks
    // Asking the report dataset to open its source brings back the same four texts as the first
    // run.
    r.findDataSet("P")->openDataSource = true;
    ASSERT_TRUE(r.PrepareReport());
    EXPECT_TRUE(c.patients.active_);
    EXPECT_EQ(r.prepared().pages[0].texts.size(), 4);

    // A band naming a dataset the report lacks prints nothing instead of printing blind.
    c.patients.active_ = true;
    r.findBand("Paciente")->dataSetName = "NoExiste";
    ASSERT_TRUE(r.PrepareReport());
    EXPECT_EQ(r.prepared().pages[0].texts, QStringList({"Total"}));
}

TEST_F(ReportTest, ExpressionsVariablesAndTheValueCallback)
{
    TestTable fact("Factura1.Query", {"tipo", "numero", "total", "fecha"});
    // Dates are day counts, so adding 0.5 gives noon, the 12:00 expected in the texts below.
    fact.add({Variant(1), Variant(15), Variant::FromCurrency(1234.5), Variant::FromDateTime(EncodeDate(2026, 5, 4) + 0.5)});
    TfrReport r;
    TfrPage* page = r.addPage();
    band(page, "Factura", btMasterData, 0, 200, "frDBFactura");
    // Three lookups with different outcomes: Titulo exists in both places and the report's value
    // wins, Moneda is found among the globals, and Direccion is defined nowhere and prints as
    // empty.
    text(page, "A", 0, 0, "[Titulo] - [Moneda] - [Direccion]");
    text(page, "B", 0, 10, "Tipo [Factura1.Query.\"tipo\"] Nº [Factura1.Query.numero]");
    auto* total = text(page, "C", 0, 20, "Total [factura1.query.\"TOTAL\"]");
    total->format = "#,##0.00";
    // An unknown name and a missing field each print as nothing, and an unclosed bracket stays
    // literal. The three separating spaces therefore end up side by side in the expected text.
    text(page, "D", 0, 30, "[Copia] [Nada] [Factura1.Query.\"NoHay\"] [sin cerrar");
    auto* fecha = text(page, "E", 0, 40, "[Factura1.Query.\"fecha\"]");
    fecha->format = "dd/mm/yyyy hh:nn";
    text(page, "F", 0, 50, "[DATE]|[TIME]|[PAGE#]");
    text(page, "G", 0, 60, "[\"numero\"]");
    // A number format leaves text alone; a date without a format shows date and time.
    text(page, "H", 0, 70, "[Factura1.Query.\"tipo\"]|[Factura1.Query.\"fecha\"]")->format = "0.00";
    text(page, "I", 0, 80, "[Factura1.Query.\"fecha\"]");
    r.addDataSet("frDBFactura")->setData(&fact);

    frGlobalVariables().set("Titulo", "global");
    frGlobalVariables().set("Moneda", "pesos");
    r.setVariable("TITULO", "Factura");  // the report's own wins, names ignore case
    QStringList asked;
    // Leaving value untouched passes the name on to the usual lookup. The match on tipo is made
    // against the text as written in the memo, which is why it includes the quotes.
    r.OnGetValue = [&](const QString& name, Variant& value) {
        asked << name;
        if (name == "Copia") value = "ORIGINAL";
        if (name.contains(".Query.\"tipo\"")) value = "B";  // a field reference can be answered too
    };
    ASSERT_TRUE(r.PrepareReport()) << r.LastError().toStdString();
    const QStringList t = r.prepared().pages[0].texts;
    ASSERT_EQ(t.size(), 9) << dump(r.prepared().pages[0]).toStdString();
    EXPECT_EQ(t[0], "Factura - pesos - ");
    EXPECT_EQ(t[1], QStringLiteral("Tipo B Nº 15"));
    // The format pattern uses a comma for thousands and a point for decimals, but the printed
    // number has them the local way round, 1.234,50.
    EXPECT_EQ(t[2], "Total 1.234,50");
    EXPECT_EQ(t[3], "ORIGINAL   [sin cerrar");
    EXPECT_EQ(t[4], "04/05/2026 12:00");
    const QStringList parts = t[5].split('|');
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0], QDate::currentDate().toString("dd/MM/yyyy"));
    // The time can't be predicted, so only its shape is checked.
    EXPECT_TRUE(QTime::fromString(parts[1], "HH:mm:ss").isValid()) << parts[1].toStdString();
    EXPECT_EQ(parts[2], "1");
    EXPECT_EQ(t[6], "15");
    EXPECT_EQ(t[7], "B|04/05/2026 12:00:00");  // the callback's text; a date is no number
    EXPECT_EQ(t[8], "04/05/2026 12:00:00");
    // The callback sees every bracket text as written, before anything else answers it.
    EXPECT_TRUE(asked.contains("Factura1.Query.\"tipo\""));
    EXPECT_TRUE(asked.contains("Nada"));
    EXPECT_TRUE(asked.contains("DATE"));
    // Reading a variable through the report also falls back to the globals, and an undefined name
    // gives a null value instead of an error.
    EXPECT_EQ(r.variable("Moneda").toString(), "pesos");
    EXPECT_TRUE(r.variable("NoDefinida").isNull());
}

TEST_F(ReportTest, EventsHideShowAndChangeObjectsPerRow)
{
    Clinic c(4, 0);
    TfrReport r;
    TfrPage* page = r.addPage();
    band(page, "Header", btPageHeader, 0, 20);
    auto* oculto = text(page, "Oculto", 0, 2, "no se imprime");
    oculto->visible = false;
    auto* logo = page->create<TfrPictureView>("Logo");
    logo->setBounds(300, 0, 50, 18);
    band(page, "Paciente", btMasterData, 30, 15, "P");
    text(page, "Nombre", 0, 31, "[\"Nombre\"]");
    text(page, "Par", 100, 31, "par");
    r.addDataSet("P")->setData(&c.patients);

    std::vector<int> pagesBegun;
    int beginDoc = 0;
    // Runs once before any page, so a property changed here holds for the whole run.
    r.OnBeginDoc = [&](TfrReport& rep) {
        ++beginDoc;
        rep.findObject("Nombre")->font.bold = true;
    };
    r.OnBeginPage = [&](TfrReport&, int index) { pagesBegun.push_back(index); };
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The hook gets a working copy of the memo, whose changes last for one print, and the view
    // itself, whose changes stay. It reads the row straight from the table because the report
    // moves that same table's cursor.
    r.OnEnterRect = [&](QStringList& memo, TfrView& view) {
        const int dni = c.patients.fieldValue("DNI").toInt();
        // Set in both directions on each row: the hook is still called for a hidden view,
        // otherwise "par" could not come back for patient 2 after being hidden for patient 1.
        if (view.Name() == "Par") view.visible = dni % 2 == 0;  // shown again on the next even row
        if (view.Name() == "Nombre" && dni == 3) memo = QStringList{"tercero"};
        if (view.Name() == "Logo") static_cast<TfrPictureView&>(view).setImage(red);
    };
    // Returning false drops the whole band for that row, so patient 4 leaves neither a name nor
    // the "par" his even number would have shown.
    r.OnBeginBand = [&](TfrBandView& b) { return !(b.Name() == "Paciente" && c.patients.fieldValue("DNI").toInt() == 4); };
    ASSERT_TRUE(r.PrepareReport());
    EXPECT_EQ(r.prepared().pages[0].texts, QStringList({"Paciente 1", "Paciente 2", "par", "tercero"}));
    EXPECT_EQ(beginDoc, 1);
    EXPECT_EQ(pagesBegun, std::vector<int>{0});
    // The memo change was for that print only.
    EXPECT_EQ(r.findObject("Nombre")->text(), "[\"Nombre\"]");
    // The logo assigned at print time is on the page: red pixels at its place.
    const QImage img = r.prepared().renderPage(0, 50);
    // Samples the centre of the logo: x = 300 + 50 / 2 = 325 units, y = 18 / 2 = 9. Units are 0.36
    // mm and the margin is 10 mm, so x is 127 mm, or pixel 250 at 50 dpi.
    const QPoint at(qRound((10 + 325 * 0.36) / 25.4 * 50), qRound((10 + 9 * 0.36) / 25.4 * 50));
    EXPECT_EQ(QColor(img.pixel(at)), QColor(Qt::red));
}

TEST_F(ReportTest, RangesAndCopyPassesOverOneRow)
{
    // current is a zero-based row while the printed values start at 1, so current 2 prints "3".
    // The initial row must be restored whatever the range was.
    struct Case {
        RangeBegin begin;
        RangeEnd end;
        int count;
        int current;
        QStringList expected;
    } cases[] = {
        {RangeBegin::rbFirst, RangeEnd::reLast, 0, 2, {"1", "2", "3", "4", "5"}},
        {RangeBegin::rbCurrent, RangeEnd::reCurrent, 1, 2, {"3"}},
        {RangeBegin::rbCurrent, RangeEnd::reCount, 3, 1, {"2", "3", "4"}},
        {RangeBegin::rbCurrent, RangeEnd::reCount, 3, 3, {"4", "5"}},  // the data ends first
        {RangeBegin::rbCurrent, RangeEnd::reLast, 0, 3, {"4", "5"}},
    };
    for (const Case& k : cases) {
        // A fresh table and report for each case keep one range's cursor and settings from
        // affecting the next.
        TestTable t("T.Query", {"n"});
        for (int i = 1; i <= 5; ++i) t.add({Variant(i)});
        t.moveTo(k.current);
        TfrReport r;
        TfrPage* page = r.addPage();
        band(page, "B", btMasterData, 0, 10, "frDBT");
        text(page, "N", 0, 0, "[T.Query.n]");
        TfrDBDataSet* ds = r.addDataSet("frDBT");
        ds->setData(&t);
        ds->rangeBegin = k.begin;
        ds->rangeEnd = k.end;
        ds->rangeEndCount = k.count;
        ASSERT_TRUE(r.PrepareReport());
        EXPECT_EQ(r.prepared().pages[0].texts, k.expected) << "current " << k.current << " count " << k.count;
        EXPECT_EQ(t.position(), k.current);
    }

    // Three copies of the current invoice, the last row of its table: the hooks step back after
    // each next, so every pass prints the same row, one page each with its label.
    TestTable inv("Factura.Query", {"numero"});
    for (int i = 1; i <= 3; ++i) inv.add({Variant(100 + i)});
    inv.moveTo(2);
    TfrReport r;
    TfrPage* page = r.addPage();
    auto* b = band(page, "Factura", btMasterData, 0, 20, "Factura");
    // One page per pass makes the page index equal to the copy number, which is what the label
    // lookup depends on.
    b->flags |= flBandNewPageAfter;
    text(page, "N", 0, 0, "[Copia] [Factura.Query.numero]");
    TfrDBDataSet* ds = r.addDataSet("Factura");
    ds->setData(&inv);
    ds->rangeBegin = RangeBegin::rbCurrent;
    ds->rangeEnd = RangeEnd::reCount;
    ds->rangeEndCount = 3;
    bool atLast = false;
    // Steps forward to learn whether the current row is the last, and steps back if it was not.
    // The answer is kept because the next hook needs a different correction in that case.
    ds->OnFirst = [&](TfrDBDataSet&) {
        inv.next();
        atLast = inv.eof();
        if (!atLast) inv.prior();
    };
    // On an inner row, one step back undoes the report's step. On the last row the step forward
    // only sets end of data, so prior goes to 102 and next returns to 103 with the end mark
    // cleared, ready for another pass.
    ds->OnNext = [&](TfrDBDataSet&) {
        inv.prior();
        if (atLast) inv.next();
    };
    int pageIndex = 0;
    r.OnBeginPage = [&](TfrReport&, int index) { pageIndex = index; };
    // Three labels for a range count of 3, with page indexes 0 to 2; raising the count needs more
    // labels.
    r.OnGetValue = [&](const QString& name, Variant& v) {
        static const char* labels[] = {"ORIGINAL", "DUPLICADO", "TRIPLICADO"};
        if (name == "Copia") v = labels[pageIndex];
    };
    ASSERT_TRUE(r.PrepareReport());
    ASSERT_EQ(r.prepared().count(), 3);
    EXPECT_EQ(r.prepared().pages[0].texts, QStringList{"ORIGINAL 103"});
    EXPECT_EQ(r.prepared().pages[1].texts, QStringList{"DUPLICADO 103"});
    EXPECT_EQ(r.prepared().pages[2].texts, QStringList{"TRIPLICADO 103"});
    EXPECT_EQ(inv.position(), 2);
}

TEST_F(ReportTest, GroupsPrintHeadersAndFootersOnChange)
{
    TestTable t("T.Q", {"zona", "nombre"});
    // The two Norte rows stand together, so zona changes once and gives two groups.
    for (auto [z, n] : {std::pair{"Norte", "a"}, {"Norte", "b"}, {"Sur", "c"}}) t.add({Variant(z), Variant(n)});
    TfrReport r;
    TfrPage* page = r.addPage();
    auto* g = band(page, "Grupo", btGroupHeader, 0, 10);
    // The condition is a bracket expression evaluated per row; a new value closes the open group
    // and starts another.
    g->condition = "[T.Q.zona]";
    text(page, "GZ", 0, 0, "Zona [T.Q.zona]");
    band(page, "D", btMasterData, 20, 10, "T");
    text(page, "N", 10, 20, "[T.Q.nombre]");
    band(page, "PieGrupo", btGroupFooter, 40, 10);
    text(page, "GF", 0, 40, "fin [T.Q.zona]");
    r.addDataSet("T")->setData(&t);
    ASSERT_TRUE(r.PrepareReport());
    // A group's footer shows its own last row, not the row that started the next group.
    EXPECT_EQ(r.prepared().pages[0].texts,
              QStringList({"Zona Norte", "a", "b", "fin Norte", "Zona Sur", "c", "fin Sur"}));
    EXPECT_EQ(t.position(), 0);
}

// The request printout: lines that do not fit above the diagnosis go into two columns, and the
// diagnosis is centred in the space left below them.
TEST_F(ReportTest, ManualBuildInTwoColumns)
{
    // This table is not registered with the report: the manual build walks it and passes each name
    // through a variable.
    TestTable lines("Solicitados.Query", {"Nombre"});
    const int n = 40;
    for (int i = 1; i <= n; ++i) lines.add({Variant(QStringLiteral("Estudio %1").arg(i))});
    TfrReport r;
    TfrPage* page = r.addPage();
    page->setPaper("A5");
    page->columns = 2;
    band(page, "Cabecera", btPageHeader, 0, 30);
    text(page, "T", 0, 0, "[Titulo]");
    band(page, "CabeceraMaestra1", btMasterHeader, 40, 15);
    text(page, "Rp", 0, 40, "Rp/");
    band(page, "Paciente", btMasterData, 60, 15);
    text(page, "P", 0, 60, "Paciente: Juan");
    band(page, "ImpresionEstudioHistoriaClinica", btSubDetailData, 80, 12);
    text(page, "L", 0, 80, "[NombreEstudioSolicitado]", 120);
    band(page, "Diagnostico", btDetailFooter, 100, 30);
    text(page, "D", 0, 100, "Diagnóstico: control");
    band(page, "Pie", btPageFooter, 140, 20);
    text(page, "F", 300, 140, "Página [PAGE#]", 80);
    r.setVariable("Titulo", "Solicitud");

    double y0 = 0, e = 0, bottom = 0;
    // Takes the place of the usual band walk. The page header has already been printed, so y0
    // becomes 30 + 15 + 15 = 60. The diagnosis and footer are placed first, then the cursor goes
    // back up for the columns.
    r.OnManualBuild = [&](TfrReport& rep, TfrPage&) {
        rep.ShowBandType(btMasterHeader);
        rep.ShowBand("Paciente");
        y0 = rep.CurY();
        const double h = rep.findBand("ImpresionEstudioHistoriaClinica")->height;
        const double hd = rep.findBand("Diagnostico")->height;
        bottom = rep.CurBottomY();
        double L = h * n;
        // All lines in one column need 12 * 40 = 480 units, but 60 + 480 passes 507.8 - 30. The
        // height becomes 12 + 240 = 252: half the lines plus one spare, which also leaves room for
        // an odd count.
        if (bottom - hd < y0 + L) L = h + int(L) / 2;
        e = y0 + L;
        rep.SetCurY(e + (bottom - e - hd) / 2);
        rep.ShowBand("Diagnostico");
        rep.ShowBandType(btPageFooter);
        // Printing the diagnosis and footer moved the cursor down; without this reset the lines
        // would start below them.
        rep.SetCurY(y0);
        lines.first();
        while (!lines.eof()) {
            // The small tolerance keeps rounding from letting an extra line in. Tops run 60, 72
            // and so on, reaching e = 312 after 21 lines; the other 19 end at 288, so no third
            // column is started.
            if (rep.CurY() >= e - 1e-6) {
                rep.NewColumn("ImpresionEstudioHistoriaClinica");
                // Both columns must begin at the same height, below the patient line.
                rep.SetCurY(y0);
            }
            rep.setVariable("NombreEstudioSolicitado", lines.fieldValue("Nombre"));
            rep.ShowBand("ImpresionEstudioHistoriaClinica");
            lines.next();
        }
    };
    ASSERT_TRUE(r.PrepareReport()) << r.LastError().toStdString();
    ASSERT_EQ(r.prepared().count(), 1);
    const PreparedPage& p = r.prepared().pages[0];
    // A5 portrait, 10 mm margins: 190 mm high = 527 units, 20 of them for the footer.
    EXPECT_NEAR(bottom, 190 / 0.36 - 20, 1e-9);
    EXPECT_DOUBLE_EQ(y0, 30 + 15 + 15);
    EXPECT_DOUBLE_EQ(e, y0 + 12 + 12 * n / 2);
    // The left column starts at the 10 mm margin and the right one beyond 60 mm, so the box's left
    // edge is enough to tell them apart.
    QList<QRectF> left, right;
    for (int i = 0; i < p.texts.size(); ++i)
        if (p.texts[i].startsWith("Estudio ")) (p.textBoxes[i].left() < 60 ? left : right) << p.textBoxes[i];
    EXPECT_EQ(left.size() + right.size(), n);
    EXPECT_EQ(left.size(), 21);  // the first column runs to e: one line more than half
    ASSERT_FALSE(right.isEmpty());
    EXPECT_NEAR(right.first().left() - left.first().left(), page->columnWidth() * 0.36, 1e-6);
    EXPECT_NEAR(right.first().top(), left.first().top(), 1e-6);
    const int diag = p.texts.indexOf(QStringLiteral("Diagnóstico: control"));
    ASSERT_GE(diag, 0);
    const double diagTop = (p.textBoxes[diag].top() - 10) / 0.36;
    // With e = 312 and bottom = 507.8, the 30-unit diagnosis leaves 165.8 units free; half of that
    // goes above it, putting its top near 394.9.
    EXPECT_NEAR(diagTop, e + (bottom - e - 30) / 2, 1e-6);
    EXPECT_GE(diagTop, (left.last().bottom() - 10) / 0.36 - 1e-6);  // below the columns
    EXPECT_TRUE(p.texts.contains(QStringLiteral("Página 1")));

    // Band calls need a page under construction, so once preparation is over they throw.
    EXPECT_THROW(r.ShowBand("Paciente"), EReportError);  // only while preparing
}

TEST_F(ReportTest, GenericListingArithmeticFitsThePage)
{
    TestTable t("Paciente1.Query", {"Nombre", "Notas"});
    t.add({Variant("Ana María de los Ángeles Gutiérrez"), Variant("<b>alergia</b> a la penicilina")});
    TfrReport r;
    TfrPage* page = r.addPage();
    auto* header = band(page, "Header", btPageHeader, 0, 30);
    // The generic listing's steps as the report base computes them.
    auto* b = band(page, "Data", btMasterData, header->top + header->height + 10, 20, "frDBPaciente1");
    b->flags = 61;
    auto* m = page->create<TfrMemoView>("Memo");
    m->setBounds(20, b->top + 10, 20, 10);
    m->flags = 11;
    m->setText("Nombre: [Paciente1.Query.\"Nombre\"]");
    while (!(b->top + b->height > m->top + 10)) b->height += 10;
    auto* rb = band(page, "Notas", btMasterData, b->top + b->height + 10, 20, "frDBPaciente1");
    auto* rich = page->create<TfrRichView>("Rich");
    // widthValue is in tenths of a millimetre, and 5 / 18 turns it into 0.36 mm units. Integer
    // arithmetic gives 9500 / 18 = 527, less the left offset of 20: 507.
    rich->setBounds(20, rb->top, page->widthValue() * 5 / 18 - 20, 10);
    rich->flags = 11;
    rich->setText("[Paciente1.Query.\"Notas\"]");
    r.addDataSet("frDBPaciente1")->setData(&t);
    ASSERT_TRUE(r.PrepareReport());
    EXPECT_EQ(page->widthValue(), 1900);
    EXPECT_DOUBLE_EQ(rich->width, 507);
    const PreparedPage& p = r.prepared().pages[0];
    ASSERT_EQ(p.texts.size(), 2);
    EXPECT_EQ(p.texts[0], QStringLiteral("Nombre: Ana María de los Ángeles Gutiérrez"));
    // The memo was designed 20 units wide, 7.2 mm; the printed box must be more than five times
    // that, 36 mm.
    EXPECT_GT(p.textBoxes[0].width(), 20 * 0.36 * 5);  // auto size grew the 20-unit memo
    EXPECT_EQ(p.texts[1], "alergia a la penicilina");
    // 20 + 507 = 527 units are 189.7 mm, plus the 10 mm margin 199.7. The half millimetre of
    // tolerance absorbs what the integer division dropped.
    EXPECT_NEAR(p.textBoxes[1].right(), 200, 0.5);  // the rich view ends at the right margin
    // 1240 pixels is the full width of A4 at 150 dpi.
    ASSERT_TRUE(r.prepared().renderPage(0, 150).copy(0, 0, 1240, 500).save(qxtest::tempDir() + "/generico.png"));
}

TEST_F(ReportTest, RichTextFromRtfGoesThroughTheHook)
{
    TestTable t("HC.Query", {"Datos"});
    t.add({Variant(QByteArray("{\\rtf1\\ansi Receta: amoxicilina}"))});
    TfrReport r;
    TfrPage* page = r.addPage();
    band(page, "B", btMasterData, 0, 20, "HC");
    auto* rich = page->create<TfrRichView>("Rich");
    rich->setBounds(0, 0, 300, 10);
    rich->setText("[HC.Query.\"Datos\"]");
    r.addDataSet("HC")->setData(&t);

    const RtfToDocumentFn suiteReader = RtfToDocumentHook();  // given back at the end for the other tests
    // With no reader installed, loadRtf reports failure by its return value and the report still
    // prepares, with the view left blank.
    SetRtfToDocument(nullptr);
    EXPECT_FALSE(rich->loadRtf("{\\rtf1 x}"));
    ASSERT_TRUE(r.PrepareReport());
    EXPECT_TRUE(r.prepared().pages[0].texts.isEmpty());  // unreadable RTF prints nothing

    SetRtfToDocument([](const QByteArray& rtf, QTextDocument& doc) {
        if (!rtf.startsWith("{\\rtf")) return false;
        // A minimal reader for this one sample: the last space precedes "amoxicilina", seven
        // characters back is the start of "Receta:", and the final brace is chopped off.
        doc.setPlainText(QString::fromLatin1(rtf.mid(rtf.lastIndexOf(' ') - 7).chopped(1)));
        return true;
    });
    // The same report is prepared again without touching the view, so the field's RTF must be
    // converted during preparation and not remembered from the failed run.
    ASSERT_TRUE(r.PrepareReport());
    EXPECT_EQ(r.prepared().pages[0].texts, QStringList{"Receta: amoxicilina"});
    SetRtfToDocument(suiteReader);
}

TEST_F(ReportTest, PaintedPictureGetsTheDestinationScale)
{
    TfrReport r;
    TfrPage* page = r.addPage();
    band(page, "B", btMasterData, 0, 100);
    auto* pic = page->create<TfrPictureView>("PictOdontograma");
    pic->setBounds(10, 10, 200, 80);
    double scale = 0;
    QRectF target;
    // The painter receives its target rectangle and the scale from the drawing code, and copies
    // both out for the checks below.
    pic->setPainter([&](QPainter& p, const QRectF& rect, double s) {
        scale = s;
        target = rect;
        p.fillRect(rect, Qt::blue);
    });
    ASSERT_TRUE(r.PrepareReport());
    const double screen = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    // The page is recorded at 2540 units per inch, 100 per millimetre. On a 96 dpi screen the
    // scale is about 26.46, and a 200-unit width at 0.36 mm each becomes 7200.
    EXPECT_NEAR(scale, 2540.0 / screen, 1e-9);
    EXPECT_NEAR(target.width(), 200 * 36, 1e-6);
    const QImage img = r.prepared().renderPage(0, 72);
    // The middle of the picture, 10 + 200 / 2 = 110 and 10 + 80 / 2 = 50 units, converted to
    // pixels at 72 dpi.
    EXPECT_EQ(QColor(img.pixel(qRound((10 + 110 * 0.36) / 25.4 * 72), qRound((10 + 50 * 0.36) / 25.4 * 72))),
              QColor(Qt::blue));
    // A painter alone counts as content, and clear() removes it. A file that can't be loaded gives
    // false, not an exception.
    EXPECT_FALSE(pic->isEmpty());
    pic->clear();
    EXPECT_TRUE(pic->isEmpty());
    EXPECT_FALSE(pic->loadFromFile(qxtest::tempDir() + "/no-existe.png"));
}
