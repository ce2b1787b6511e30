// The built module recibos.qx loaded beside the registry modules the way the host does it:
// receipts and payment methods reachable by class name with their windows and report, and
// gone after Detach.
#include "billing/recibos/tests/ReciboFixture.h"

#include "moduleruntime/tests/ModuleTestSupport.h"

#include "framework/views/UDEBaseForm.h"

using namespace qx;
using namespace recibos_test;

namespace {

// Loads built modules into a host's brokers and asks those brokers for the receipts' entities,
// windows and report, before and after unloading. The order in SetUp matters: the base fixture
// installs its own entity broker, which is replaced by the former one before the host's brokers go
// in. TearDown undoes it in reverse, the host first and the fixture after it.
class ReciboModule : public ReciboFixture {
protected:
    test::HostBrokers host;

    void SetUp() override
    {
        ReciboFixture::SetUp();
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

TEST_F(ReciboModule, ReceiptsAndPaymentMethodsComeAndGoWithTheModule)
{
    // Providers and patients are loaded before the receipts, which refer to both.
    host.load(QX_PRESTADORES_MODULE);
    host.load(QX_PACIENTES_MODULE);
    host.load(QX_RECIBOS_MODULE);
    for (const char* clase : {"Recibo", "FormaDePago"}) {
        EXPECT_TRUE(host.hostE.EntityExists(QString::fromLatin1(clase))) << clase;
        std::unique_ptr<TDEBaseForm> form = host.hostF.getForm(QString::fromLatin1(clase), TEntityType::etMain);
        ASSERT_TRUE(form) << clase;
        EXPECT_EQ(form->FormClassType()->ClassName(), clase == QLatin1String("Recibo") ? "TReciboForm" : "TFormaDePagoForm");
    }
    EXPECT_EQ(host.hostR.reportCount(QStringLiteral("Recibo")), 1);
    TDataEntity* r = host.hostE.getEntity(QStringLiteral("Recibo"), TEntityType::etMain);
    ASSERT_TRUE(r);
    r->Open();
    EXPECT_EQ(r->ClassType()->ClassName(), "TEntidadRecibo");
    EXPECT_EQ(r->ClassType()->Version(), 1.0);
    // Given back before unloading, because the entity's class leaves with the module. The windows
    // were already destroyed at the end of each turn of the loop.
    host.hostE.releaseEntity(r);
    host.unload();
    EXPECT_FALSE(host.hostE.EntityExists(QStringLiteral("Recibo")));
    EXPECT_FALSE(host.hostE.EntityExists(QStringLiteral("FormaDePago")));
    EXPECT_EQ(host.hostR.reportCount(QStringLiteral("Recibo")), 0);
}
