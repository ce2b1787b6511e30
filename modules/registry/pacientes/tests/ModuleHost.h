#pragma once
// Module files loaded and attached the way the host does it: each over its own probe brokers,
// then into the host brokers below, which are package-wide while the test runs. Registry module
// tests derive their fixture from this one.
#include "modules/registry/pacientes/tests/PacienteFixture.h"

#include "moduleruntime/ModuleInterface.h"

#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

#include "platform/sys/Library.h"

#include <memory>
#include <vector>

namespace pacientes_test {

// One module file, attached to the host brokers over its own probe brokers.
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

template <class Fixture>
class ModuleHost : public Fixture {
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
        Fixture::SetUp();
        hostE.setOnCreate([this](TDataEntity* e) { this->data->CreateTable(e); });
        hostE.SetDataBase(this->data->MainDatabase.get());
        hostF.SetPrefStore(&this->prefs);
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
        Fixture::TearDown();
    }
    void load(const char* path)
    {
        auto m = std::make_unique<LoadedModule>();
        QString error;
        ASSERT_TRUE(m->lib.Load(QString::fromUtf8(path), error)) << error.toStdString();
        SetEntityBroker(m->probeE.get());
        SetFormBroker(m->probeF.get());
        SetReportBroker(m->probeR.get());
        auto attach = m->template get<module::AttachFn>("Attach");
        ASSERT_TRUE(attach);
        attach(&hostE, &hostF, &hostR, nullptr, &this->prefs);
        SetEntityBroker(&hostE);
        SetFormBroker(&hostF);
        SetReportBroker(&hostR);
        modules.push_back(std::move(m));
    }
    void unload()
    {
        // Instances made by a module's code go before its library.
        for (int i = 0; i < hostE.ClassCount(); ++i)
            if (TBrokerData* d = hostE.findData(hostE.GetClass(i)->Clase())) d->CleanEntities();
        // Detach leaves the module's own (then freed) brokers package-wide; the host puts its
        // own back after each module.
        while (!modules.empty()) {
            modules.pop_back();
            SetEntityBroker(&hostE);
            SetFormBroker(&hostF);
            SetReportBroker(&hostR);
        }
    }
};

}  // namespace pacientes_test
