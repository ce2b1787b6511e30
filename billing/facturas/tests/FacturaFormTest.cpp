// The invoice windows offscreen and the printed invoice, on embedded Firebird beside the
// patients and customers: the items panel below the edit area, the items window opened in
// continuous entry after a new invoice without items, the handlers put back, "&Emitir"
// enablement, the items window's header, and the invoice printed to PDF in its copies.
#include "billing/facturas/tests/FacturaFixture.h"

#include "billing/facturas/UFFactura.h"
#include "billing/facturas/URFacturaPaciente.h"
#include "billing/invoicekit/UConfiguracionFacturas.h"
#include "billing/invoicekit/UGeneradoresFacturas.h"

#include "framework/core/UDEGrid.h"
#include "framework/frames/UDEDBEditFrame.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"
#include "framework/views/UNombreValorConfigFrame.h"

#include "platform/report/Report.h"
#include "platform/report/tests/TestTable.h"
#include "platform/ui/Actions.h"
#include "platform/ui/DBControls.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

using namespace qx;
using namespace facturas_test;

namespace {

// Issued or not as the test says.
struct Emision {
    // What TGeneradorVentana answers for whichever invoice it is asked about. Facturar sets it,
    // and tests write it directly to choose a case.
    bool facturada = false;
};
// One static instance lets the test and a generator object created elsewhere share the flag. It
// lives as long as the process, so a test must set it before relying on it.
Emision& emision()
{
    static Emision e;
    return e;
}
// A generator whose answers the test controls. Issuing leaves a trace in emision(), so a test can
// tell that the window reached Facturar without holding the generator object.
class TGeneradorVentana : public TDataEntity, public IGeneradorFactura {
    QX_ENTITY_CLASS(TGeneradorVentana, TDataEntity)
public:
    static QString Clase() { return QStringLiteral("GenVentana"); }
    static bool Abstracta() { return false; }
    // The assignment is also the return value: the flag becomes true and success is reported.
    bool Facturar(TDataEntity*) override { return emision().facturada = true; }
    bool Facturar(TDataEntity* f, TDatoFaltante) override { return Facturar(f); }
    // The argument is ignored, so every row gives the same answer until the flag changes.
    bool Facturada(TDataEntity*) override { return emision().facturada; }
    QString Descripcion() override { return QStringLiteral("Ventana"); }
    QString ClaseEntidad() override { return Clase(); }
};

}  // namespace

QX_DEFINE_ENTITY_CLASS(TGeneradorVentana)

namespace {

// Adds the two invoice windows to the entity fixture. Tests write rows through the entities and
// then look at how the window built on the same entity reacts.
class FacturaWindow : public FacturaFixture {
protected:
    TDEFormBroker forms;
    TDEFormBroker* previousForms = nullptr;

    // The base goes first because createAll needs the entity classes in the broker, and addCliente
    // needs the tables that createAll makes.
    void SetUp() override
    {
        FacturaFixture::SetUp();
        createAll();
        // Customer 1 is the one twoItems bills, and this name is what the window and the printed
        // invoice are expected to show.
        addCliente(1, QStringLiteral("Ferretería Sur"));
        previousForms = SetFormBroker(&forms);
        forms.SetPrefStore(&prefs);
        forms.addClass(TFacturaForm::StaticClass());
        forms.addClass(TItemFacturaForm::StaticClass());
    }
    void TearDown() override
    {
        // The generator list is shared by the whole process. Deleting index 0 until the count is
        // zero empties it however many a test added, so none reaches the next test.
        TGeneradoresFacturas& g = GeneradoresFacturas();
        while (g.Count() > 0) g.Delete(0);
        SetConfiguracionFacturas(nullptr);
        // If the broker replaced in SetUp was this very object, putting it back would leave the
        // global pointing at a member about to be destroyed, so null is set instead.
        SetFormBroker(previousForms == &forms ? nullptr : previousForms);
        FacturaFixture::TearDown();
    }
    // Builds the invoice window on f, shows it and returns it to the caller as owner. It returns
    // null, with a failure recorded, when the form is of another class, so callers assert the
    // result before use.
    std::unique_ptr<TFacturaForm> window(TEntidadFactura* f)
    {
        std::unique_ptr<TDEBaseForm> base = forms.getForm(QStringLiteral("Factura"), TEntityType::etMain);
        auto* w = dynamic_cast<TFacturaForm*>(base.get());
        EXPECT_TRUE(w);
        if (!w) return nullptr;
        // Ownership is let go only after the cast has succeeded. On the early return above, base
        // still owns the form and frees it.
        base.release();
        std::unique_ptr<TFacturaForm> out(w);
        out->SetPrefSave(&prefs);
        out->SetDataEntity(f);
        out->resize(900, 600);
        out->show();
        // Positions and focus are only meaningful once the window is exposed and its pending
        // layout events have run.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(out.get()));
        QApplication::processEvents();
        return out;
    }
    // An invoice for customer 1 with two items, written through the entities.
    int twoItems(TEntidadFactura* f)
    {
        // The invoice is posted before its items are opened, because items() filters by the
        // current row of f. The amounts are 1 × 100 = 100 and 2 × 45.5 = 91, so the invoice totals
        // 191, the figure later tests look for.
        const int n = addFactura(f, 1);
        TEntidadItemFactura* i = items(f);
        addItem(i, QStringLiteral("Consulta"), 1, 100);
        addItem(i, QStringLiteral("Radiografía"), 2, 45.5);
        broker.releaseEntity(i);
        return n;
    }
    // Null when the window has no such child or it is of another class, so callers assert it.
    static TItemFacturaForm* itemsWindow(TFacturaForm* w)
    {
        return dynamic_cast<TItemFacturaForm*>(w->getChildForm(QStringLiteral("ItemFactura")));
    }
    // Saves a picture for a person to look at, and only when QX_TEST_TMP is set. No test depends
    // on it.
    void grab(QWidget* w, const char* name)
    {
        const QString dir = qEnvironmentVariable("QX_TEST_TMP");
        if (!dir.isEmpty()) w->grab().save(QDir(dir).filePath(QString::fromLatin1(name)));
    }
};

}  // namespace

TEST_F(FacturaWindow, ListsInvoicesWithTheirItemsBelowTheEditArea)
{
    TEntidadFactura* f = factura();
    twoItems(f);
    auto w = window(f);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Facturas");
    QStringList grid;
    for (int c = 0; c < w->DEGrid1->ColumnCount(); ++c)
        grid << w->DEGrid1->Columns(c).FieldName() + "=" + w->DEGrid1->Columns(c).TitleCaption();
    EXPECT_EQ(grid, QStringList({"numero=Número", "fecha=Fecha", "NombreCliente=Cliente"}));
    struct Col {
        const char* campo;
        const char* titulo;
        Qt::Alignment h;
    };
    const Col cols[] = {{"numero", "Número", Qt::AlignLeft},
                        {"cantidad", "Cantidad", Qt::AlignHCenter},
                        {"articulo", "Artículo", Qt::AlignLeft},
                        {"precio", "Precio", Qt::AlignRight},
                        {"monto", "Monto", Qt::AlignRight}};
    // Asserted rather than expected, since the loop below indexes five columns.
    ASSERT_EQ(w->DEGridItems->ColumnCount(), 5);
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(w->DEGridItems->Columns(c).FieldName(), cols[c].campo);
        EXPECT_EQ(w->DEGridItems->Columns(c).TitleCaption(), QString::fromUtf8(cols[c].titulo));
        // The mask drops the vertical flags, so only left, centre or right is compared.
        EXPECT_EQ(w->DEGridItems->Columns(c).Alignment() & Qt::AlignHorizontal_Mask, cols[c].h) << cols[c].campo;
    }
    ASSERT_TRUE(w->Detalle());
    EXPECT_EQ(w->Detalle()->Query->RecordCount(), 2);
    EXPECT_EQ(w->DEGridItems->model()->rowCount(), 2);
    // Below every other control of the edit area, also after a resize.
    const auto below = [&] {
        // The children also include objects that are not widgets, and hidden widgets whose
        // position means nothing; both are skipped. A control at y 10 with height 20 ends at 30,
        // so the panel must start at 30 or lower.
        for (QObject* o : w->EditArea()->children())
            if (auto* c = qobject_cast<QWidget*>(o); c && c != w->PArticulos && c->isVisible())
                if (c->y() + c->height() > w->PArticulos->y()) {
                    ADD_FAILURE() << c->objectName().toStdString() << " " << c->y() << "+" << c->height() << " > "
                                  << w->PArticulos->y();
                    return false;
                }
        return true;
    };
    EXPECT_TRUE(below());
    EXPECT_EQ(w->PArticulos->title(), "Artículos");
    // Narrower and taller than the first 900 by 600, so both directions are laid out again before
    // the second check.
    w->resize(700, 700);
    QApplication::processEvents();
    EXPECT_TRUE(below());
    grab(w.get(), "facturas-ventana.png");
}

TEST_F(FacturaWindow, ANewInvoiceWithoutItemsOpensTheItemsWindowInContinuousEntry)
{
    TEntidadFactura* f = factura();
    // This invoice already has items, so the list is not empty and there is a row to return to
    // when the insert below is cancelled.
    twoItems(f);
    auto w = window(f);
    ASSERT_TRUE(w);
    TItemFacturaForm* itemsW = itemsWindow(w.get());
    ASSERT_TRUE(itemsW);
    EXPECT_FALSE(itemsW->isVisible());

    // A new row cancelled: the handlers are back, and a later edit opens nothing.
    f->Query->Insert();
    f->Query->Cancel();
    f->Query->Edit();
    // A changed field gives the Post something to write.
    F(f, "impuestos").SetAsFloat(1);
    f->Query->Post();
    QApplication::processEvents();
    EXPECT_FALSE(itemsW->isVisible());

    // Typed into the window: a new invoice posted without items.
    w->activateWindow();
    // The insert starts from the window's own action, the way a user would start it, and not from
    // the query as above.
    ASSERT_TRUE(f->AAgregar->Execute());
    ASSERT_EQ(f->Query->State(), DataSetState::Insert);
    f->Query->Post();
    ASSERT_FALSE(f->LastApplyFailed()) << texts().join(" | ").toStdString();
    // Pending events are run before looking, so an opening that was queued by the Post also
    // counts.
    QApplication::processEvents();
    EXPECT_TRUE(itemsW->isVisible());
    auto* e = dynamic_cast<TEntidadItemFactura*>(itemsW->DataEntity());
    ASSERT_TRUE(e);
    // MultInsert is the continuous entry mode: while it is on, posting a line starts another one.
    EXPECT_TRUE(e->MultInsert());
    ASSERT_EQ(e->Query->State(), DataSetState::Insert);
    F(e, "articulo").SetAsString(QStringLiteral("Limpieza"));
    F(e, "cantidad").SetAsFloat(1);
    F(e, "precio").SetAsFloat(20);
    e->Query->Post();
    // Continuous entry: the next line starts at once; cancelling it ends the entry.
    EXPECT_EQ(e->Query->State(), DataSetState::Insert);
    // The pending line already carries the next number: the first was 1, so this one is 2 before
    // anything is typed.
    EXPECT_EQ(F(e, "numero").AsInteger(), 2);
    e->Query->Cancel();
    EXPECT_FALSE(e->MultInsert());
    const int n = F(f, "numero").AsInteger();
    // Read from the stored invoice in cents: 1 × 20 gives 2000 for both amounts, as no taxes were
    // entered. The cancelled second line adds nothing, and posting the item must have updated the
    // invoice row.
    EXPECT_EQ(totals(n), "2000|2000");
    grab(itemsW, "facturas-items.png");
    itemsW->hide();

    // With items, posting a new invoice opens nothing; a closed window leaves no handler.
    w.reset();
    // The entity outlives the window, but it may have been closed along with it.
    if (!f->Active()) f->Open();
    // Insert and Post would run any handler still bound to the destroyed window, so getting
    // through both and writing the row is the check.
    f->Query->Insert();
    f->Query->Post();
    EXPECT_FALSE(f->LastApplyFailed());
}

TEST_F(FacturaWindow, ADoubleClickOnTheItemsOpensTheItemsWindow)
{
    TEntidadFactura* f = factura();
    twoItems(f);
    auto w = window(f);
    ASSERT_TRUE(w);
    TItemFacturaForm* itemsW = itemsWindow(w.get());
    ASSERT_TRUE(itemsW);
    QWidget* vp = w->DEGridItems->viewport();
    // Row 0, column 2 is the article of the first item. visualRect answers in viewport
    // coordinates, which is why the click is sent to the viewport and not to the grid.
    const QRect first = w->DEGridItems->visualRect(w->DEGridItems->model()->index(0, 2));
    QTest::mouseDClick(vp, Qt::LeftButton, Qt::NoModifier, first.center());
    QApplication::processEvents();
    EXPECT_TRUE(itemsW->isVisible());
}

TEST_F(FacturaWindow, EmitirIsEnabledOnlyForAnInvoiceNotIssued)
{
    // The class goes into the broker before its name joins the generator list, so the name can be
    // resolved to a class whenever a generator is wanted.
    broker.addClass(TGeneradorVentana::StaticClass());
    GeneradoresFacturas().AgregarGenerador(QStringLiteral("GenVentana"));
    TEntidadFactura* f = factura();
    auto w = window(f);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->AEmitir->Caption(), "&Emitir");
    EXPECT_EQ(w->AEmitir->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    struct Caso {
        const char* que;
        bool filas;
        bool facturada;
        bool habilitada;
    };
    // The order matters: the empty list must come first, the second case adds the only invoice,
    // and the third reuses it with the flag turned on.
    for (const Caso& c : {Caso{"lista vacía", false, false, false}, Caso{"no emitida", true, false, true},
                          Caso{"emitida", true, true, false}}) {
        if (c.filas && f->Query->IsEmpty()) addFactura(f);
        // Set before the scroll below, so that the answer asked for afterwards is the new one.
        emision().facturada = c.facturada;
        f->Query->First();  // a scroll forgets the cached answer
        w->AEmitir->Update();
        EXPECT_EQ(w->AEmitir->isEnabled(), c.habilitada) << c.que;
    }
    // Ctrl+E issues the current invoice.
    emision().facturada = false;
    f->Query->First();
    w->AEmitir->Update();
    // The key goes to the window itself, so this covers the shortcut as well as the action behind
    // it.
    QTest::keyClick(w.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(emision().facturada);
    // No scroll comes first this time, so issuing must itself have replaced the cached answer for
    // the button to turn off.
    w->AEmitir->Update();
    EXPECT_FALSE(w->AEmitir->isEnabled());
}

TEST_F(FacturaWindow, TheItemsWindowShowsTheInvoiceTotalAndCustomer)
{
    TEntidadFactura* f = factura();
    twoItems(f);
    // Reopening reads the row back from the database, with the total its items left there and the
    // customer's name.
    f->Close();
    f->Open();
    auto w = window(f);
    ASSERT_TRUE(w);
    TItemFacturaForm* itemsW = itemsWindow(w.get());
    ASSERT_TRUE(itemsW);
    w->MostrarItems();
    QApplication::processEvents();
    EXPECT_EQ(itemsW->windowTitle(), "Artículos Factura");
    EXPECT_EQ(itemsW->LTotal->text(), "Total:");
    EXPECT_FALSE(itemsW->DBTotal->text().isEmpty());
    // Only the digits are looked for, 100 + 91 = 191, so the number format around them is left
    // open.
    EXPECT_TRUE(itemsW->DBTotal->text().contains(QStringLiteral("191"))) << itemsW->DBTotal->text().toStdString();
    EXPECT_EQ(itemsW->DBCliente->text(), "Ferretería Sur");
    EXPECT_TRUE(itemsW->LCliente->isVisible());
    grab(itemsW, "facturas-items-cabecera.png");

    // Without a customers' class the customer line is not shown.
    TEntidadItemFactura* suelto = items(f);
    broker.removeClass(TEntidadCliente::StaticClass());
    std::unique_ptr<TDEBaseForm> otra = forms.getForm(QStringLiteral("ItemFactura"), TEntityType::etOther);
    auto* ow = dynamic_cast<TItemFacturaForm*>(otra.get());
    ASSERT_TRUE(ow);
    ow->SetDataEntity(suelto);
    ow->show();
    QApplication::processEvents();
    EXPECT_FALSE(ow->LCliente->isVisible());
    // Only the customer line goes away; the total stays.
    EXPECT_TRUE(ow->LTotal->isVisible());
    // The window is destroyed before the entity it shows is released.
    otra.reset();
    broker.releaseEntity(suelto);
}

// ---------------------------------------------------------------- printed invoice

namespace {

// Adds a printable report and its settings page. Tests set the page with ajustes, print to a PDF,
// and check both the text of its pages and which report objects were left visible.
class FacturaReport : public FacturaWindow {
protected:
    std::unique_ptr<TFRBaseReport> report;
    std::unique_ptr<TConfiguracionFacturas> pagina;

    void SetUp() override
    {
        FacturaWindow::SetUp();
        pagina = std::make_unique<TConfiguracionFacturas>(nullptr);
        pagina->setPrefs(&prefs);
        SetConfiguracionFacturas(pagina.get());
        // The report broker is shared by the process, so the class is registered just long enough
        // to create one report. The report object stays usable after the class is removed.
        ReportBroker().addClass(TREmisionFacturaPaciente::StaticClass());
        report = ReportBroker().getReport(QStringLiteral("Factura"), TReportUse::ruNewest);
        ReportBroker().removeClass(TREmisionFacturaPaciente::StaticClass());
    }
    void TearDown() override
    {
        // The report was handed an entity, so it goes before the base takes down what that entity
        // came from.
        report.reset();
        pagina.reset();
        FacturaWindow::TearDown();
    }
    // Settings are written through the page's controls and saved, as a user would do it. Leaving
    // out the logo clears the one set by an earlier call.
    void ajustes(const QString& copias, const QString& logo = {})
    {
        pagina->Copias->setValor(copias);
        pagina->Logo->setValor(logo);
        pagina->SaveConfig();
    }
    // Prints the report's current invoice and returns the text of each page. Without QX_TEST_TMP
    // the PDF lands in the working directory.
    QStringList print(const char* name)
    {
        const QString pdf = QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath(QString::fromLatin1(name));
        // An old file with this name is removed first, otherwise a failed print could be read as
        // the previous result.
        QFile::remove(pdf);
        report->Reporte->printer().setOutputFormat(QPrinter::PdfFormat);
        report->Reporte->printer().setOutputFileName(pdf);
        // An ASSERT cannot be used here, because it returns without a value and this function
        // returns a list.
        EXPECT_TRUE(report->Imprimir()) << report->Reporte->LastError().toStdString();
        QStringList pages;
        // Runs of blanks and line breaks become single spaces, so a phrase such as "Total 191,00"
        // matches however far apart its parts are printed.
        for (const QString& p : qxtest::pdfPages(pdf)) pages << p.simplified();
        return pages;
    }
    // The state left by the latest print. It is false for a hidden object and also for a name the
    // report does not have.
    bool visible(const char* name) const
    {
        const TfrView* v = report->Reporte->findObject(QString::fromLatin1(name));
        return v && v->visible;
    }
};

}  // namespace

TEST_F(FacturaReport, PrintsOneLabelledPagePerCopy)
{
    // The pages are read back with an external program, so without it there is nothing to compare.
    if (!qxtest::hasPdfToText()) GTEST_SKIP() << "pdftotext no está instalado";
    auto* r = dynamic_cast<TREmisionFactura*>(report.get());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ClassType()->Nombre(), "Emisión factura");
    EXPECT_EQ(r->ClassType()->Version(), 1.1);
    TEntidadFactura* f = factura();
    twoItems(f);
    prefs.Save(QStringLiteral("Facturas"), QStringLiteral("RazonSocial"), QStringLiteral("Consultorio Dental Norte"));
    report->SetEntity(f);
    struct Caso {
        const char* copias;
        QStringList etiquetas;
    };
    // "3" is a plain count, text that is no number falls back to three copies, and "10" runs past
    // the nine named labels, so its last page is "COPIA 10".
    const Caso casos[] = {
        {"3", {"ORIGINAL", "DUPLICADO", "TRIPLICADO"}},
        {"no es número", {"ORIGINAL", "DUPLICADO", "TRIPLICADO"}},
        {"10",
         {"ORIGINAL", "DUPLICADO", "TRIPLICADO", "CUADRUPLICADO", "QUINTUPLICADO", "SEXTUPLICADO", "HEPTUPLICADO",
          "OCTUPLICADO", "NONOPLICADO", "COPIA 10"}},
    };
    for (const Caso& c : casos) {
        ajustes(QString::fromUtf8(c.copias));
        const QStringList pages = print("factura-copias.pdf");
        // Asserted because the page index is also used on the list of labels.
        ASSERT_EQ(pages.size(), c.etiquetas.size()) << c.copias;
        for (int i = 0; i < pages.size(); ++i) {
            EXPECT_TRUE(pages[i].contains(c.etiquetas[i])) << c.copias << " " << i << "\n" << pages[i].toStdString();
            // Each copy carries the whole invoice, not just the label. 91,00 is the second line, 2
            // × 45.5, and the decimals are printed with a comma.
            for (const char* t : {"FACTURA X", "Señor(es): Ferretería Sur", "Consulta", "Radiografía", "91,00",
                                  "Total 191,00", "Consultorio Dental Norte"})
                EXPECT_TRUE(pages[i].contains(QString::fromUtf8(t))) << t << "\n" << pages[i].toStdString();
        }
    }
    EXPECT_TRUE(visible("Memo8"));  // no logo
    EXPECT_FALSE(visible("Picture1"));
    EXPECT_EQ(F(f, "numero").AsInteger(), 1);  // back on the caller's row
}

TEST_F(FacturaReport, CustomerOrFinalConsumerAndTheLogo)
{
    if (!qxtest::hasPdfToText()) GTEST_SKIP() << "pdftotext no está instalado";
    TEntidadFactura* f = factura();
    const int conCliente = twoItems(f);
    const int sinCliente = addFactura(f);
    ajustes(QStringLiteral("1"));
    // The report gets the entity once. After that, moving the current row of f chooses which
    // invoice is printed.
    report->SetEntity(f);
    const int perdido = addFactura(f, 1);
    // Customer 99 was not created, so the reference leads nowhere. It is written in SQL behind the
    // entity's back, and f is reopened below to pick it up.
    exec(QStringLiteral("UPDATE Factura SET cliente = 99 WHERE numero = %1").arg(perdido));
    f->Close();
    f->Open();
    struct Caso {
        int factura;
        bool consumidor;
        bool cliente;
        const char* texto;
    };
    for (const Caso& c : {Caso{conCliente, false, true, "Señor(es): Ferretería Sur"},
                          Caso{sinCliente, true, false, "Consumidor Final"},
                          Caso{perdido, true, false, "Consumidor Final"}}) {  // a customer no longer listed
        ASSERT_TRUE(f->Query->Locate(QStringLiteral("numero"), c.factura));
        const QStringList pages = print("factura-cliente.pdf");
        ASSERT_EQ(pages.size(), 1);
        // The two blocks exclude each other: an invoice shows either the customer or the final
        // consumer.
        EXPECT_EQ(visible("ConsumidorFinal"), c.consumidor) << c.factura;
        EXPECT_EQ(visible("Cliente"), c.cliente) << c.factura;
        EXPECT_TRUE(pages[0].contains(QString::fromUtf8(c.texto))) << pages[0].toStdString();
        if (!c.cliente) EXPECT_FALSE(pages[0].contains(QStringLiteral("Señor(es)"))) << pages[0].toStdString();
    }

    // A logo hides "Memo8"; one that cannot be read prints as no logo.
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("logo.png"));
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(png));
    // A file that exists and has an image's extension but holds plain text, so it is found and
    // then fails to decode.
    const QString roto = dir.filePath(QStringLiteral("roto.png"));
    QFile bad(roto);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("no es una imagen");
    // Closing flushes the text to disk before the report tries to load it.
    bad.close();
    for (const auto& [logo, conLogo] : {std::pair{png, true}, std::pair{roto, false}}) {
        ajustes(QStringLiteral("1"), logo);
        // The page text is not needed here; printing is what updates the visibility checked next.
        print("factura-logo.pdf");
        EXPECT_EQ(visible("Picture1"), conLogo) << logo.toStdString();
        EXPECT_EQ(visible("Memo8"), !conLogo) << logo.toStdString();
    }
}

TEST_F(FacturaReport, WithoutACustomersClassEveryInvoiceIsAFinalConsumer)
{
    if (!qxtest::hasPdfToText()) GTEST_SKIP() << "pdftotext no está instalado";
    broker.removeClass(TEntidadCliente::StaticClass());
    TEntidadFactura* f = factura();
    // The row does name customer 1, who is stored, so the final consumer can only come from the
    // customers' class being absent.
    exec("INSERT INTO Factura (numero, numerador, fecha, monto, total, tipo, cliente) VALUES (1, 1, '2024/03/10', 5, 5, 'X', 1)");
    f->Close();
    f->Open();
    ajustes(QStringLiteral("1"));
    report->SetEntity(f);
    const QStringList pages = print("factura-sin-clientes.pdf");
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(visible("ConsumidorFinal"));
    EXPECT_FALSE(visible("Cliente"));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Consumidor Final"))) << pages[0].toStdString();
    EXPECT_FALSE(pages[0].contains(QStringLiteral("Señor(es)"))) << pages[0].toStdString();
}

TEST_F(FacturaWindow, KeysTypedRightAfterAgregarOrModificarReachTheTypeNotTheInternalNumber)
{
    TEntidadFactura* f = factura();
    twoItems(f);
    auto w = window(f);
    ASSERT_TRUE(w);
    w->activateWindow();
    // Without an active window there may be no focus widget, and the keys typed below would have
    // no receiver.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    struct Caso {
        Qt::Key tecla;
        DataSetState estado;
    };
    for (const Caso& c : {Caso{Qt::Key_A, DataSetState::Insert}, Caso{Qt::Key_M, DataSetState::Edit}}) {
        // The previous pass leaves the focus in the editor, so each shortcut has to start from the
        // grid again.
        w->DEGrid1->setFocus();
        QTest::keyClick(w->DEGrid1, c.tecla, Qt::ControlModifier);
        ASSERT_EQ(f->Query->State(), c.estado);
        auto* tipo = w->findChild<TDEDBEditFrame*>(QStringLiteral("DEFrametipo"));
        ASSERT_TRUE(tipo);
        // The letter goes to whatever has the focus, not to the type's editor by name. If the
        // focus had landed on the internal number, the two checks below would fail.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("B"));
        EXPECT_TRUE(tipo->DBEdit1->hasFocus());
        EXPECT_EQ(tipo->DBEdit1->text(), "B");  // the default type is replaced, not added to
        // Leaves the edit without storing the typed letter, so the next shortcut starts from an
        // unchanged row.
        f->Query->Cancel();
    }
}
