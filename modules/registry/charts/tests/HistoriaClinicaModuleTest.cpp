// The built charts.qx attached beside prestadores.qx and pacientes.qx the way the host does it:
// the history's classes reachable by class name through the host's brokers, no menu entry of
// its own, the history window opened as a child window of the patients' window, a provider
// deleted through the other module reaching the entries, and every class gone after Detach.
#include "modules/registry/charts/tests/HistoriaClinicaFixture.h"

#include "moduleruntime/ModuleInterface.h"

#include "framework/views/UDEBaseForm.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

#include "platform/sys/Library.h"

#include <QApplication>

using namespace qx;
using namespace hclinica_test;

namespace {

// The host's three brokers and the module files attached to them, each over its own probe
// brokers, detached and unloaded last in, first out.
class HostBrokers {
public:
    TEntityBroker entities;
    TDEFormBroker forms;
    TDEReportBroker reports;

    HostBrokers()
    {
        previous_ = {SetEntityBroker(&entities), SetFormBroker(&forms), SetReportBroker(&reports)};
    }
    ~HostBrokers()
    {
        unloadAll();
        SetEntityBroker(std::get<0>(previous_));
        SetFormBroker(std::get<1>(previous_));
        SetReportBroker(std::get<2>(previous_));
    }
    // Loads and attaches one module; the library, or nullptr with the failure recorded.
    TLibrary* load(const char* path)
    {
        auto m = std::make_unique<Module>();
        QString error;
        EXPECT_TRUE(m->lib.Load(QString::fromUtf8(path), error)) << error.toStdString();
        auto attach = reinterpret_cast<module::AttachFn>(m->lib.Symbol("Attach"));
        EXPECT_TRUE(attach) << path;
        if (!attach) return nullptr;
        SetEntityBroker(&m->probeE);
        SetFormBroker(&m->probeF);
        SetReportBroker(&m->probeR);
        attach(&entities, &forms, &reports, nullptr, nullptr);
        putBack();
        modules_.push_back(std::move(m));
        return &modules_.back()->lib;
    }
    void unloadAll()
    {
        // Instances made by a module's code go before its library.
        for (int i = 0; i < entities.ClassCount(); ++i)
            if (TBrokerData* d = entities.findData(entities.GetClass(i)->Clase())) d->CleanEntities();
        while (!modules_.empty()) {
            Module& m = *modules_.back();
            if (auto detach = reinterpret_cast<module::VoidFn>(m.lib.Symbol("Detach"))) detach();
            putBack();  // Detach leaves the module's own brokers package-wide
            m.lib.Unload();
            modules_.pop_back();
        }
    }

private:
    struct Module {
        TLibrary lib;
        TEntityBroker probeE;
        TDEFormBroker probeF;
        TDEReportBroker probeR;
    };
    void putBack()
    {
        SetEntityBroker(&entities);
        SetFormBroker(&forms);
        SetReportBroker(&reports);
    }
    std::tuple<TEntityBroker*, TDEFormBroker*, TDEReportBroker*> previous_;
    std::vector<std::unique_ptr<Module>> modules_;
};

}  // namespace

TEST_F(HistoriaFixture, ModuleRegistersItsClassesUnderThePatientsWindow)
{
    addEntry(1, "2024-01-05 09:30:00", 100, 1, "Control anual");
    addEntry(1, "2024-02-10 11:00:00", 200, 0, "Amoxicilina");
    HostBrokers host;
    host.entities.setOnCreate([this](TDataEntity* e) { data->CreateTable(e); });
    host.entities.SetDataBase(data->MainDatabase.get());
    host.forms.SetPrefStore(&prefs);
    ASSERT_TRUE(host.load(QX_PRESTADORES_MODULE));
    ASSERT_TRUE(host.load(QX_PACIENTES_MODULE));
    TLibrary* charts = host.load(QX_CHARTS_MODULE);
    ASSERT_TRUE(charts);

    ASSERT_TRUE(host.entities.EntityExists(QStringLiteral("HistoriaClinica")));
    EXPECT_EQ(reinterpret_cast<module::MenuCountFn>(charts->Symbol("MenuCount"))(), 0)
        << "histories are reached under a patient";
    QString name;
    reinterpret_cast<module::ModuleNameFn>(charts->Symbol("ModuleName"))(&name);
    EXPECT_EQ(name, "Historia Clínica 1.0");
    QStringList reports;
    host.reports.reportNames(QStringLiteral("HistoriaClinica"), &reports);
    EXPECT_EQ(reports, QStringList{"Básico"});

    // The patients' window opens the history as its child window, filtered by the patient.
    TDataEntity* p = host.entities.getEntity(QStringLiteral("Paciente"), TEntityType::etMain);
    ASSERT_TRUE(p);
    std::unique_ptr<TDEBaseForm> pacientes = host.forms.getForm(QStringLiteral("Paciente"), TEntityType::etMain);
    ASSERT_TRUE(pacientes);
    pacientes->SetPrefSave(&prefs);
    pacientes->SetDataEntity(p);
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), 1));
    TDEBaseForm* historia = pacientes->getChildForm(QStringLiteral("HistoriaClinica"));
    ASSERT_TRUE(historia);
    EXPECT_EQ(historia->FormClassType()->ClassName(), "THistoriaClinicaForm");
    TDataEntity* h = historia->DataEntity();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->ClassType()->ClassName(), "TEntidadHistoriaClinica");
    EXPECT_EQ(qobject_cast<TRelatedDataEntity*>(h)->ParentEntity(), p);
    QApplication::processEvents();
    EXPECT_EQ(rows(h, "MEDICO"), QStringList({"100", "200"}));
    EXPECT_EQ(rows(h, "NombreMedico"), QStringList({"Ibáñez, Laura", "Sosa, Raúl"}));

    // The providers' module deletes a provider; its entries keep no provider.
    TDataEntity* pr = host.entities.getEntity(QStringLiteral("Prestador"), TEntityType::etMain);
    ASSERT_TRUE(pr);
    pr->Open();
    ASSERT_TRUE(pr->Query->Locate(QStringLiteral("DNI"), 200));
    pr->Query->Delete();
    EXPECT_EQ(column("SELECT MEDICO FROM HClinica ORDER BY FECHA"), QStringList({"100", "0"}));

    pacientes.reset();
    host.entities.releaseEntity(pr);
    host.entities.releaseEntity(p);
    host.unloadAll();
    EXPECT_FALSE(host.entities.EntityExists(QStringLiteral("HistoriaClinica")));
    EXPECT_EQ(host.reports.reportCount(QStringLiteral("HistoriaClinica")), 0);
}
