// The built module facturas.qx loaded beside pacientes.qx and customers.qx the way the host does
// it: its classes reachable by class name, "Factura" among the invoiceable classes, the shared
// settings page made once, entries placed by path, and everything gone again after Detach.
#include "billing/facturas/tests/FacturaFixture.h"

#include "billing/invoicekit/UConfiguracionFacturas.h"
#include "billing/invoicekit/UGeneradoresFacturas.h"

#include "moduleruntime/tests/ModuleTestSupport.h"

#include "framework/views/UDEBaseForm.h"

#include "platform/ui/Actions.h"

using namespace qx;
using namespace facturas_test;

namespace {

class FacturaModule : public FacturaFixture {
protected:
    test::HostBrokers host;

    void SetUp() override
    {
        FacturaFixture::SetUp();
        SetEntityBroker(previo);  // the host's brokers, not the fixture's
        host.install(*data, &prefs);
    }
    void TearDown() override
    {
        host.restore();
        FacturaFixture::TearDown();
    }
};

}  // namespace

TEST_F(FacturaModule, RegistersItsClassesTheInvoiceableClassAndTheSharedSettingsPage)
{
    host.load(QX_PRESTADORES_MODULE);
    host.load(QX_PACIENTES_MODULE);
    host.load(QX_CUSTOMERS_MODULE);
    ASSERT_EQ(ConfiguracionFacturas(), nullptr);
    host.load(QX_FACTURAS_MODULE);
    const test::LoadedModule& facturas = *host.modules.back();

    for (const char* clase : {"Factura", "ItemFactura"}) EXPECT_TRUE(host.hostE.EntityExists(QString::fromLatin1(clase))) << clase;
    EXPECT_EQ(host.hostR.reportCount(QStringLiteral("Factura")), 1);
    EXPECT_GE(Facturables().IndexOf(QStringLiteral("Factura")), 0);
    EXPECT_NE(ConfiguracionFacturas(), nullptr);
    EXPECT_TRUE(facturas.get<module::BoolFn>("HasConfigForm")());
    QString path;
    const QString root = QStringLiteral("raiz");
    facturas.get<module::MenuPathFn>("MenuPath")(&root, &path);
    EXPECT_EQ(path, "/");
    // Invoices, and the invoiceable receipt (items hang under an invoice).
    ASSERT_EQ(facturas.get<module::MenuCountFn>("MenuCount")(), 2);
    TActionList list(nullptr, QStringLiteral("Menu"));
    QStringList entradas;
    for (int i = 0; i < 2; ++i) {
        TAction action(nullptr, QStringLiteral("Entrada"), &list);
        facturas.get<module::SetMenuActionFn>("SetMenuAction")(i, &action);
        entradas << action.Caption() + "=" + action.Category;
    }
    entradas.sort();
    EXPECT_EQ(entradas, QStringList({"&Facturas=Factura", "&Recibos=Recibo"}));

    // Invoices and items work through the module's own classes.
    for (const char* clase : {"Paciente", "Cliente", "Factura", "ItemFactura"}) {
        TDataEntity* e = host.hostE.getEntity(QString::fromLatin1(clase), TEntityType::etOther);
        ASSERT_TRUE(e) << clase;
        e->Open();
        host.hostE.releaseEntity(e);
    }
    TDataEntity* f = host.hostE.getEntity(QStringLiteral("Factura"), TEntityType::etMain);
    ASSERT_TRUE(f);
    f->Open();
    EXPECT_EQ(f->ClassType()->ClassName(), "TEntidadFacturaPaciente");
    f->Query->Insert();
    f->Query->Post();
    EXPECT_FALSE(f->LastApplyFailed()) << texts().join(" | ").toStdString();
    EXPECT_EQ(column("SELECT numerador || tipo FROM Factura"), QStringList{"1X"});
    std::unique_ptr<TDEBaseForm> form = host.hostF.getForm(QStringLiteral("Factura"), TEntityType::etMain);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->FormClassType()->ClassName(), "TFacturaForm");
    form.reset();
    host.hostE.releaseEntity(f);

    host.unload();
    EXPECT_FALSE(host.hostE.EntityExists(QStringLiteral("Factura")));
    EXPECT_FALSE(host.hostE.EntityExists(QStringLiteral("ItemFactura")));
    EXPECT_EQ(host.hostR.reportCount(QStringLiteral("Factura")), 0);
    EXPECT_LT(Facturables().IndexOf(QStringLiteral("Factura")), 0);
    EXPECT_EQ(ConfiguracionFacturas(), nullptr);
}
