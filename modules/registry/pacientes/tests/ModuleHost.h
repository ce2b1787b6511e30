#pragma once
// Module files loaded and attached the way the host does it, over the patients' fixture: the
// host brokers are package-wide while a test runs. Registry module tests derive their fixture
// from this one.
#include "modules/registry/pacientes/tests/PacienteFixture.h"

#include "moduleruntime/tests/ModuleTestSupport.h"

namespace pacientes_test {

using qx::test::LoadedModule;

template <class Fixture>
class ModuleHost : public Fixture {
protected:
    qx::test::HostBrokers host;
    TEntityBroker& hostE = host.hostE;
    TDEFormBroker& hostF = host.hostF;
    TDEReportBroker& hostR = host.hostR;
    std::vector<std::unique_ptr<LoadedModule>>& modules = host.modules;

    void SetUp() override
    {
        Fixture::SetUp();
        host.install(*this->data, &this->prefs);
    }
    void TearDown() override
    {
        host.restore();
        Fixture::TearDown();
    }
    void load(const char* path) { host.load(path); }
    void unload() { host.unload(); }
};

}  // namespace pacientes_test
