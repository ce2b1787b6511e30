// The built module customers.qx loaded and attached the way the host does it, beside the
// patients' and providers' modules: the customers' classes reachable by class name, one menu
// entry, a patient changed through the other module's entity reaching its customer, and every
// class gone again after Detach.
#include "modules/registry/customers/tests/ClienteFixture.h"

#include "moduleruntime/ModuleInterface.h"

#include "framework/views/UDEBaseForm.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

#include "platform/sys/Library.h"
#include "platform/ui/Actions.h"

using namespace qx;
using namespace clientes_test;

namespace {

struct LoadedModule {
    TLibrary lib;
    std::unique_ptr<TEntityBroker> probeE = std::make_unique<TEntityBroker>();
    std::unique_ptr<TDEFormBroker> probeF = std::make_unique<TDEFormBroker>();
    std::unique_ptr<TDEReportBroker> probeR = std::make_unique<TDEReportBroker>();

    template <class Fn>
    Fn get(const char* name) const
    {
        return reinterpret_cast<Fn>(lib.Symbol(name));
    }
    ~LoadedModule()
    {
        if (auto detach = get<module::VoidFn>("Detach")) detach();
        probeE.reset();
        probeF.reset();
        probeR.reset();
        lib.Unload();
    }
};

class ClienteModule : public ClienteFixture {
protected:
    TEntityBroker hostE;
    TDEFormBroker hostF;
    TDEReportBroker hostR;
    TEntityBroker* previousE = nullptr;
    TDEFormBroker* previousF = nullptr;
    TDEReportBroker* previousR = nullptr;
    std::vector<std::unique_ptr<LoadedModule>> modules;

    void SetUp() override
    {
        ClienteFixture::SetUp();
        hostE.setOnCreate([this](TDataEntity* e) { data->CreateTable(e); });
        hostE.SetDataBase(data->MainDatabase.get());
        hostF.SetPrefStore(&prefs);
        previousE = SetEntityBroker(&hostE);
        previousF = SetFormBroker(&hostF);
        previousR = SetReportBroker(&hostR);
    }
    void TearDown() override
    {
        unload();
        SetEntityBroker(previousE);
        SetFormBroker(previousF);
        SetReportBroker(previousR);
        ClienteFixture::TearDown();
    }
    void load(const char* path)
    {
        auto m = std::make_unique<LoadedModule>();
        QString error;
        ASSERT_TRUE(m->lib.Load(QString::fromUtf8(path), error)) << error.toStdString();
        SetEntityBroker(m->probeE.get());
        SetFormBroker(m->probeF.get());
        SetReportBroker(m->probeR.get());
        auto attach = m->get<module::AttachFn>("Attach");
        ASSERT_TRUE(attach);
        attach(&hostE, &hostF, &hostR, nullptr, &prefs);
        SetEntityBroker(&hostE);
        SetFormBroker(&hostF);
        SetReportBroker(&hostR);
        modules.push_back(std::move(m));
    }
    void unload()
    {
        for (int i = 0; i < hostE.ClassCount(); ++i)
            if (TBrokerData* d = hostE.findData(hostE.GetClass(i)->Clase())) d->CleanEntities();
        while (!modules.empty()) {
            modules.pop_back();
            SetEntityBroker(&hostE);
            SetFormBroker(&hostF);
            SetReportBroker(&hostR);
        }
    }
};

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
