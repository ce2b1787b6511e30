// The built module nerb.qx loaded beside facturas.qx the way the host does it: the voucher
// class, the generator "Nerb", the printed invoice with CAE and the voucher window reachable
// through the host's brokers, the settings page made once, and everything as before after
// Detach, also while the classifier worker runs.
#include "billing/facturas/tests/FacturaFixture.h"

#include "billing/einvoicekit/tests/NerbTestSupport.h"
#include "billing/fakeafip/FakeAfip.h"
#include "billing/invoicekit/UGeneradoresFacturas.h"

#include "moduleruntime/tests/ModuleTestSupport.h"

#include "framework/decor/UEDecorableEntity.h"
#include "framework/views/UDEBaseForm.h"
#include "framework/views/UFRBaseReport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

using namespace qx;
using namespace facturas_test;

namespace {

struct EstatusPrueba : IEstatus {
    QStringList textos;
    QString Estatus() const override { return textos.value(textos.size() - 1); }
    void SetEstatus(const QString& text) override { textos << text; }
    QString Imagen() const override { return {}; }
    void SetImagen(const QString&) override {}
};

int paginas()
{
    int n = 0;
    for (QWidget* w : QApplication::allWidgets()) n += w->inherits("TConfiguracionNerb");
    return n;
}

QStringList generadores()
{
    QStringList out;
    for (int i = 0; i < GeneradoresFacturas().Count(); ++i) out << GeneradoresFacturas().Clase(i);
    return out;
}

class NerbModule : public FacturaFixture {
protected:
    test::HostBrokers host;
    fakeafip::FakeAfip afip;

    void SetUp() override
    {
        FacturaFixture::SetUp();
        nerbtest::carpetasPrivadas(QStringLiteral("nerbmodulo"));
        // Whatever the module asks of AFIP goes to the fake one.
        ASSERT_TRUE(afip.start()) << afip.ultimoError().toStdString();
        afip.apuntarAjustes(prefs);
        SetEntityBroker(previo);
        host.install(*data, &prefs);
    }
    void TearDown() override
    {
        host.restore();
        FacturaFixture::TearDown();
    }
    void cargar(EstatusPrueba* estatus = nullptr)
    {
        host.load(QX_PRESTADORES_MODULE);
        host.load(QX_PACIENTES_MODULE);
        host.load(QX_CUSTOMERS_MODULE);
        host.load(QX_FACTURAS_MODULE);
        host.load(QX_NERB_MODULE, estatus);
    }
    QString informe()
    {
        std::unique_ptr<TFRBaseReport> r = host.hostR.getReport(QStringLiteral("Factura"), TReportUse::ruNewest);
        return r ? r->ClassType()->ClassName() : QString();
    }
};

}  // namespace

TEST_F(NerbModule, RegistersItsClassesTheGeneratorAndOneSettingsPage)
{
    const QStringList antes = generadores();
    ASSERT_EQ(paginas(), 0);
    EstatusPrueba estatus;
    cargar(&estatus);
    const test::LoadedModule& nerb = *host.modules.back();

    EXPECT_TRUE(host.hostE.EntityExists(QStringLiteral("Nerb")));
    EXPECT_EQ(generadores(), antes + QStringList{"Nerb"});
    // The invoice with CAE replaces the invoices module's own, under the same name.
    EXPECT_EQ(host.hostR.reportCount(QStringLiteral("Factura")), 1);
    EXPECT_EQ(informe(), "TREmisionNerb");
    std::unique_ptr<TDEBaseForm> form = host.hostF.getForm(QStringLiteral("Nerb"), TEntityType::etMain);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->FormClassType()->ClassName(), "TNerbForm");
    form.reset();
    EXPECT_TRUE(estatus.textos.contains("Creando pantallas: TConfiguracionNerb")) << estatus.textos.join(" | ").toStdString();
    EXPECT_TRUE(nerb.get<module::BoolFn>("HasConfigForm")());
    EXPECT_EQ(paginas(), 1);
    // A voucher hangs under an invoice: no menu entry of its own.
    EXPECT_EQ(nerb.get<module::MenuCountFn>("MenuCount")(), 0);

    // The generator answers through the module's own entity.
    TDataEntity* f = host.hostE.getEntity(QStringLiteral("Factura"), TEntityType::etOther);
    ASSERT_TRUE(f);
    f->Open();
    f->Query->Insert();
    f->Query->Post();
    // The voucher under the invoice, its table made on the way as at the host's start.
    auto* decorable = dynamic_cast<TDecorableDataEntity*>(f);
    ASSERT_TRUE(decorable);
    TDataEntity* voucher = decorable->getSubordinateEntity(QStringLiteral("Nerb"));
    ASSERT_TRUE(voucher);
    voucher->Open();
    EXPECT_TRUE(voucher->Query->IsEmpty());
    TGeneradorFacturaRef g;
    ASSERT_TRUE(GeneradoresFacturas().GetGenerador(GeneradoresFacturas().IndexOf(QStringLiteral("Nerb")), g));
    EXPECT_EQ(g->Descripcion(), "Factura Electrónica");
    EXPECT_FALSE(g->Facturada(f));
    g.release();
    host.hostE.releaseEntity(f);

    host.unload();
    EXPECT_FALSE(host.hostE.EntityExists(QStringLiteral("Nerb")));
    EXPECT_EQ(generadores(), antes);
    EXPECT_EQ(host.hostR.reportCount(QStringLiteral("Factura")), 0);
    form = host.hostF.getForm(QStringLiteral("Nerb"), TEntityType::etMain);
    EXPECT_TRUE(!form || form->FormClassType()->ClassName() != QLatin1String("TNerbForm"));
    form.reset();
    EXPECT_EQ(paginas(), 0);

    // Loaded again, the same again: one generator entry, one page.
    cargar();
    EXPECT_EQ(generadores(), antes + QStringList{"Nerb"});
    EXPECT_EQ(paginas(), 1);
    EXPECT_EQ(informe(), "TREmisionNerb");
    host.unload();
    EXPECT_EQ(generadores(), antes);
}

TEST_F(NerbModule, UnloadsBeforeAndWhileTheClassifierWorkerRuns)
{
    // Before the worker's delay: its timer goes with the module.
    cargar();
    host.unload();
    QTest::qWait(50);

    // After it: the worker is joined before the module's code goes.
    cargar();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5300) QTest::qWait(50);
    host.unload();
    QTest::qWait(50);
    EXPECT_FALSE(host.hostE.EntityExists(QStringLiteral("Nerb")));
    // The worker did run (without credentials it gets no ticket and says so).
    QFile log(QDir(qEnvironmentVariable("QX_USER_FOLDER")).filePath(QStringLiteral("wsaa.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QString::fromUtf8("clasificadores en segundo plano")));
}
