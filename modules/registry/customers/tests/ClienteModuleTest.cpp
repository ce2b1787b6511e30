// The built module customers.qx loaded and attached the way the host does it, beside the
// patients' and providers' modules: the customers' classes reachable by class name, one menu
// entry, a patient changed through the other module's entity reaching its customer, and every
// class gone again after Detach.
#include "modules/registry/customers/tests/ClienteFixture.h"
#include "modules/registry/pacientes/tests/ModuleHost.h"

#include "framework/views/UDEBaseForm.h"

#include "platform/ui/Actions.h"

using namespace qx;
using namespace clientes_test;

namespace {

using ClienteModule = pacientes_test::ModuleHost<ClienteFixture>;
using pacientes_test::LoadedModule;

}  // namespace

TEST_F(ClienteModule, ClassesAreReachableByNameAndPatientsChangesReachTheCustomers)
{
    load(QX_PRESTADORES_MODULE);
    load(QX_PACIENTES_MODULE);
    load(QX_CUSTOMERS_MODULE);
    const LoadedModule& customers = *modules.back();

    ASSERT_TRUE(hostE.EntityExists(QStringLiteral("Cliente")));
    TDataEntity* p = hostE.getEntity(QStringLiteral("Paciente"), TEntityType::etMain);
    ASSERT_TRUE(p);
    p->Open();  // the patients' table first: the customers list them
    TDataEntity* c = hostE.getEntity(QStringLiteral("Cliente"), TEntityType::etMain);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ClassType()->ClassName(), "TEntidadCliente");
    c->Open();
    ASSERT_TRUE(c->Active());
    std::unique_ptr<TDEBaseForm> form = hostF.getForm(QStringLiteral("Cliente"), TEntityType::etMain);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->FormClassType()->ClassName(), "TClientesForm");

    ASSERT_EQ(customers.get<module::MenuCountFn>("MenuCount")(), 1);
    TActionList list(nullptr, QStringLiteral("Menu"));
    TAction action(nullptr, QStringLiteral("Entrada"), &list);
    customers.get<module::SetMenuActionFn>("SetMenuAction")(0, &action);
    EXPECT_EQ(action.Caption(), "&Clientes");
    EXPECT_EQ(action.Category, "Cliente");
    QString name;
    customers.get<module::ModuleNameFn>("ModuleName")(&name);
    EXPECT_EQ(name, "Clientes");

    // A patient made a customer, then renamed through the patients' module.
    addRow(30111222, "Benítez", "Juan");
    c->Query->Close();
    c->Open();
    ASSERT_TRUE(c->Query->Locate(QStringLiteral("numero"), -30111222));
    c->Query->Edit();
    c->Query->Post();
    EXPECT_EQ(column("SELECT numero || '|' || paciente FROM Cliente"), QStringList{"1|30111222"});
    p->Query->Close();
    p->Open();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 30111222));
    p->Query->Edit();
    F(p, "NOMBRE").SetAsString(QStringLiteral("Juan Pablo"));
    p->Query->Post();
    EXPECT_EQ(column("SELECT nombre FROM Cliente"), QStringList{"Benítez, Juan Pablo"});

    form.reset();
    hostE.releaseEntity(c);
    hostE.releaseEntity(p);
    unload();
    EXPECT_FALSE(hostE.EntityExists(QStringLiteral("Cliente")));
    const std::unique_ptr<TDEBaseForm> after = hostF.getForm(QStringLiteral("Cliente"), TEntityType::etMain);
    EXPECT_TRUE(!after || after->FormClassType()->ClassName() == "TDEBaseForm");
}
