// Report windows: the broker's choice of report class, the selection window, the generic
// listing of an entity and designed reports bound to live instances, on embedded Firebird.
#include "framework/views/UFRBaseReport.h"
#include "framework/views/UFRTemplateReport.h"
#include "framework/views/UFSelInforme.h"

#include "framework/core/UDataEntity.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/URelatedDataEntity.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/TestApp.h"

#include "platform/db/tests/support/TempDatabase.h"
#include "platform/ui/Rtf.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace qx;

// gtest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of QString,
// which these macros open when Qt is built inside one. Otherwise a failed EXPECT_EQ would not show
// the string as readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

// ---------------------------------------------------------------- report classes

#define TEST_REPORT(T, Entidad, Name, Ver)                                  \
    class T : public TFRBaseReport {                                        \
        QX_REPORT_CLASS(T, TFRBaseReport)                                   \
    public:                                                                 \
        static QString ClaseEntidad() { return QStringLiteral(Entidad); }   \
        static QString Nombre() { return QStringLiteral(Name); }            \
        static double Version() { return Ver; }                             \
    };                                                                      \
    QX_DEFINE_REPORT_CLASS(T)

TEST_REPORT(TListadoV1, "Persona", "Listado", 1.0)
TEST_REPORT(TListadoV2, "Persona", "Listado", 2.0)
TEST_REPORT(TEtiquetas, "Persona", "etiquetas", 1.5)
TEST_REPORT(TAgenda, "Persona", "Agenda", 0.5)
TEST_REPORT(TFicha, "Cliente", "Ficha", 1.0)

namespace {

// Turns both outcomes of getReport, a report or null, into one comparable string, so a table row
// can name either. The report passed as a temporary dies at the end of the calling expression.
QString created(const std::unique_ptr<TFRBaseReport>& r) { return r ? r->ClassType()->ClassName() : QStringLiteral("nullptr"); }

// Answers the next selection window: the line to choose, or -1 to cancel.
void answerSelection(int line)
{
    // Call this before getReport: the selection window keeps that call from returning, so the
    // click has to be queued already and run from the window's own event loop.
    QTimer::singleShot(0, [line] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<TSelReportForm*>(w); form && form->isVisible()) {
                // Button2 cancels and Button1 accepts. The index is set before Button1 is clicked,
                // because the click closes the window with whatever line is chosen then.
                if (line < 0) {
                    form->Button2->click();
                } else {
                    form->setItemIndex(line);
                    form->Button1->click();
                }
                // Ends the polling after one answer; falling through would re-arm the timer and
                // answer a later window as well.
                return;
            }
        // Retries through the event loop, not by deep recursion, so the stack does not grow. There
        // is no limit on retries: arm it only before a call that really asks, or it stays pending
        // and answers some later window.
        answerSelection(line);  // not shown yet
    });
}

// gtest builds a new fixture for each test, so every test starts with an empty broker and
// registrations do not carry over.
class ReportBrokerTest : public ::testing::Test {
protected:
    TDEReportBroker broker;
    void SetUp() override { test::app(); }
};

}  // namespace

// The steps build on each other: counts, indexes and defaults checked further down depend on the
// classes added and removed above them.
TEST_F(ReportBrokerTest, ChoosesPerUseAndVersion)
{
    broker.addClass(TListadoV1::StaticClass());
    EXPECT_EQ(broker.reportCount("Persona"), 1);
    EXPECT_EQ(created(broker.getReport("Persona", TReportUse::ruSelect)), "TListadoV1");  // one name: no question

    broker.addClass(TListadoV2::StaticClass());
    broker.addClass(TListadoV1::StaticClass());  // the lower version changes nothing
    broker.removeClass(TListadoV1::StaticClass());  // nor does removing it: versions differ
    EXPECT_EQ(broker.reportCount("Persona"), 1);
    EXPECT_EQ(broker.entry("Persona")->Ultimo, TListadoV2::StaticClass());

    broker.addClass(TEtiquetas::StaticClass());
    broker.addClass(TAgenda::StaticClass());
    broker.addClass(TFicha::StaticClass());
    // Counts distinct report names, not classes: the two versions of Listado share one place,
    // which leaves Listado, etiquetas and Agenda.
    EXPECT_EQ(broker.reportCount("Persona"), 3);
    EXPECT_EQ(broker.reportCount("Nadie"), 0);
    EXPECT_EQ(broker.EntityCount(), 2);
    // Three classes for Persona plus one for Cliente. TListadoV1 is not among them, since the
    // higher version took its place.
    EXPECT_EQ(broker.ClassCount(), 4);
    // The index runs on through all entities in the order they were added: 0 to 2 are the Persona
    // reports and 3 is TFicha. Past the end GetClass gives null and GetREntity an empty string.
    EXPECT_EQ(broker.GetClass(2), TAgenda::StaticClass());
    EXPECT_EQ(broker.GetClass(3), TFicha::StaticClass());
    EXPECT_EQ(broker.GetClass(4), nullptr);
    EXPECT_EQ(broker.GetREntity(1), "Cliente");
    EXPECT_EQ(broker.GetREntity(2), "");
    QStringList names;
    broker.reportNames("Persona", &names);
    EXPECT_EQ(names, QStringList({"Listado", "etiquetas", "Agenda"}));

    struct Case {
        const char* entity;
        TReportUse use;
        const char* preset;  // setDefault before asking; nullptr leaves it
        const char* expected;
    };
    // ruNewest compares versions across names, so 2.0 wins over 1.5 and 0.5 even with a default
    // set. ruOlder goes by position, not version: TAgenda at 0.5 is the lowest, yet the first
    // entry, TListadoV2, is expected.
    const Case cases[] = {
        {"Persona", TReportUse::ruNewest, nullptr, "TListadoV2"},
        {"Persona", TReportUse::ruOlder, nullptr, "TListadoV2"},     // first listed
        {"Persona", TReportUse::ruSelect, "etiquetas", "TEtiquetas"},  // the default, no question
        {"Persona", TReportUse::ruNewest, "etiquetas", "TListadoV2"},
        {"Persona", TReportUse::ruSelect, "Listado", "TListadoV2"},   // Ultimo's name
        {"Cliente", TReportUse::ruSelect, nullptr, "TFicha"},
        {"Nadie", TReportUse::ruSelect, nullptr, "TFRBaseReport"},   // AllwaysPrint
    };
    // Rows are not independent: a default set by one row stays in the broker for the rows after
    // it, so reordering them can change the results. In particular, a ruSelect row for Persona
    // with no default would open the window and wait.
    for (const Case& c : cases) {
        if (c.preset) broker.setDefault(c.entity, c.preset);
        EXPECT_EQ(created(broker.getReport(c.entity, c.use)), c.expected) << c.entity << " " << int(c.use);
    }
    // A name that matches no report leaves the entity without a default; PreSel does not keep the
    // earlier choice.
    broker.setDefault("Persona", "No existe");
    EXPECT_EQ(broker.entry("Persona")->PreSel, nullptr);
    // With this off, an entity without reports gives null instead of the plain TFRBaseReport of
    // the last table row, so a caller has to check the result.
    broker.setAllwaysPrint(false);
    EXPECT_EQ(broker.getReport("Nadie", TReportUse::ruNewest), nullptr);
}

TEST_F(ReportBrokerTest, RemovingTheNewestLeavesTheHighestVersionLeft)
{
    // TAgenda (0.5) is added ahead of TEtiquetas (1.5), so code that merely took the first
    // remaining entry after the removal would fail here.
    for (TDEReportClass c : {TListadoV2::StaticClass(), TAgenda::StaticClass(), TEtiquetas::StaticClass()})
        broker.addClass(c);
    // Makes the class about to be removed the default too, so the test covers both pointers to it,
    // Ultimo and PreSel.
    broker.setDefault("Persona", "Listado");
    broker.removeClass(TListadoV2::StaticClass());
    // Points into the broker's own data. Ask again after removing the last class, as the later
    // check does, since the entry is gone by then.
    const TDEReportBroker::TReportData* e = broker.entry("Persona");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Ultimo, TEtiquetas::StaticClass());
    EXPECT_EQ(e->PreSel, nullptr);
    EXPECT_EQ(created(broker.getReport("Persona", TReportUse::ruNewest)), "TEtiquetas");

    broker.removeClass(TEtiquetas::StaticClass());
    broker.removeClass(TAgenda::StaticClass());
    EXPECT_EQ(broker.entry("Persona"), nullptr);  // nothing left to point at
    EXPECT_EQ(broker.ClassCount(), 0);
    EXPECT_EQ(created(broker.getReport("Persona", TReportUse::ruNewest)), "TFRBaseReport");
}

TEST_F(ReportBrokerTest, SelectionWindowChoosesOrCancels)
{
    // Three names and no default: the combination in which ruSelect has to ask.
    for (TDEReportClass c : {TListadoV1::StaticClass(), TEtiquetas::StaticClass(), TAgenda::StaticClass()})
        broker.addClass(c);

    answerSelection(-1);
    EXPECT_EQ(broker.getReport("Persona", TReportUse::ruSelect), nullptr);
    // The list was sorted by name for the window and stays so.
    QStringList names;
    broker.reportNames("Persona", &names);
    // Sorting ignores case. By character code the lower-case etiquetas would come after Listado.
    EXPECT_EQ(names, QStringList({"Agenda", "etiquetas", "Listado"}));
    // The sort reorders the broker's own list, not a copy for the window, so indexes and ruOlder
    // change with it: the first entry was TListadoV1 and is now TAgenda.
    EXPECT_EQ(broker.GetClass(0), TAgenda::StaticClass());

    // The line counts from 0 in the sorted list: Agenda 0, etiquetas 1, Listado 2.
    answerSelection(1);
    EXPECT_EQ(created(broker.getReport("Persona", TReportUse::ruSelect)), "TEtiquetas");
    EXPECT_EQ(created(broker.getReport("Persona", TReportUse::ruOlder)), "TAgenda");
    // Reordering does not touch the version rule: 1.5 still beats 1.0 and 0.5.
    EXPECT_EQ(created(broker.getReport("Persona", TReportUse::ruNewest)), "TEtiquetas");
}

TEST(ReportClassTest, ClassTestWalksTheAncestors)
{
    // The first class must be the second or descend from it. A class counts as its own kind, the
    // reverse direction fails, and a null ancestor gives false.
    EXPECT_TRUE(es(TListadoV1::StaticClass(), TFRBaseReport::StaticClass()));
    EXPECT_TRUE(es(TFRTemplateReport::StaticClass(), TFRTemplateReport::StaticClass()));
    EXPECT_FALSE(es(TFRBaseReport::StaticClass(), TListadoV1::StaticClass()));
    EXPECT_FALSE(es(TListadoV1::StaticClass(), nullptr));
    // A match is the exact class name, or that name followed by an underscore and a suffix. This
    // lets a design hold several objects for one entity, while Personal, which only shares the
    // first letters, stays out.
    EXPECT_TRUE(TFRTemplateReport::NameMatches("Persona", "Persona"));
    EXPECT_TRUE(TFRTemplateReport::NameMatches("Persona", "Persona_2"));
    EXPECT_FALSE(TFRTemplateReport::NameMatches("Persona", "Personal"));
    EXPECT_FALSE(TFRTemplateReport::NameMatches("Persona", "Person"));
}

// ---------------------------------------------------------------- entities on Firebird

class TEntidadPersona : public TDataEntity {
    QX_ENTITY_CLASS(TEntidadPersona, TDataEntity)
public:
    // The key that ties things together: a report's ClaseEntidad and the names of designed bands
    // are matched against this text, not against the C++ class name.
    static QString Clase() { return QStringLiteral("Persona"); }
    // The variant with & carries a keyboard mnemonic; the plain one is what the tests look for in
    // the printed title and the window caption.
    static QString Nombre(bool acc) { return acc ? QStringLiteral("&Personas") : QStringLiteral("Personas"); }
    static bool Abstracta() { return false; }

protected:
    void initialize() override
    {
        TDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT CODIGO, NOMBRE FROM PERSONA ORDER BY CODIGO")};
        // The display label becomes the caption in the generic listing: "Código" here prints as
        // "Código: 1".
        Query->CreateField(QStringLiteral("CODIGO"), FieldType::Integer).SetDisplayLabel(QStringLiteral("Código"));
        Query->CreateField(QStringLiteral("NOMBRE"), FieldType::String, 40).SetDisplayLabel(QStringLiteral("Nombre"));
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadPersona)

namespace {

// A designed report: a master band per class, references written with class names.
class TInformePersonas : public TFRTemplateReport {
    QX_REPORT_CLASS(TInformePersonas, TFRTemplateReport)
public:
    static QString ClaseEntidad() { return QStringLiteral("Persona"); }
    static QString Nombre() { return QStringLiteral("Personas en una línea"); }
    // Empty unless a test fills it, so the runs before that print without a custom header.
    QString header;
    QString CabeceraPersonalizada() override { return header; }

protected:
    void initialize() override
    {
        // Has to run first: it lays out the default page whose objects are looked up and removed
        // just below.
        TFRTemplateReport::initialize();
        TfrPage* page = Reporte->page(0);
        // Takes out the default data band and its text, so that only the two bands designed here
        // print rows.
        page->remove(page->findObject("MasterData1"));
        page->remove(page->findObject("Campo"));
        Reporte->addDataSet("Persona");
        auto* persona = page->create<TfrBandView>(QStringLiteral("Persona_lista"), btMasterData);
        persona->setBounds(0, 80, 500, 20);
        // A placeholder in brackets, written with the class name. Binding an entity replaces it,
        // and the tests then read plain "Persona" on this band.
        persona->dataSetName = QStringLiteral("[Persona]");
        page->create<TfrMemoView>(QStringLiteral("Nom"))->setBounds(20, 82, 200, 14);
        // The odd casing of persona and QUERY is on purpose: the reference must resolve whatever
        // its case.
        page->findObject("Nom")->setText(QStringLiteral("Fila [persona.QUERY.\"NOMBRE\"]"));
        // No entity of this class exists in these tests, so this band exercises the path where a
        // name cannot be resolved.
        auto* otro = page->create<TfrBandView>(QStringLiteral("Prestador"), btMasterData);
        otro->setBounds(0, 120, 500, 20);
        otro->dataSetName = QStringLiteral("[Prestador]");
        page->create<TfrMemoView>(QStringLiteral("Pre"))->setBounds(20, 122, 200, 14);
        page->findObject("Pre")->setText(QStringLiteral("Prestador [Prestador.Query.\"NOMBRE\"]"));
    }
};
QX_DEFINE_REPORT_CLASS(TInformePersonas)

class ReportsDb : public ::testing::Test {
protected:
    // Declared before the entities and so destroyed after them: each entity still has its database
    // while it is torn down.
    test::TempDatabase tmp{QStringLiteral("reports")};
    // Owns what persona() returns. The raw pointers stay good until the fixture ends, which is
    // after the reports local to a test body are gone.
    std::vector<std::unique_ptr<TDataEntity>> entities;

    void SetUp() override
    {
        test::app();
        // Answers every message dialog with OK, so an unexpected one cannot stop the run waiting
        // for a user. The hook outlives the fixture, hence the reset in TearDown.
        SetDialogHook([](const QString&, TMsgDlgType, TMsgDlgButtons) { return int(mrOk); });
        tmp.exec("CREATE TABLE PERSONA (CODIGO INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40))");
        tmp.exec("INSERT INTO PERSONA VALUES (1, 'Ana')");
        tmp.exec("INSERT INTO PERSONA VALUES (2, 'Bruno')");
        tmp.exec("INSERT INTO PERSONA VALUES (3, 'Carla Rodríguez')");
        // Commits the rows so that other transactions can see them, while keeping this one open
        // for the inserts some tests make later.
        tmp.tr().CommitRetaining();
    }
    void TearDown() override { SetDialogHook(nullptr); }

    // Each call creates and opens a separate instance with its own cursor, which lets a test bind
    // one report first to one and then to another.
    TDataEntity* persona(const QString& where = {})
    {
        entities.push_back(TEntidadPersona::StaticClass()->CreateInstance());
        TDataEntity* e = entities.back().get();
        e->SetDatabase(&tmp.db());
        // The condition goes into the SQL as it stands, and before Open so that the first fetch
        // uses it. "CODIGO > 1" gives rows 2 and 3.
        if (!where.isEmpty()) e->BaseSQL() = {QStringLiteral("SELECT CODIGO, NOMBRE FROM PERSONA WHERE %1 ORDER BY CODIGO").arg(where)};
        e->Open();
        return e;
    }

    // The texts printed on every page that came from the data bands (not header or footer).
    static QStringList rows(const TfrReport& r, const QString& prefix)
    {
        // Keeps page order and then the order within the page, so comparing the list also checks
        // the sequence of rows. An empty list means that no text with the prefix was printed.
        QStringList out;
        for (const PreparedPage& p : r.prepared().pages)
            for (const QString& t : p.texts)
                if (t.startsWith(prefix)) out << t;
        return out;
    }
};

}  // namespace

TEST_F(ReportsDb, GenericListingOfTwoColumns)
{
    TDataEntity* e = persona();
    auto report = TFRBaseReport::StaticClass()->Create();
    report->setDataEntity(e);
    ASSERT_EQ(report->DataEntity(), e);
    ASSERT_EQ(report->DEBands().size(), 1u);

    // One text view with both fields on one line, four blanks apart, in the band under the header.
    TfrPage* page = report->Reporte->page(0);
    // Borrowed from the report: the pointer is good only until setDataEntity(nullptr) removes the
    // generated bands.
    TDEBandView* band = report->DEBands().front();
    EXPECT_EQ(band->bandType, btMasterData);
    // "frDB" followed by the instance name, which is also the name the field references in the
    // memo use.
    EXPECT_EQ(band->dataSetName, "frDBEntidadPersona");
    TfrView* header = page->findObject("Header");
    EXPECT_EQ(band->top, header->top + header->height + 10);
    ASSERT_TRUE(band->FCurrentView);
    EXPECT_EQ(band->FCurrentView->memo,
              QStringList{"Código: [EntidadPersona.Query.\"CODIGO\"]    Nombre: [EntidadPersona.Query.\"NOMBRE\"]"});
    // Coordinates are page units, not relative to the band: 20 from the left and 10 below the
    // band's top. With the view's 10 and another 10 beneath it, the band comes to 30.
    EXPECT_EQ(band->FCurrentView->bounds(), QRectF(20, band->top + 10, 20, 10));
    EXPECT_EQ(band->FCurrentView->flags, 11u);
    EXPECT_EQ(band->height, 30);

    // Leaves the cursor on CODIGO 2, neither first nor last, so the check after printing can tell
    // a restored position from one left at either end.
    e->Query->First();
    e->Query->Next();  // the caller's row
    ASSERT_TRUE(report->Reporte->PrepareReport()) << report->Reporte->LastError().toStdString();
    const QStringList printed = rows(*report->Reporte, "Código:");
    EXPECT_EQ(printed, QStringList({"Código: 1    Nombre: Ana", "Código: 2    Nombre: Bruno",
                                    "Código: 3    Nombre: Carla Rodríguez"}));
    EXPECT_EQ(e->Query->FieldByName("CODIGO").AsInteger(), 2);
    const PreparedPage& p0 = report->Reporte->prepared().pages.at(0);
    EXPECT_TRUE(p0.texts.contains("Personas"));  // [Titulo]
    // Rows go down the page; the text grows to its longest line.
    QList<QRectF> boxes;
    // texts and textBoxes run in parallel: the same index gives a text and its box.
    for (int i = 0; i < p0.texts.size(); ++i)
        if (p0.texts[i].startsWith("Código:")) boxes << p0.textBoxes[i];
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_LT(boxes[0].top(), boxes[1].top());
    EXPECT_LT(boxes[1].top(), boxes[2].top());
    // The view was designed 20 units wide; kMmPerUnit turns that into the millimetres of the
    // printed boxes. Each row gets its own width, so Carla Rodríguez needs a wider box than Bruno.
    EXPECT_GT(boxes[0].width(), 20 * kMmPerUnit * 3);
    EXPECT_GT(boxes[2].width(), boxes[1].width());

    // QX_TEST_TMP names the output folder. If it is not set, the path is relative to the working
    // directory.
    const QString png = QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath("generic-listing.png");
    EXPECT_TRUE(report->Reporte->prepared().renderPage(0, 96).save(png));

    // Printing without preview prepares again and reaches the printer.
    const QString pdf = QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath("generic-listing.pdf");
    // Sending the output to a PDF file lets Imprimir run on a machine with no printer. Format and
    // file name must be set before that call.
    report->Reporte->printer().setOutputFormat(QPrinter::PdfFormat);
    report->Reporte->printer().setOutputFileName(pdf);
    EXPECT_TRUE(report->Imprimir()) << report->Reporte->LastError().toStdString();
    EXPECT_GT(QFileInfo(pdf).size(), 1000);

    // Cuantos: 1 the current row, the magnitude counts, 0 all rows.
    struct Case {
        int cuantos;
        QStringList names;
    };
    // All cases start from the cursor on row 2. So 1 gives only 2, both 2 and -2 give 2 and 3, and
    // 0 starts from the top and gives all three. Each run must put the cursor back, or the next
    // case would begin elsewhere.
    const Case cases[] = {{1, {"2"}}, {-2, {"2", "3"}}, {2, {"2", "3"}}, {0, {"1", "2", "3"}}};
    for (const Case& c : cases) {
        report->setCuantos(c.cuantos);
        ASSERT_TRUE(report->Reporte->PrepareReport());
        QStringList codes;
        // Split at blanks, "Código: 2    Nombre: Bruno" has "Código:" as part 0 and "2" as part 1.
        for (const QString& t : rows(*report->Reporte, "Código:")) codes << t.section(' ', 1, 1);
        EXPECT_EQ(codes, c.names) << c.cuantos;
        // The sign does not affect the rows but is kept: after setCuantos(-2) the getter returns
        // -2.
        EXPECT_EQ(report->Cuantos(), c.cuantos);
    }

    // Copied now because the band is destroyed by the detach; reading its name afterwards would
    // use a dead object.
    const QString bandName = band->Name();
    // Detaching removes the generated bands and their report datasets.
    report->setDataEntity(nullptr);
    EXPECT_TRUE(report->DEBands().empty());
    EXPECT_EQ(report->DataEntity(), nullptr);
    EXPECT_TRUE(report->Reporte->dataSets().empty());
    EXPECT_FALSE(page->findObject(bandName));
}

TEST_F(ReportsDb, TemplateFollowsTheBoundInstancesAndTheirRows)
{
    TDataEntity* todas = persona();
    TDataEntity* algunas = persona("CODIGO > 1");
    auto report = TInformePersonas::StaticClass()->Create();
    // The cast holds because this very class created the report. It is needed for header and
    // ResolvedText, which the base pointer is not used for.
    auto* templ = static_cast<TInformePersonas*>(report.get());
    TfrView* nom = report->Reporte->findObject("Nom");

    report->setDataEntity(todas);
    ASSERT_TRUE(report->Reporte->PrepareReport()) << report->Reporte->LastError().toStdString();
    EXPECT_EQ(rows(*report->Reporte, "Fila"), QStringList({"Fila Ana", "Fila Bruno", "Fila Carla Rodríguez"}));
    EXPECT_TRUE(rows(*report->Reporte, "Prestador").isEmpty());  // no such entity: the band is dropped
    // The unresolved band stays in the definition, where findBand still reaches it; it is only
    // hidden.
    EXPECT_FALSE(report->Reporte->findBand("Prestador")->visible);
    EXPECT_EQ(report->Reporte->findBand("Persona_lista")->dataSetName, "Persona");
    EXPECT_EQ(report->Reporte->findBand("Header")->dataSetName, "");  // never rebound
    EXPECT_TRUE(report->Reporte->findBand("Footer")->visible);
    // The definition keeps its text; the resolved one names the live instance.
    EXPECT_EQ(nom->text(), "Fila [persona.QUERY.\"NOMBRE\"]");
    // Only the entity part is replaced, found without regard to case; QUERY and the field name
    // stay exactly as designed.
    EXPECT_EQ(templ->ResolvedText(nom->text()), "Fila [EntidadPersona.QUERY.\"NOMBRE\"]");

    // Unlike the generic listing, which detaches on null, a template keeps the entity it has.
    report->setDataEntity(nullptr);  // ignored
    EXPECT_EQ(report->DataEntity(), todas);
    report->setDataEntity(algunas);
    ASSERT_TRUE(report->Reporte->PrepareReport());
    EXPECT_EQ(rows(*report->Reporte, "Fila"), QStringList({"Fila Bruno", "Fila Carla Rodríguez"}));

    // A new row reaches the next run through the instance as it is then.
    tmp.exec("INSERT INTO PERSONA VALUES (4, 'Dora')");
    tmp.tr().CommitRetaining();
    // Reopening runs the SELECT again, so Dora, with CODIGO 4, now meets the condition CODIGO > 1
    // and joins the result.
    algunas->Close();
    algunas->Open();
    ASSERT_TRUE(report->Reporte->PrepareReport());
    EXPECT_EQ(rows(*report->Reporte, "Fila"), QStringList({"Fila Bruno", "Fila Carla Rodríguez", "Fila Dora"}));
    report->setDataEntity(todas);
    // todas was opened before Dora was inserted and has not been reopened, so Last lands on Carla
    // Rodríguez, and that one row is printed.
    report->setCuantos(1);  // only the current row
    todas->Query->Last();
    ASSERT_TRUE(report->Reporte->PrepareReport());
    EXPECT_EQ(rows(*report->Reporte, "Fila"), QStringList({"Fila Carla Rodríguez"}));

    // The custom header, packed two bytes to a character, prints in RichCabecera.
    templ->header = PackBytesInString(QByteArray("{\\rtf1\\ansi Cl\\'ednica del Sur\\par}"));
    // The earlier setCuantos(1) would otherwise still limit this run to one row.
    report->setCuantos(0);
    ASSERT_TRUE(report->Reporte->PrepareReport());
    EXPECT_FALSE(rows(*report->Reporte, "Clínica del Sur").isEmpty());
    // The custom header neither removes the title nor prints it a second time.
    EXPECT_EQ(report->Reporte->prepared().pages.at(0).texts.count("Personas"), 1);
}

TEST_F(ReportsDb, PreviewWindowShowsAndCloses)
{
    TDataEntity* e = persona();
    auto report = TInformePersonas::StaticClass()->Create();
    report->setDataEntity(e);
    // Queued before Mostrar, which does not return until the window closes, so the checks run
    // while it is open. With the report as context, the call is dropped if the report dies first;
    // capturing by reference works because Mostrar ends before the locals do.
    QTimer::singleShot(0, report.get(), [&] {
        EXPECT_TRUE(report->isVisible());
        EXPECT_EQ(report->windowTitle(), "Presentación preliminar - Personas");
        EXPECT_EQ(report->frPreview1->pageCount(), 1);
        // Brings the enabled states up to date at once instead of waiting for a later refresh.
        // With a single page there is nowhere to move, so both navigation actions must be off.
        report->ActionList1->UpdateActions();
        EXPECT_FALSE(report->APrimera->isEnabled());
        EXPECT_FALSE(report->ASiguiente->isEnabled());
        report->grab().save(QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath("report-window.png"));
        // This click is what lets Mostrar return; without it the test would hang.
        report->frSpeedButton11->click();  // Sa&lir
    });
    report->Mostrar();
    EXPECT_EQ(report->result(), QDialog::Accepted);
    EXPECT_FALSE(report->isVisible());
}

// ---------------------------------------------------------------- related entities

class TEntidadDepto : public TRelatedDataEntity {
    QX_ENTITY_CLASS(TEntidadDepto, TRelatedDataEntity)
public:
    // Differs from the C++ name TEntidadDepto: the broker, the bands and the lookup all find this
    // entity as "Departamento".
    static QString Clase() { return QStringLiteral("Departamento"); }
    static QString Nombre(bool) { return QStringLiteral("Departamentos"); }
    static bool Abstracta() { return false; }

protected:
    void initialize() override
    {
        TRelatedDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT numero,nombre FROM departamento ORDER BY numero")};
        Query->CreateField(QStringLiteral("NUMERO"), FieldType::Integer);
        Query->CreateField(QStringLiteral("NOMBRE"), FieldType::String, 90);
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadDepto)

class TEntidadLocalidad : public TRelatedDataEntity {
    QX_ENTITY_CLASS(TEntidadLocalidad, TRelatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("Localidad"); }
    static QString Nombre(bool) { return QStringLiteral("Localidades"); }
    static bool Abstracta() { return false; }

protected:
    void initialize() override
    {
        TRelatedDataEntity::initialize();
        // The parameter has the same name as the department's NUMERO field. Once SetFilterParent
        // links the two entities, only the localities of the current department are expected.
        Query->SQL() = {QStringLiteral("SELECT numero,nombre,departamento FROM localidad WHERE departamento=:numero ORDER BY numero")};
        Query->CreateField(QStringLiteral("NUMERO"), FieldType::Integer);
        Query->CreateField(QStringLiteral("NOMBRE"), FieldType::String, 90);
        Query->CreateField(QStringLiteral("DEPARTAMENTO"), FieldType::Integer);
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadLocalidad)

namespace {

// Departments with their localities, designed with class names only.
class TInformeLocalidades : public TFRTemplateReport {
    QX_REPORT_CLASS(TInformeLocalidades, TFRTemplateReport)
public:
    static QString ClaseEntidad() { return QStringLiteral("Departamento"); }

protected:
    void initialize() override
    {
        TFRTemplateReport::initialize();
        TfrPage* page = Reporte->page(0);
        page->remove(page->findObject("MasterData1"));
        page->remove(page->findObject("Campo"));
        Reporte->addDataSet("Departamento");
        Reporte->addDataSet("Localidad");
        // Builds one band with one text inside it, 2 units below the band's top.
        auto band = [&](const char* name, int type, double top, const char* text) {
            auto* b = page->create<TfrBandView>(QString::fromLatin1(name), type);
            b->setBounds(0, top, 500, 20);
            // Names no entity on purpose, so the binding has to come from the band's own name.
            b->dataSetName = QStringLiteral("[x]");
            page->create<TfrMemoView>()->setBounds(20, top + 2, 200, 14);
            // The text view has no name to look up, so it is reached as the last object added;
            // nothing may be created between these two lines.
            page->objects().back()->setText(QString::fromUtf8(text));
        };
        band("Departamento", btMasterData, 80, "Depto [Departamento.Query.\"NOMBRE\"]");
        // The suffix rule of NameMatches leads this band to Localidad. As a detail band it prints
        // after each department row.
        band("Localidad_detalle", btDetailData, 110, "Loc [Localidad.Query.\"NOMBRE\"]");
    }
};
QX_DEFINE_REPORT_CLASS(TInformeLocalidades)

class ReportsRelated : public ReportsDb {
protected:
    // A member of the derived fixture, so it is destroyed before the database that ReportsDb
    // holds.
    TEntityBroker broker;
    void SetUp() override
    {
        // Runs first because the broker and the tables below need the application and the database
        // it prepares.
        ReportsDb::SetUp();
        broker.SetDataBase(&tmp.db());
        broker.addClass(TEntidadDepto::StaticClass());
        broker.addClass(TEntidadLocalidad::StaticClass());
        tmp.exec("CREATE TABLE departamento (numero INTEGER NOT NULL PRIMARY KEY, nombre VARCHAR(90))");
        tmp.exec("CREATE TABLE localidad (numero INTEGER NOT NULL PRIMARY KEY, nombre VARCHAR(90), departamento INTEGER)");
        tmp.exec("INSERT INTO departamento VALUES (1, 'Capital')");
        tmp.exec("INSERT INTO departamento VALUES (2, 'Maipu')");
        // The last column is the department: Centro and Cuarta belong to 1, Coquimbito to 2.
        tmp.exec("INSERT INTO localidad VALUES (1, 'Centro', 1)");
        tmp.exec("INSERT INTO localidad VALUES (2, 'Cuarta', 1)");
        tmp.exec("INSERT INTO localidad VALUES (3, 'Coquimbito', 2)");
        tmp.tr().CommitRetaining();
    }
};

}  // namespace

TEST_F(ReportsRelated, BandsFindTheirEntitiesThroughParentAndChildren)
{
    auto* d = dynamic_cast<TRelatedDataEntity*>(broker.getEntity(QStringLiteral("Departamento"), TEntityType::etMain));
    auto* l = dynamic_cast<TRelatedDataEntity*>(broker.getEntity(QStringLiteral("Localidad"), TEntityType::etChild));
    ASSERT_TRUE(d && l);
    // Linked before opening, and the department is opened first, so that it already has a current
    // row when the localities need their filter value.
    l->SetFilterParent(d);
    d->Open();
    l->Open();

    auto report = TInformeLocalidades::StaticClass()->Create();
    auto* templ = static_cast<TFRTemplateReport*>(report.get());
    // The search goes both ways from the starting entity, down to filter children and up to the
    // parent, and gives null when neither matches.
    EXPECT_EQ(templ->FindEntity(d, "Localidad_detalle", nullptr, true, nullptr), l);  // a filter child
    EXPECT_EQ(templ->FindEntity(l, "Departamento", nullptr, true, nullptr), d);       // the parent
    EXPECT_EQ(templ->FindEntity(d, "Prestador", nullptr, true, nullptr), nullptr);

    report->setDataEntity(d);
    ASSERT_TRUE(report->Reporte->PrepareReport()) << report->Reporte->LastError().toStdString();
    QStringList printed;
    for (const QString& t : report->Reporte->prepared().pages.at(0).texts)
        if (t.startsWith("Depto") || t.startsWith("Loc")) printed << t;
    // Localities follow their own department, which holds only if the detail query is renewed each
    // time the master moves on.
    EXPECT_EQ(printed, QStringList({"Depto Capital", "Loc Centro", "Loc Cuarta", "Depto Maipu", "Loc Coquimbito"}));
    EXPECT_EQ(d->Query->FieldByName("NUMERO").AsInteger(), 1);  // back on the caller's row
}

// A locality that shows its department's name through a lookup.
class TEntidadLocalidadConDepto : public TDataEntity {
    QX_ENTITY_CLASS(TEntidadLocalidadConDepto, TDataEntity)
public:
    static QString Clase() { return QStringLiteral("LocalidadConDepto"); }
    static QString Nombre(bool) { return QStringLiteral("Localidades"); }
    static bool Abstracta() { return false; }
    // With a count of one there is a single lookup to describe, so LookupData can ignore its
    // index.
    static int LookupCount() { return 1; }
    void LookupData(int, Field*& KeyField, Field*& ShownField, QString& LookupClass, QString& KeyName,
                    QString& ShownName) override
    {
        // The first two are fields of this entity, the last two are field names in the
        // Departamento entity. Locality 3 has DEPARTAMENTO 2; the department with NUMERO 2 has
        // NOMBRE "Maipu", and that goes into NOMBREDEPARTAMENTO.
        KeyField = &Query->FieldByName(QStringLiteral("DEPARTAMENTO"));
        ShownField = &Query->FieldByName(QStringLiteral("NOMBREDEPARTAMENTO"));
        LookupClass = QStringLiteral("Departamento");
        KeyName = QStringLiteral("NUMERO");
        ShownName = QStringLiteral("NOMBRE");
    }

protected:
    void initialize() override
    {
        TDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT numero,nombre,departamento FROM localidad ORDER BY numero")};
        Query->CreateField(QStringLiteral("NUMERO"), FieldType::Integer).SetDisplayLabel(QStringLiteral("Número"));
        Query->CreateField(QStringLiteral("NOMBRE"), FieldType::String, 90).SetDisplayLabel(QStringLiteral("Nombre"));
        Query->CreateField(QStringLiteral("DEPARTAMENTO"), FieldType::Integer).SetDisplayLabel(QStringLiteral("Depto."));
        // Not a column of the SELECT: its value comes from the lookup. It gets no label, as the
        // listing prints it behind the key's value.
        Query->CreateField(QStringLiteral("NOMBREDEPARTAMENTO"), FieldType::String, 90, FieldKind::Calculated);
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadLocalidadConDepto)

TEST_F(ReportsRelated, GenericListingGivesEveryLookupALineOfItsOwn)
{
    // Departamento, the class the lookup refers to, is already registered by SetUp.
    broker.addClass(TEntidadLocalidadConDepto::StaticClass());
    TDataEntity* l = broker.getEntity(QStringLiteral("LocalidadConDepto"), TEntityType::etMain);
    ASSERT_TRUE(l);
    // Switched on before Open so that the rows are read with their department names filled in.
    l->SetDoCalcLookups(true);
    l->Open();
    auto report = TFRBaseReport::StaticClass()->Create();
    report->setDataEntity(l);
    ASSERT_EQ(report->DEBands().size(), 1u);
    const QString ref = "[EntidadLocalidadConDepto.Query.";
    // Ordinary fields share the first line, while the key and the name it looks up form a pair
    // joined by " - ". The lookup line closes with a line break, which leaves the empty last entry
    // and the newline at the end of each printed text.
    EXPECT_EQ(report->DEBands().front()->FCurrentView->memo,
              QStringList({"Número: " + ref + "\"NUMERO\"]    Nombre: " + ref + "\"NOMBRE\"]",
                           "Depto.: " + ref + "\"DEPARTAMENTO\"] - " + ref + "\"NOMBREDEPARTAMENTO\"]", ""}));
    ASSERT_TRUE(report->Reporte->PrepareReport()) << report->Reporte->LastError().toStdString();
    QStringList printed;
    for (const QString& t : report->Reporte->prepared().pages.at(0).texts)
        if (t.startsWith("Número")) printed << t;
    // A memo prints as one text even when it has several lines, so three localities give three
    // entries, not six.
    ASSERT_EQ(printed.size(), 3);
    EXPECT_EQ(printed[0], "Número: 1    Nombre: Centro\nDepto.: 1 - Capital\n");
    EXPECT_EQ(printed[2], "Número: 3    Nombre: Coquimbito\nDepto.: 2 - Maipu\n");
    l->SetDoCalcLookups(false);
    broker.releaseEntity(l);
}
