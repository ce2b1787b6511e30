// The invoiceable receipt on embedded Firebird: the customer an invoice made from a receipt
// goes to, "&Facturar" in the receipts' window making the invoice and showing it (or the
// message), and both modules loaded giving the invoiceable receipt wherever "Recibo" is asked.
#include "billing/facturas/UEFactura.h"
#include "billing/facturas/UEItemFactura.h"
#include "billing/facturas/UEReciboFacturable.h"
#include "billing/facturas/UFFactura.h"
#include "billing/facturas/UFReciboFacturable.h"
#include "billing/recibos/tests/ReciboFixture.h"
#include "modules/registry/customers/UECliente.h"

#include "moduleruntime/tests/ModuleTestSupport.h"

#include "framework/views/UDEFormBroker.h"

#include "platform/ui/Actions.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

using namespace qx;

namespace {

// Runs the receipt and invoice classes on the base fixture's entity broker, with a form broker of
// its own installed for the length of each test.
class FacturaRecibo : public recibos_test::ReciboFixture {
protected:
    TDEFormBroker forms;
    TDEFormBroker* previousForms = nullptr;

    void addClasses() override
    {
        broker.addClass(TEntidadFormaDePago::StaticClass());
        broker.addClass(TEntidadReciboFacturable::StaticClass());
        broker.addClass(TEntidadCliente::StaticClass());
        broker.addClass(TEntidadFacturaPaciente::StaticClass());
        broker.addClass(TEntidadItemFactura::StaticClass());
        // The tests insert into Cliente and read Factura and ItemFactura with plain SQL, so each
        // class is opened once beforehand, customers first and items last. A failed ASSERT_TRUE
        // here leaves only addClasses, not the test.
        for (const char* clase : {"Cliente", "Factura", "ItemFactura"}) {
            TDataEntity* e = broker.getEntity(QString::fromLatin1(clase), TEntityType::etOther);
            ASSERT_TRUE(e) << clase;
            e->Open();
            broker.releaseEntity(e);
        }
    }
    void SetUp() override
    {
        ReciboFixture::SetUp();
        // The broker that was installed before is kept so that TearDown can put it back.
        previousForms = SetFormBroker(&forms);
        forms.SetPrefStore(&prefs);
        forms.addClass(TReciboFacturableForm::StaticClass());
        forms.addClass(TFacturaForm::StaticClass());
        forms.addClass(TItemFacturaForm::StaticClass());
    }
    void TearDown() override
    {
        // Null goes in when the previous broker was this same object, because forms is destroyed
        // with the fixture and a pointer to it must not stay installed.
        SetFormBroker(previousForms == &forms ? nullptr : previousForms);
        ReciboFixture::TearDown();
    }
    // Adds up the share counts of a class over every kind of use, so two records shared 2 and 1
    // times give 3. A class the broker does not know gives 0. The tests compare two readings to
    // see whether an instance was kept or given back.
    int usadas(const char* clase)
    {
        TBrokerData* d = broker.findData(QString::fromLatin1(clase));
        int n = 0;
        for (int use = 0; d && use < kEntityTypeCount; ++use)
            for (const auto& rec : d->Usadas(static_cast<TEntityType>(use))) n += rec->FShareCount;
        return n;
    }
};

}  // namespace

// The expected customer is checked on the receipt, on the invoice just made and in the stored
// rows, and last of all the name shown for it.
TEST_F(FacturaRecibo, TheInvoiceGoesToTheCustomerMadeFromThePatient)
{
    addRow(30111222, "Benítez", "Juan");  // never converted: listed as -30111222
    addRow(27000111, "Acosta", "Ana");    // converted: customer 5
    addRow(40555666, "Cabrera", "Sol");   // customer 40555666 is someone else
    // The paciente column is what ties customer 5 to a patient. Customer 40555666 is inserted
    // without it, so sharing the patient's number must not count as a match and that receipt still
    // expects -40555666.
    exec("INSERT INTO Cliente (numero, nombre, CUIT, paciente) VALUES (5, 'Acosta, Ana', 27000111, 27000111)");
    exec("INSERT INTO Cliente (numero, nombre) VALUES (40555666, 'Ferretería Sur')");
    // The rows above bring their own numbers. With the generator at the highest of them, the next
    // value in steps of one is 40555667, which is not taken.
    exec("SET GENERATOR scCliente TO 40555666");
    // In paciente, 0 stands for a receipt stored with NULL; in cliente it stands for an invoice
    // without a customer.
    struct Caso {
        int paciente;
        int cliente;
        const char* nombre;
    };
    int n = 0;
    const Caso casos[] = {{30111222, -30111222, "Benítez, Juan"}, {27000111, 5, "Acosta, Ana"},
                          {40555666, -40555666, "Cabrera, Sol"},  {0, 0, ""}};
    // Receipts are numbered 1 to 4 in the order of casos, which lets the later loops find each one
    // with the same counter.
    for (const Caso& c : casos)
        exec(QStringLiteral("INSERT INTO Recibo (Numero, Paciente, Fecha, FPago, Monto, Total, Emision, Concepto) "
                            "VALUES (%1, %2, '2024/03/10', 1, 100, 100, '2024/03/10', 'Consulta')")
                 .arg(++n)
                 .arg(c.paciente == 0 ? QStringLiteral("NULL") : QString::number(c.paciente)));
    TEntidadRecibo* r = recibo();
    auto* f = dynamic_cast<TEntidadFactura*>(entity("Factura"));
    ASSERT_TRUE(f);
    n = 0;
    for (const Caso& c : casos) {
        ASSERT_TRUE(r->Query->Locate(QStringLiteral("NUMERO"), ++n));
        EXPECT_EQ(F(r, "cliente").AsInteger(), c.cliente) << c.paciente;
        ASSERT_TRUE(f->facturarEntidad(r)) << c.paciente << " " << texts().join(" | ").toStdString();
        EXPECT_EQ(F(f, "cliente").IsNull() ? 0 : F(f, "cliente").AsInteger(), c.cliente) << c.paciente;
    }
    // Reopening makes the checks below use stored rows. Invoices were made in the order of the
    // receipts, so numbers 1 to 4 again follow casos.
    f->Query->Close();
    f->Open();
    EXPECT_EQ(column("SELECT COALESCE(cliente, 0) FROM Factura ORDER BY numero"),
              QStringList({"-30111222", "5", "-40555666", "0"}));
    n = 0;
    for (const Caso& c : casos) {
        ASSERT_TRUE(f->Query->Locate(QStringLiteral("numero"), ++n));
        // No Cliente row has number -30111222, yet the patient's name is expected; for -40555666
        // it must be "Cabrera, Sol" and not "Ferretería Sur".
        EXPECT_EQ(F(f, "NombreCliente").AsString(), QString::fromUtf8(c.nombre)) << c.paciente;
    }
}

// Receipt 2 is invoiced before receipt 1, so invoice 1 must carry 80 and invoice 2 must carry 100.
// A mix-up between receipt and invoice numbers would show.
TEST_F(FacturaRecibo, FacturarMakesTheInvoiceAndShowsIt)
{
    exec("INSERT INTO Recibo (Numero, Paciente, Fecha, FPago, Monto, Total, Emision, Concepto) "
         "VALUES (1, 1, '2024/03/10', 1, 100, 100, '2024/03/10', 'Control')");
    exec("INSERT INTO Recibo (Numero, Paciente, Fecha, FPago, Monto, Total, Emision, Concepto) "
         "VALUES (2, 2, '2024/03/10', 1, 80, 80, '2024/03/10', 'Limpieza')");
    TEntidadRecibo* r = recibo();
    std::unique_ptr<TDEBaseForm> base = forms.getForm(QStringLiteral("Recibo"), TEntityType::etMain);
    auto* w = dynamic_cast<TReciboFacturableForm*>(base.get());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->FormClassType()->Version(), 1.1);
    EXPECT_EQ(w->windowTitle(), "Recibos");
    w->SetPrefSave(&prefs);
    w->SetDataEntity(r);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(w->AFacturar->Caption(), "&Facturar");
    EXPECT_TRUE(w->PMFilBus->actions().contains(w->AFacturar));
    // Read with the receipts' window already open, so that whatever it holds is part of the
    // baseline.
    const int antes = usadas("Factura");

    ASSERT_TRUE(r->Query->Locate(QStringLiteral("NUMERO"), 2));
    // The action works out its state for the row just located; a disabled action would not answer
    // the shortcut sent next.
    w->AFacturar->Update();
    ASSERT_TRUE(w->AFacturar->isEnabled());
    QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
    QApplication::processEvents();
    // The cast drops the decimals, so the amount compares as plain "80".
    EXPECT_EQ(column("SELECT numero || '|' || CAST(monto AS INTEGER) FROM Factura"), QStringList{"1|80"});
    EXPECT_EQ(column("SELECT articulo FROM ItemFactura"), QStringList{"Limpieza"});
    ASSERT_TRUE(w->FormFactura());
    EXPECT_TRUE(w->FormFactura()->isVisible());
    TDataEntity* shown = w->FormFactura()->DataEntity();
    ASSERT_TRUE(shown);
    EXPECT_EQ(F(shown, "numero").AsInteger(), 1);
    // Only the invoices' window keeps an instance: a second invoice takes none more.
    const int conVentana = usadas("Factura");
    EXPECT_GT(conVentana, antes);
    ASSERT_TRUE(r->Query->Locate(QStringLiteral("NUMERO"), 1));
    w->AFacturar->Execute();
    EXPECT_EQ(column("SELECT numero || '|' || CAST(monto AS INTEGER) FROM Factura ORDER BY numero"),
              QStringList({"1|80", "2|100"}));
    // The pointer was taken after the first invoice, so this also checks that the open window
    // moves to the new invoice with the entity it already had.
    EXPECT_EQ(F(shown, "numero").AsInteger(), 2);
    EXPECT_EQ(usadas("Factura"), conVentana);

    base.reset();
}

TEST_F(FacturaRecibo, AReceiptThatCannotBeInvoicedShowsTheMessage)
{
    exec("INSERT INTO Recibo (Numero, Paciente, Fecha, FPago, Monto, Total, Emision, Concepto) "
         "VALUES (1, 1, '2024/03/10', 1, 100, 100, '2024/03/10', 'Control')");
    exec("CREATE EXCEPTION ExSinFacturas 'sin facturas'");
    // The database itself refuses each invoice, so the failure arises while saving and not in an
    // earlier check on the receipt.
    exec("CREATE TRIGGER trSinFacturas FOR Factura BEFORE INSERT AS BEGIN EXCEPTION ExSinFacturas; END");
    TEntidadRecibo* r = recibo();
    std::unique_ptr<TDEBaseForm> base = forms.getForm(QStringLiteral("Recibo"), TEntityType::etMain);
    auto* w = dynamic_cast<TReciboFacturableForm*>(base.get());
    ASSERT_TRUE(w);
    w->SetDataEntity(r);
    // Each attempt gives its invoice instance back: a second one holds no more than the first.
    int antes = -1;
    // The first pass only sets the baseline, since antes is still -1; the second compares with it.
    // Messages are cleared each time so that an old one cannot satisfy the check.
    for (int intento = 0; intento < 2; ++intento) {
        messages.clear();
        w->AFacturar->Update();
        // Execute gives true although no invoice results: it tells that the action ran, not that
        // it succeeded.
        ASSERT_TRUE(w->AFacturar->Execute());
        EXPECT_TRUE(texts().contains(QStringLiteral("No ha podido generarse la factura correspondiente al recibo.")))
            << texts().join(" | ").toStdString();
        if (antes >= 0) EXPECT_EQ(usadas("Factura"), antes);
        antes = usadas("Factura");
    }
    EXPECT_FALSE(w->FormFactura());
    EXPECT_EQ(column("SELECT COUNT(*) FROM Factura"), QStringList{"0"});
}

namespace {

// Registers no classes itself: they come from the loaded modules, through the host's brokers.
class FacturaReciboModules : public recibos_test::ReciboFixture {
protected:
    test::HostBrokers host;

    void SetUp() override
    {
        ReciboFixture::SetUp();
        // The base set-up leaves its own entity broker installed, so the earlier one goes back
        // before the host puts in its own. TearDown undoes this in reverse, host first.
        SetEntityBroker(previo);
        host.install(*data, &prefs);
    }
    void TearDown() override
    {
        host.restore();
        ReciboFixture::TearDown();
    }
};

}  // namespace

// Covers the order in which receipts load before invoices; "Recibo" must then give the class and
// window that the invoices module brings.
TEST_F(FacturaReciboModules, WithBothModulesReciboIsTheInvoiceableReceipt)
{
    for (const char* m : {QX_PRESTADORES_MODULE, QX_PACIENTES_MODULE, QX_CUSTOMERS_MODULE, QX_RECIBOS_MODULE, QX_FACTURAS_MODULE})
        host.load(m);
    TDataEntity* r = host.hostE.getEntity(QStringLiteral("Recibo"), TEntityType::etMain);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ClassType()->ClassName(), "TEntidadReciboFacturable");
    EXPECT_EQ(r->ClassType()->Version(), 1.1);
    host.hostE.releaseEntity(r);
    std::unique_ptr<TDEBaseForm> form = host.hostF.getForm(QStringLiteral("Recibo"), TEntityType::etMain);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->FormClassType()->ClassName(), "TReciboFacturableForm");
    // The entity and the window must be gone before unload, because their code lives in the
    // modules and destroying them later would run code no longer loaded.
    form.reset();
    host.unload();
    EXPECT_FALSE(host.hostE.EntityExists(QStringLiteral("Recibo")));
}
