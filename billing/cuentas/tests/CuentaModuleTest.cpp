// The built module cuentas.qx loaded beside the registry modules the way the host does it: the
// movements, their window and the three reports reachable by class name, and gone after
// Detach.
#include "billing/cuentas/tests/CuentaFixture.h"

#include "moduleruntime/tests/ModuleTestSupport.h"

#include "framework/views/UDEBaseForm.h"
#include "framework/views/UFRBaseReport.h"

using namespace qx;
using namespace cuentas_test;

namespace {

class CuentaModule : public Cuenta {
protected:
    test::HostBrokers host;

    void SetUp() override
    {
        // The base fixture comes first because install takes its data and preferences. TearDown
        // runs in the opposite order, so the host is restored while both still exist.
        Cuenta::SetUp();
        SetEntityBroker(previo);
        host.install(*data, &prefs);
    }
    void TearDown() override
    {
        host.restore();
        Cuenta::TearDown();
    }
};

}  // namespace

TEST_F(CuentaModule, MovementsTheirWindowAndReportsComeAndGoWithTheModule)
{
    host.load(QX_PRESTADORES_MODULE);
    host.load(QX_PACIENTES_MODULE);
    host.load(QX_CUENTAS_MODULE);
    EXPECT_TRUE(host.hostE.EntityExists(QStringLiteral("MovimientoCuenta")));
    std::unique_ptr<TDEBaseForm> form = host.hostF.getForm(QStringLiteral("MovimientoCuenta"), TEntityType::etMain);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->FormClassType()->ClassName(), "TFMovimientoCuenta");
    EXPECT_EQ(host.hostR.reportCount(QStringLiteral("MovimientoCuenta")), 3);
    TDataEntity* m = host.hostE.getEntity(QStringLiteral("MovimientoCuenta"), TEntityType::etMain);
    ASSERT_TRUE(m);
    m->Open();
    EXPECT_EQ(m->ClassType()->ClassName(), "TEntidadMovimientoCuenta");
    EXPECT_EQ(m->NombreEntidad(true), "&Cuentas");
    form->SetDataEntity(m);
    // The form goes before the entity it was given, and both go before unload, since their classes
    // live in the module. An object left over would be destroyed through code that is no longer
    // loaded.
    form.reset();
    host.hostE.releaseEntity(m);
    host.unload();
    EXPECT_FALSE(host.hostE.EntityExists(QStringLiteral("MovimientoCuenta")));
    EXPECT_EQ(host.hostR.reportCount(QStringLiteral("MovimientoCuenta")), 0);
    // A host without the module may answer with no form or with one of another class. Both are
    // accepted, and the test fails just when the module's own form class is still handed out.
    std::unique_ptr<TDEBaseForm> after = host.hostF.getForm(QStringLiteral("MovimientoCuenta"), TEntityType::etMain);
    EXPECT_TRUE(!after || after->FormClassType()->ClassName() != QLatin1String("TFMovimientoCuenta"));
}
