#pragma once
// For tests of built modules: the module data module on a test database, and the host's side
// of loading: its three brokers made package-wide, each module file loaded over fresh probe
// brokers and attached to the host's, and everything undone in reverse order.
#include "moduleruntime/ModuleInterface.h"
#include "moduleruntime/UADatabase.h"

#include "framework/core/IPrefStore.h"
#include "framework/core/UEntityBroker.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

#include "platform/db/Database.h"
#include "platform/sys/Library.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace qx::test {

// The module data module on a test database (the credentials line is its own business).
class ModuleDataBase : public TDataBase {
public:
    explicit ModuleDataBase(const QString& path)
    {
        MainDatabase->SetDatabaseName(path);
        SetUserLine(QStringLiteral("user_name=SYSDBA"));
        MainDatabase->Open();
    }
};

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

// The host's brokers and the modules loaded into them; install() makes the brokers
// package-wide, restore() unloads and puts the former ones back.
struct HostBrokers {
    TEntityBroker hostE;
    TDEFormBroker hostF;
    TDEReportBroker hostR;
    std::vector<std::unique_ptr<LoadedModule>> modules;

    void install(TDataBase& data, IPrefStore* prefs)
    {
        hostE.setOnCreate([&data](TDataEntity* e) { data.CreateTable(e); });
        hostE.SetDataBase(data.MainDatabase.get());
        hostF.SetPrefStore(prefs);
        prefs_ = prefs;
        previousE_ = SetEntityBroker(&hostE);
        previousF_ = SetFormBroker(&hostF);
        previousR_ = SetReportBroker(&hostR);
    }
    void restore()
    {
        unload();
        SetEntityBroker(previousE_);
        SetFormBroker(previousF_);
        SetReportBroker(previousR_);
    }
    // Loads and attaches a module file; a failure is a test failure.
    void load(const char* path, IEstatus* status = nullptr)
    {
        auto m = std::make_unique<LoadedModule>();
        QString error;
        ASSERT_TRUE(m->lib.Load(QString::fromUtf8(path), error)) << error.toStdString();
        SetEntityBroker(m->probeE.get());
        SetFormBroker(m->probeF.get());
        SetReportBroker(m->probeR.get());
        auto attach = m->get<module::AttachFn>("Attach");
        ASSERT_TRUE(attach);
        attach(&hostE, &hostF, &hostR, status, prefs_);
        hostsBack();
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
            hostsBack();
        }
    }

private:
    void hostsBack()
    {
        SetEntityBroker(&hostE);
        SetFormBroker(&hostF);
        SetReportBroker(&hostR);
    }
    IPrefStore* prefs_ = nullptr;
    TEntityBroker* previousE_ = nullptr;
    TDEFormBroker* previousF_ = nullptr;
    TDEReportBroker* previousR_ = nullptr;
};

}  // namespace qx::test
