// The invoicing package: generators had from the entity broker by class name and given back,
// the issued test and issuing through one or a chosen generator, and the settings page.
#include "billing/invoicekit/UConfiguracionFacturas.h"
#include "billing/invoicekit/UGeneradoresFacturas.h"
#include "billing/invoicekit/UMontos.h"
#include "billing/invoicekit/USeleccionarEmision.h"
#include "framework/core/UDataEntity.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/tests/MemoryPrefs.h"
#include "framework/core/tests/TestApp.h"
#include "framework/views/UNombreValorConfigFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// What each generator class answers and what it was asked.
struct Conducta {
    // facturada and facturar are the answers to give; the counters and ultimaFactura record the
    // calls. facturar starts true, so a test changes it to make issuing fail.
    bool facturada = false;
    bool facturar = true;
    int preguntas = 0;
    int emisiones = 0;
    TDataEntity* ultimaFactura = nullptr;
};

template <int N>
Conducta& conducta()
{
    // One static for each N, so a test can set up and inspect a generator without holding it: the
    // broker makes the instances.
    static Conducta c;
    return c;
}

template <int N>
class TGeneradorPrueba : public TDataEntity, public IGeneradorFactura {
public:
    bool Facturar(TDataEntity* Factura) override
    {
        ++conducta<N>().emisiones;
        conducta<N>().ultimaFactura = Factura;
        return conducta<N>().facturar;
    }
    bool Facturar(TDataEntity* Factura, TDatoFaltante) override { return Facturar(Factura); }
    bool Facturada(TDataEntity*) override
    {
        ++conducta<N>().preguntas;
        return conducta<N>().facturada;
    }
    QString Descripcion() override { return QStringLiteral("Generador %1").arg(N); }
    QString ClaseEntidad() override { return QStringLiteral("Gen%1").arg(N); }
};

class TGeneradorA : public TGeneradorPrueba<0> {
    // The macro names TDataEntity and passes over the template base, which has no entity class of
    // its own.
    QX_ENTITY_CLASS(TGeneradorA, TDataEntity)
public:
    static QString Clase() { return QStringLiteral("Gen0"); }
    static bool Abstracta() { return false; }
};
class TGeneradorB : public TGeneradorPrueba<1> {
    QX_ENTITY_CLASS(TGeneradorB, TDataEntity)
public:
    static QString Clase() { return QStringLiteral("Gen1"); }
    static bool Abstracta() { return false; }
};
class TGeneradorC : public TGeneradorPrueba<2> {
    QX_ENTITY_CLASS(TGeneradorC, TDataEntity)
public:
    static QString Clase() { return QStringLiteral("Gen2"); }
    static bool Abstracta() { return false; }
};
// Registered, but no generator.
class TEntidadComun : public TDataEntity {
    QX_ENTITY_CLASS(TEntidadComun, TDataEntity)
public:
    static QString Clase() { return QStringLiteral("Comun"); }
    static bool Abstracta() { return false; }
};

}  // namespace

QX_DEFINE_ENTITY_CLASS(TGeneradorA)
QX_DEFINE_ENTITY_CLASS(TGeneradorB)
QX_DEFINE_ENTITY_CLASS(TGeneradorC)
QX_DEFINE_ENTITY_CLASS(TEntidadComun)

namespace {

class InvoiceKit : public ::testing::Test {
protected:
    void SetUp() override
    {
        qx::test::app();
        // These statics outlive a test, so each test starts from the default answers and zero
        // counts.
        conducta<0>() = {};
        conducta<1>() = {};
        conducta<2>() = {};
        for (const EntityClass* c : {TGeneradorA::StaticClass(), TGeneradorB::StaticClass(),
                                     TGeneradorC::StaticClass(), TEntidadComun::StaticClass()})
            broker.addClass(c);
        // The broker installed before is kept for TearDown; from here EntityBroker() gives the
        // fixture's own, which knows four classes.
        previo = SetEntityBroker(&broker);
    }
    void TearDown() override
    {
        TGeneradoresFacturas& g = GeneradoresFacturas();
        // The registry is a process-wide static: an entry left behind would shift the indexes the
        // next test expects.
        while (g.Count() > 0)
            g.Delete(0);
        SetEntityBroker(previo);
    }

    // Answers the choice dialog once it shows: the row, or a cancel for a negative one.
    static void responderDialogo(int fila)
    {
        // Must be armed before EmitirFactura, which blocks in the dialog's exec(). The 0 ms shot
        // then fires inside that modal loop, where activeModalWidget() finds the dialog.
        QTimer::singleShot(0, [fila] {
            auto* d = qobject_cast<TSeleccionarEmision*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            // Two rows, so the helper suits tests that have registered Gen0 and Gen1, in that
            // order.
            ASSERT_EQ(d->ListaGeneradores->count(), 2);
            EXPECT_EQ(d->ListaGeneradores->item(0)->text(), "Generador 0");
            EXPECT_EQ(d->ListaGeneradores->item(1)->text(), "Generador 1");
            if (fila < 0) {
                d->reject();
            } else {
                d->ListaGeneradores->setCurrentRow(fila);
                d->accept();
            }
        });
    }

    TEntityBroker broker;
    TEntityBroker* previo = nullptr;
    // A plain entity is enough as the invoice: the test generators record its address or ignore
    // it.
    TEntidadComun factura;
};

}  // namespace

TEST_F(InvoiceKit, GeneratorsComeFromTheBrokerByClassNameAndGoBack)
{
    // AgregarGenerador takes a name without asking the broker about it: "Inexistente" gets index 2
    // like the others and fails later, in GetGenerador.
    TGeneradoresFacturas& g = GeneradoresFacturas();
    EXPECT_EQ(g.AgregarGenerador("Gen1"), 0);
    EXPECT_EQ(g.AgregarGenerador("Comun"), 1);
    EXPECT_EQ(g.AgregarGenerador("Inexistente"), 2);
    EXPECT_EQ(g.AgregarGenerador("Gen0"), 3);  // kept in the order added
    ASSERT_EQ(g.Count(), 4);

    // Outlives the first reference so that its address can be compared with what the broker hands
    // out afterwards.
    TDataEntity* primera = nullptr;
    {
        TGeneradorFacturaRef gen;
        ASSERT_TRUE(g.GetGenerador(0, gen));
        EXPECT_EQ(gen->ClaseEntidad(), "Gen1");
        primera = dynamic_cast<TDataEntity*>(gen.get());
        EXPECT_TRUE(broker.isEntity(primera, "Gen1"));
    }
    {
        // Given back when the reference ended, so the broker hands out the same instance.
        TGeneradorFacturaRef gen;
        ASSERT_TRUE(g.GetGenerador(0, gen));
        EXPECT_EQ(dynamic_cast<TDataEntity*>(gen.get()), primera);
    }
    {
        // Given back to the broker it came from, even when another is package-wide meanwhile.
        TGeneradorFacturaRef gen;
        ASSERT_TRUE(g.GetGenerador(0, gen));
        TEntityBroker otro;
        SetEntityBroker(&otro);
        gen.release();
        // The fixture's broker is put back before otro is destroyed at the end of the block.
        SetEntityBroker(&broker);
        ASSERT_TRUE(g.GetGenerador(0, gen));
        EXPECT_EQ(dynamic_cast<TDataEntity*>(gen.get()), primera);
    }
    // Index 1 is registered with the broker but is no generator, 2 is unknown to it, 4 is one past
    // the end and -1 lies below the start.
    for (int i : {1, 2, 4, -1}) {
        TGeneradorFacturaRef gen;
        EXPECT_FALSE(g.GetGenerador(i, gen)) << i;
        EXPECT_FALSE(gen) << i;
    }

    // The electronic-invoicing module takes its entry out by name.
    g.Delete(g.IndexOf("Comun"));
    EXPECT_EQ(g.IndexOf("Comun"), -1);
    // Deleting index 1 moved the later entries down, Gen0 from 3 to 2. An index is therefore
    // looked up by name when needed, not kept.
    EXPECT_EQ(g.IndexOf("Gen0"), 2);

    qx::TStringList& f = Facturables();
    f.Add("Factura");
    EXPECT_EQ(Facturables().IndexOf("Factura"), 0);
    // TearDown empties the generator registry but not this list, so the test takes its own entry
    // out.
    f.Delete(f.IndexOf("Factura"));
    EXPECT_EQ(Facturables().Count(), 0);
}

TEST_F(InvoiceKit, IssuedWhenTheFirstGeneratorInOrderSaysSo)
{
    EXPECT_FALSE(FacturaEmitida(&factura));  // no generators
    TGeneradoresFacturas& g = GeneradoresFacturas();
    g.AgregarGenerador("Gen0");
    g.AgregarGenerador("Gen1");
    g.AgregarGenerador("Gen2");
    EXPECT_FALSE(FacturaEmitida(&factura));
    // With three answers of no, the search went through to the last generator.
    EXPECT_EQ(conducta<2>().preguntas, 1);

    conducta<1>().facturada = true;
    conducta<2>().facturada = true;
    EXPECT_TRUE(FacturaEmitida(&factura));
    // The counts add up over both searches: generators 0 and 1 were asked in each of them.
    EXPECT_EQ(conducta<0>().preguntas, 2);
    EXPECT_EQ(conducta<1>().preguntas, 2);
    EXPECT_EQ(conducta<2>().preguntas, 1);  // the search ended at generator 1
}

TEST_F(InvoiceKit, IssuesThroughTheOnlyGeneratorOrTheChosenOne)
{
    EXPECT_FALSE(EmitirFactura(&factura));  // no generators

    TGeneradoresFacturas& g = GeneradoresFacturas();
    g.AgregarGenerador("Gen0");
    EXPECT_TRUE(EmitirFactura(&factura));
    EXPECT_EQ(conducta<0>().emisiones, 1);
    EXPECT_EQ(conducta<0>().ultimaFactura, &factura);
    conducta<0>().facturar = false;
    EXPECT_FALSE(EmitirFactura(&factura));  // the generator's answer

    g.AgregarGenerador("Gen1");
    // Row 1 is Gen1, because the rows follow the order of registration.
    responderDialogo(1);
    EXPECT_TRUE(EmitirFactura(&factura));
    EXPECT_EQ(conducta<1>().emisiones, 1);
    // Still the two calls made while Gen0 was alone; choosing row 1 did not reach it.
    EXPECT_EQ(conducta<0>().emisiones, 2);

    responderDialogo(-1);
    EXPECT_FALSE(EmitirFactura(&factura));  // cancelled: nobody issues
    EXPECT_EQ(conducta<0>().emisiones, 2);
    EXPECT_EQ(conducta<1>().emisiones, 1);
}

TEST_F(InvoiceKit, SettingsPageReadsWhatIsStoredAndIsForgottenWhenDeleted)
{
    // Qt replaces the XXXXXX with a unique name and removes the folder when dir goes out of scope.
    QTemporaryDir dir(QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath("logoXXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString logo = dir.filePath("logo.png");
    QImage imagen(4, 3, QImage::Format_RGB32);
    imagen.fill(Qt::red);
    ASSERT_TRUE(imagen.save(logo));

    qx::test::MemoryPrefs prefs;
    prefs.Save("Facturas", "Copias", "2");
    prefs.Save("Facturas", "Logo", logo);
    prefs.Save("Facturas", "EmisionAutomatica", "true");
    prefs.Save("Facturas", "Razon social", "Consultorio Sur");

    // The page pointer is process-wide, so this also shows that nothing was installed before this
    // test.
    EXPECT_EQ(ConfiguracionFacturas(), nullptr);
    // Made without an owner, so the test deletes it itself further down.
    auto* pagina = new TConfiguracionFacturas(nullptr);
    SetConfiguracionFacturas(pagina);
    EXPECT_EQ(ConfiguracionFacturas(), pagina);

    EXPECT_EQ(pagina->datoEmision("Copias"), "");  // nothing loaded yet
    EXPECT_FALSE(pagina->getEA());
    EXPECT_TRUE(pagina->getLogo().isNull());

    // Giving the page a store is enough to bring the stored values in; no LoadConfig call follows.
    pagina->setPrefs(&prefs);
    EXPECT_EQ(pagina->datoEmision("Copias"), "2");
    // Not a name the page edits, so datoEmision goes to the store for it. "Otro" takes the same
    // way, finds nothing and gives an empty text.
    EXPECT_EQ(pagina->datoEmision("Razon social"), "Consultorio Sur");
    EXPECT_EQ(pagina->datoEmision("Otro"), "");
    EXPECT_TRUE(pagina->getEA());
    // getLogo reads the picture from the stored path, so the size is that of the file saved above.
    EXPECT_EQ(pagina->getLogo().size(), QSize(4, 3));

    // Edits count once accepted, not before.
    pagina->Copias->setValor("4");
    pagina->EmisionAutomatica->setChecked(false);
    EXPECT_EQ(pagina->datoEmision("Copias"), "2");
    // Accepting leads to SaveConfig, which takes the controls into the cached fields and from
    // there into prefs.
    pagina->AAceptarExecute();
    EXPECT_EQ(pagina->datoEmision("Copias"), "4");
    EXPECT_FALSE(pagina->getEA());
    // MemoryPrefs keys its values as owner, a bar and the name.
    EXPECT_EQ(prefs.values.value("Facturas|Copias"), "4");
    EXPECT_EQ(prefs.values.value("Facturas|EmisionAutomatica"), "false");

    delete pagina;
    EXPECT_EQ(ConfiguracionFacturas(), nullptr);
}

TEST(Montos, CentsRoundHalvesAwayFromZero)
{
    struct Caso {
        double monto;
        qint64 centavos;
    };
    // 1.005 becomes 100.49999999999999 and needs the tolerance; -0.125 is exactly -12.5 cents and
    // goes away from zero to -13; 10.996 carries into the next unit; 131072.015625 is
    // 13107201.5625 cents and rounds up; four tenths of a cent give 0 on either side of zero.
    const Caso casos[] = {{0, 0},          {1.005, 101},    {2.675, 268},   {-0.125, -13}, {10.996, 1100},
                          {250.5, 25050},  {131072.015625, 13107202},        {0.004, 0},    {-0.004, 0}};
    for (const Caso& c : casos) {
        EXPECT_EQ(EnCentavos(c.monto), c.centavos) << c.monto;
        // The same cases divided by 100, so both functions are held to one rounding.
        EXPECT_DOUBLE_EQ(RedondearCentavos(c.monto), c.centavos / 100.0) << c.monto;
    }
}
