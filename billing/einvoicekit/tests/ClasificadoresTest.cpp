// AFIP's classifier lists and the voucher numbering against the fake AFIP, and the answers the
// voucher entity asks of them, on an embedded database.
#include "NerbTestSupport.h"

#include "billing/einvoicekit/UCSR.h"
#include "billing/einvoicekit/UConfigNerb.h"
#include "billing/einvoicekit/UDMClasificadores.h"
#include "billing/einvoicekit/UEstadoNerb.h"
#include "billing/einvoicekit/UWsaa.h"
#include "billing/fakeafip/FakeAfipFixture.h"
#include "billing/fakeafip/FakeAfipPki.h"
#include "platform/db/SqlStatement.h"
#include "platform/core/Exceptions.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QGuiApplication>

// GoogleTest finds this through argument-dependent lookup, so it has to stand in the global
// namespace, where QString lives. Without it a failed comparison of two QStrings would not print
// them as readable text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace qx::fakeafip;

namespace {

// Builds the application object on the first call and hands out the same one afterwards. Qt keeps
// references to argc and argv for the life of the object, hence the statics; it is not deleted, so
// it outlives every test in the process.
QGuiApplication& app()
{
    static int argc = 1;
    static char name[] = "einvoicekit_clasificadores_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* instance = new QGuiApplication(argc, argv);
    return *instance;
}

// The digits of the CUIT that SetUp stores as "20-12345678-6". The fake keeps its last voucher
// numbers under this value, so the two must agree.
constexpr qint64 kCuit = 20123456786;

class Clasificadores : public FakeAfipTest {
protected:
    // The order matters: the application comes first, then entorno, because ajustes(), servicios()
    // and store() all dereference it. Only when the key, the certificate and the CUIT are stored
    // is the state recalculated, so that it is worked out from the complete set.
    void SetUp() override
    {
        app();
        nerbtest::carpetasPrivadas(QStringLiteral("clasif"));
        entorno = std::make_unique<nerbtest::Entorno>();
        FakeAfipTest::SetUp();
        setEntornoAfip(&servicios().ConfiguracionNerb());
        QByteArray llave;
        // The request and its private key are made together, and the certificate below is issued
        // from this request. The key loaded into the services and the certificate in the store
        // therefore form a pair; replacing one alone would break the login.
        const QByteArray csr = afip.pki().crearSolicitud(QStringLiteral("/CN=quelvix/serialNumber=CUIT %1").arg(kCuit), &llave);
        const QString archivo = nerbtest::carpetaTemporal(QStringLiteral("llave")) + QStringLiteral("/llave.pem");
        QFile f(archivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(llave);
        f.close();
        ASSERT_TRUE(servicios().DMCSR().cargarLlave(true, {}, archivo));
        const QDateTime ahora = QDateTime::currentDateTimeUtc();
        ASSERT_TRUE(store().setDatos("_certificado_h", afip.issueClientCertificate(csr, ahora.addDays(-1), ahora.addDays(365))));
        ASSERT_TRUE(store().setConfig("CUIT", "20-12345678-6"));
        servicios().ConfiguracionNerb().ActualizarEstado();
        // The clock is read through this lambda, which adds avance to the real time at each call.
        // A test moves time forward just by assigning avance, with no waiting.
        clasif().setReloj([this] { return QDateTime::currentDateTime().addSecs(avance); });
    }
    // The reverse of SetUp: the base fixture is taken down while entorno still exists, since
    // ajustes() refers to it.
    void TearDown() override
    {
        FakeAfipTest::TearDown();
        entorno.reset();
    }
    IPrefStore& ajustes() override { return entorno->preferencias; }

    EInvoiceServices& servicios() { return *entorno->servicios; }
    TConfigNerb& store() { return servicios().configNerb(); }
    TDMClasificadoresNerb& clasif() { return servicios().DMClasificadoresNerb(); }

    // Flattens each row to identificador/idstr/nombre/valor, in the order the store returns them,
    // so "80//CUIT/0" has an empty idstr. The percent sign of a name such as "10.5%" is followed
    // by a slash, so the last arg() does not take it for a place marker.
    QStringList filas(const char* categoria)
    {
        QStringList r;
        for (const FilaClasificadorNerb& f : store().clasificador(QString::fromLatin1(categoria)))
            r << QStringLiteral("%1/%2/%3/%4").arg(f.identificador).arg(f.idstr, f.nombre).arg(f.valor);
        return r;
    }
    // Counts by adding the boolean of each journal entry. An empty operacion counts every WSFEv1
    // request, and requests to other services are left out, so a login does not disturb the
    // totals.
    int pedidosWsfe(const QString& operacion = {}) const
    {
        int n = 0;
        for (const FakeAsiento& a : afip.journal())
            n += a.servicio == FakeServicio::Wsfe && (operacion.isEmpty() || a.operacion == operacion);
        return n;
    }
    void fila(const QString& sql) { entorno->base.exec(sql); }

    std::unique_ptr<nerbtest::Entorno> entorno;
    // Seconds added to the real clock; 0 leaves the present time.
    qint64 avance = 0;
};

TEST_F(Clasificadores, ARefreshKeepsWhatCanBeUsedAndReconcilesTheTable)
{
    // The rows below are inserted with plain SQL before any refresh has run, so the table has to
    // be there already.
    store().asegurarTablas();
    fila("INSERT INTO clasificadorNerb VALUES ('documento',87,'','CDI',0)");        // no longer listed
    fila("INSERT INTO clasificadorNerb VALUES ('concepto',1,'','Productos',0)");     // renamed by AFIP
    // This one is listed unchanged, so it must come out once; a refresh that only inserted would
    // leave it twice.
    fila("INSERT INTO clasificadorNerb VALUES ('moneda',0,'PES','Pesos Argentinos',1)");
    clasif().ActualizarClasificadores();

    // Currencies and IVA rates are identified by the text field and have 0 as number; the other
    // lists use the number and leave the text empty. Whole lists are compared, order included, so
    // a leftover row such as 87 CDI fails the test.
    struct Caso {
        const char* categoria;
        QStringList esperado;
    } casos[] = {
        {"documento", {"80//CUIT/0", "86//CUIL/0", "96//DNI/0", "99//Doc. (Otro)/0"}},
        // 3 blocked, 4 deregistered, 5 CAEA only
        {"puntodeventa", {"1///0", "2///0"}},
        {"concepto", {"1//Producto/0", "2//Servicios/0", "3//Productos y Servicios/0"}},
        // notes are not invoices; Factura M expired
        {"comprobante", {"1//Factura A/0", "6//Factura B/0", "11//Factura C/0"}},
        {"iva", {"0/3/0%/0", "0/4/10.5%/0", "0/5/21%/0", "0/6/27%/0", "0/8/5%/0", "0/9/2.5%/0"}},
        {"tributo", {"1//Impuestos nacionales/0", "2//Impuestos provinciales/0", "3//Impuestos municipales/0", "99//Otro/0"}},
        {"moneda", {"0/060/Euro/1", "0/DOL/Dólar Estadounidense/1", "0/PES/Pesos Argentinos/1"}},
    };
    for (const Caso& c : casos) EXPECT_EQ(filas(c.categoria), c.esperado) << c.categoria;

    const QString marca = store().getConfig("_ultimactualizacion");
    EXPECT_TRUE(QDateTime::fromString(marca, "dd/MM/yyyy hh:mm:ss").isValid()) << marca.toStdString();
    // Every request AFIP's schema accepts.
    for (const FakeAsiento& a : afip.journal())
        if (a.servicio == FakeServicio::Wsfe) {
            EXPECT_EQ(errorDeEsquema(a.cuerpo, "wsfev1.xsd").toStdString(), "") << a.operacion.toStdString();
        }
    // One request for each of the seven categories above.
    EXPECT_EQ(pedidosWsfe(), 7);

    // Four days later nothing is asked; after five, everything again.
    avance = 4 * 86400;
    clasif().ActualizarClasificadores();
    EXPECT_EQ(pedidosWsfe(), 7);
    // 432,060 seconds: the extra minute puts the clock clearly beyond the five days. The total
    // then goes from 7 to 14, a complete second round.
    avance = 5 * 86400 + 60;
    clasif().ActualizarClasificadores();
    EXPECT_EQ(pedidosWsfe(), 14);
}

// Lists are stored one by one as they arrive, not all at the end: the documents come before the
// points of sale and stay when the latter fail. The time mark remains empty, otherwise the failed
// run would count as a refresh and hold back the next one for days.
TEST_F(Clasificadores, AFailedListRaisesItsMessage)
{
    afip.script("FEParamGetPtosVenta", FakeRespuesta::de(FakeRespuesta::Tipo::FaultHttp500));
    try {
        clasif().ActualizarClasificadores();
        // Reached only if the call returns normally. The handler takes qx::Exception alone; an
        // exception of another type leaves the test body and is reported by GoogleTest as a
        // failure.
        ADD_FAILURE() << "no exception";
    } catch (const qx::Exception& e) {
        EXPECT_EQ(e.Message(), "No se puede obtener la información de puntos de venta");
    }
    EXPECT_TRUE(store().getConfig("_ultimactualizacion").isEmpty());
    EXPECT_FALSE(filas("documento").isEmpty()) << "the lists before it are stored";
}

TEST_F(Clasificadores, AListAnsweredWithErrorsKeepsTheStoredRows)
{
    store().asegurarTablas();
    fila("INSERT INTO clasificadorNerb VALUES ('documento',80,'','CUIT',0)");
    afip.script("FEParamGetTiposDoc", FakeRespuesta::error(600));
    try {
        clasif().ActualizarClasificadores(cfeTipoDocumento);
        ADD_FAILURE() << "no exception";
    } catch (const qx::Exception& e) {
        EXPECT_EQ(e.Message(), "No se puede obtener la información de documentos");
    }
    // A list that had been stored would show four rows (80, 86, 96, 99); the single seeded one
    // proves that the table was not touched.
    EXPECT_EQ(filas("documento"), QStringList{"80//CUIT/0"});
    EXPECT_TRUE(servicios().DMwsaa().ticket().token.isEmpty()) << "AFIP refused the token: dropped";
}

TEST_F(Clasificadores, ValidarAuthFillsTheHeaderEachTime)
{
    wsfe::FEAuthRequest auth;
    clasif().validarAuth(auth);
    EXPECT_FALSE(auth.Token.isEmpty());
    EXPECT_EQ(auth.Cuit, kCuit);
    const QString token = auth.Token;
    EXPECT_NO_THROW(clasif().validarAuth(auth)) << "an Auth that already holds the token";
    EXPECT_EQ(auth.Token, token);

    // Without dropping the ticket the scripted login would not be reached, since the call above
    // has just shown that a token already obtained is given out again.
    servicios().DMwsaa().invalidarTicket();
    afip.script("loginCms", FakeRespuesta::de(FakeRespuesta::Tipo::CertificadoVencido));
    wsfe::FEAuthRequest otro;
    try {
        clasif().validarAuth(otro);
        ADD_FAILURE() << "no exception";
    } catch (const qx::Exception& e) {
        EXPECT_EQ(e.Message(), "No se puede obtener autorización para actualizar datos");
    }
}

// Follows one number through its three sources: the answer from AFIP plus one, the cached value
// moved on by the vouchers just issued, and AFIP again once the cache has expired.
TEST_F(Clasificadores, NextNumbersPerPointOfSaleAndType)
{
    store().asegurarTablas();
    fila("INSERT INTO clasificadorNerb VALUES ('comprobante',1,'','Factura A',0)");
    fila("INSERT INTO clasificadorNerb VALUES ('comprobante',6,'','Factura B',0)");
    afip.store().setUltimo(kCuit, 1, 6, 41);
    afip.store().setUltimo(kCuit, 2, 6, 7);
    afip.store().setUltimo(kCuit, 1, 1, 3);
    // Without a point of sale the answer is that of number 1: 41 + 1 = 42, where point 2 would
    // give 8. The three-argument form names the point first and then the type, so 2, 6 gives 7 + 1
    // = 8.
    EXPECT_EQ(clasif().determinarSiguienteComprobante(6), 42);
    EXPECT_EQ(clasif().determinarSiguienteComprobante(1), 4);
    EXPECT_EQ(clasif().determinarSiguienteComprobante(2, 6, false), 8);
    for (const FakeAsiento& a : afip.journal())
        if (a.operacion == "FECompUltimoAutorizado") {
            EXPECT_EQ(errorDeEsquema(a.cuerpo, "wsfev1.xsd").toStdString(), "");
        }
    const int pedidos = pedidosWsfe("FECompUltimoAutorizado");
    // Three questions cost four requests, which matches two stored types at two points of sale.
    // The figure is kept to show below that the cache answers without asking.
    EXPECT_EQ(pedidos, 4);

    // A type-B range of five numbers moves the cache by five.
    wsfe::FECAEDetResponse rango;
    rango.Resultado = "A";
    rango.CbteDesde = 42;
    rango.CbteHasta = 46;
    wsfe::FECAEDetResponse rechazado = rango;
    rechazado.Resultado = "R";
    // Only the approved range counts: 42 to 46 is five numbers, so the cache goes from 42 to 47.
    // Were the rejected copy of the range counted as well, the result would be 52.
    clasif().comprobantesGenerados(6, TDMClasificadoresNerb::numerosUsados({rango, rechazado}));
    // The fake is brought to the same position, so 47 would be right from either source; the
    // unchanged request count is what proves that the cache gave it.
    afip.store().setUltimo(kCuit, 1, 6, 46);
    EXPECT_EQ(clasif().determinarSiguienteComprobante(6), 47);
    EXPECT_EQ(pedidosWsfe("FECompUltimoAutorizado"), pedidos) << "cached for 4 hours";
    avance = 4 * 3600 + 60;
    // A value different from the cached one: 51 can only come from a new request, while a cache
    // still in use would say 47.
    afip.store().setUltimo(kCuit, 1, 6, 50);
    EXPECT_EQ(clasif().determinarSiguienteComprobante(6), 51);
    EXPECT_GT(pedidosWsfe("FECompUltimoAutorizado"), pedidos);
}

// With the service closed, the answer is the highest authorised number plus one. At point 1 the
// voucher 21 is still "Pendiente" and does not count, so 20 + 1 = 21 and not 22; at point 2 it is
// 90 + 1 = 91. The test creates emisionNerb itself, with just these four columns.
TEST_F(Clasificadores, WithoutAfipTheNumbersComeFromAuthorisedVouchers)
{
    store().asegurarTablas();
    fila("INSERT INTO clasificadorNerb VALUES ('comprobante',6,'','Factura B',0)");
    fila("CREATE TABLE emisionNerb (puntodeventa INTEGER, tipo INTEGER, numero BIGINT, cae VARCHAR(20))");
    fila("INSERT INTO emisionNerb VALUES (1,6,20,'71234567890123')");
    fila("INSERT INTO emisionNerb VALUES (1,6,21,'Pendiente')");
    fila("INSERT INTO emisionNerb VALUES (2,6,90,'71234567890124')");
    afip.close(FakeServicio::Wsfe);
    EXPECT_EQ(clasif().determinarSiguienteComprobante(6, true), 21);
    EXPECT_EQ(clasif().determinarSiguienteComprobante(2, 6, true), 91);
}

TEST_F(Clasificadores, TheAnswersTheVoucherAsksFor)
{
    store().asegurarTablas();
    for (const char* sql : {"INSERT INTO clasificadorNerb VALUES ('comprobante',1,'','Factura A',0)",
                            "INSERT INTO clasificadorNerb VALUES ('comprobante',6,'','Factura B',0)",
                            "INSERT INTO clasificadorNerb VALUES ('comprobante',11,'','Factura C',0)",
                            "INSERT INTO clasificadorNerb VALUES ('comprobante',19,'','FACTURAS DE EXPORTACION E',0)"})
        fila(QString::fromLatin1(sql));
    // A letter is matched with the stored names regardless of case, so "c" finds Factura C. No
    // stored type fits "M" or an empty letter; there _categorizacion decides, "1" giving 11 and
    // "0" or "2" giving 6.
    struct Tipo {
        const char* letra;
        const char* categorizacion;
        int tipo;
    } tipos[] = {
        {"Factura A", "0", 1}, {"B", "0", 6}, {"c", "0", 11}, {"E", "0", 19},
        {"M", "0", 6},         {"M", "1", 11}, {"M", "2", 6},  {"", "1", 11},
    };
    for (const Tipo& t : tipos) {
        ASSERT_TRUE(store().setConfig("_categorizacion", t.categorizacion));
        EXPECT_EQ(clasif().tipoFactura(t.letra), t.tipo) << t.letra << " " << t.categorizacion;
    }
    EXPECT_TRUE(clasif().discriminaIVA(1));
    EXPECT_TRUE(clasif().discriminaIVA(6));
    EXPECT_FALSE(clasif().discriminaIVA(11));
    EXPECT_FALSE(clasif().discriminaIVA(2)) << "unknown type";

    // Concept: the setting, else by the registered classes.
    struct Concepto {
        const char* valor;
        bool servicio, inventariable;
        int concepto;
    } conceptos[] = {{"2", false, false, 2}, {"0", true, true, 3}, {"0", true, false, 2},
                     {"0", false, true, 1},  {"0", false, false, 3}};
    for (const Concepto& c : conceptos) {
        // Installed anew in each round because it refers to this round's c. Any class name other
        // than these two is answered with false.
        clasif().setClaseRegistrada([&](const QString& n) { return n == "Servicio" ? c.servicio : n == "Inventariable" && c.inventariable; });
        ASSERT_TRUE(store().setConfig("_concepto", c.valor));
        EXPECT_EQ(clasif().determinarConcepto(), c.concepto);
    }

    // Limits only for Factura B without a customer document.
    EXPECT_EQ(clasif().montoLimite(6, 99), 1000);
    EXPECT_EQ(clasif().cantidadLimite(6, 99), 10);
    store().insertar("_montolimite", QStringLiteral("2500"));
    store().insertar("_maxbop", QStringLiteral("4"));
    EXPECT_EQ(clasif().montoLimite(6, 99), 2500);
    EXPECT_EQ(clasif().cantidadLimite(6, 99), 4);
    EXPECT_EQ(clasif().montoLimite(6, 80), 0);
    EXPECT_EQ(clasif().cantidadLimite(1, 99), 0);
}

TEST_F(Clasificadores, TheBuyersDocument)
{
    fila("CREATE TABLE Paciente (DNI INTEGER NOT NULL PRIMARY KEY)");
    fila("CREATE TABLE Cliente (numero INTEGER NOT NULL PRIMARY KEY, CUIT BIGINT, paciente INTEGER)");
    fila("INSERT INTO Cliente VALUES (1, 20123456786, NULL)");
    fila("INSERT INTO Cliente VALUES (2, 12345678, NULL)");
    fila("INSERT INTO Cliente VALUES (3, NULL, NULL)");
    fila("INSERT INTO Cliente VALUES (4, 27111222, 27111222)");
    fila("INSERT INTO Paciente VALUES (30111222)");
    fila("INSERT INTO Paciente VALUES (27111222)");
    // A positive cliente is a Cliente number, 0 is no customer, and a negative one is a patient's
    // DNI with the sign changed. Eleven digits give type 80 and a shorter number 96. Patient
    // 27111222 is linked from customer 4, so the negative form no longer identifies him and falls
    // to 99 with number 0.
    struct Caso {
        const char* nombre;
        qint64 cliente;
        bool registrada;
        int tipo;
        qint64 numero;
    } casos[] = {
        {"an 11-digit CUIT", 1, true, 80, 20123456786},
        {"a shorter number", 2, true, 96, 12345678},
        {"a customer without CUIT", 3, true, 99, 0},
        {"no customer", 0, true, 99, 0},
        {"an unknown customer", 77, true, 99, 0},
        {"a patient listed as a final consumer", -30111222, true, 96, 30111222},
        {"a patient with a customer row of its own", -27111222, true, 99, 0},
        {"no customer class registered", 1, false, 99, 0},
    };
    for (const Caso& c : casos) {
        clasif().setClaseRegistrada([&](const QString& n) { return n == "Cliente" && c.registrada; });
        // Both start at -1, a value no case expects, so an output left unwritten is noticed.
        int tipo = -1;
        qint64 numero = -1;
        clasif().determinarDocumento(c.cliente, tipo, numero);
        EXPECT_EQ(tipo, c.tipo) << c.nombre;
        EXPECT_EQ(numero, c.numero) << c.nombre;
    }
}

TEST_F(Clasificadores, TheIvaClassGoesByAfipsId)
{
    store().asegurarTablas();
    // Rebuilds the category from nothing in each round, since rows of the previous case would
    // otherwise remain. con21 adds the row with id 5, on which the fallback depends.
    const auto iva = [this](bool con21) {
        fila("DELETE FROM clasificadorNerb WHERE categoria = 'iva'");
        for (const char* sql : {"INSERT INTO clasificadorNerb VALUES ('iva',0,'3','0%',0)",
                                "INSERT INTO clasificadorNerb VALUES ('iva',0,'4','10.5%',0)",
                                "INSERT INTO clasificadorNerb VALUES ('iva',0,'6','27%',0)",
                                "INSERT INTO clasificadorNerb VALUES ('iva',0,'9','2,5%',0)"})
            fila(QString::fromLatin1(sql));
        if (con21) fila("INSERT INTO clasificadorNerb VALUES ('iva',0,'5','21%',0)");
    };
    // The order of preference: a listed _ivaid, then class 5 if its row exists, then the index in
    // _iva. In the first case 4 wins although 21 % is listed too; index 3 leads to the 27 % row,
    // class 6. Index 9 leads to no row, and the answer is 5 even though that row is not stored.
    struct Caso {
        const char* nombre;
        bool con21;
        const char* ivaid;  // nullptr: no row
        const char* indice;
        int clase;
    } casos[] = {
        {"_ivaid listed", true, "4", "4", 4},
        {"_ivaid not listed, 21 % listed", true, "8", "4", 5},
        {"no _ivaid, 21 % listed", true, nullptr, "4", 5},
        {"no _ivaid, no 21 %: the index into the names", false, nullptr, "3", 6},
        {"no _ivaid, no 21 %, index out of range", false, nullptr, "9", 5},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        iva(c.con21);
        // A value left by an earlier round would take precedence over the index being tested.
        fila("DELETE FROM configNerb WHERE nombre = '_ivaid'");
        if (c.ivaid) store().insertar("_ivaid", QString::fromLatin1(c.ivaid));
        ASSERT_TRUE(store().setConfig("_iva", c.indice));
        EXPECT_EQ(clasif().determinarIVA(), c.clase);
    }
    // The last case left the table without the 21 % row.
    iva(true);
    EXPECT_DOUBLE_EQ(clasif().factorIVA(4), 0.105);
    EXPECT_DOUBLE_EQ(clasif().factorIVA(5), 0.21);
    // The factor is read from the name, and here it is written "2,5%": a decimal comma has to work
    // as well as the point in "10.5%".
    EXPECT_DOUBLE_EQ(clasif().factorIVA(9), 0.025);
    EXPECT_DOUBLE_EQ(clasif().factorIVA(3), 0.0);
    // An unknown class counts as 21 %, and in the other direction a factor that matches no row,
    // 0.5, gives class 5.
    EXPECT_DOUBLE_EQ(clasif().factorIVA(77), 0.21);
    EXPECT_EQ(clasif().determinarIVA(0.27), 6);
    EXPECT_EQ(clasif().determinarIVA(0.025), 9);
    EXPECT_EQ(clasif().determinarIVA(0.5), 5);
}

// Runs events until cond holds or ms pass.
bool esperarA(const std::function<bool()>& cond, int ms)
{
    QElapsedTimer t;
    t.start();
    // Events are processed here so that timers and signals queued for this thread are delivered
    // while it waits; a plain sleep would hold them back. A condition that is constantly false
    // turns the function into a pause of ms milliseconds.
    while (!cond() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return cond();
}

TEST_F(Clasificadores, TheBackgroundRefreshRunsOnlyWithThePage)
{
    // Uncommitted work of the host on the main attachment stays its own.
    store().asegurarTablas();
    // Left open on purpose until the end of the test: the refresh must neither commit nor roll
    // back this transaction.
    qx::SqlStatement st(&entorno->base.db(), &entorno->base.tr());
    st.SetSQL({QStringLiteral("INSERT INTO configNerb (nombre,datos) VALUES ('sinconfirmar',NULL)")});
    st.ExecQuery();

    servicios().iniciarActualizacion(0);
    esperarA([] { return false; }, 300);
    EXPECT_FALSE(servicios().actualizando());
    EXPECT_EQ(pedidosWsfe(), 0) << "no settings page, no refresh";

    QObject pagina;
    servicios().setPaginaConfiguracion(&pagina);
    servicios().iniciarActualizacion(0);
    // Seven requests alone are not enough: the last answer may not be stored yet, so the end of
    // the worker is awaited too.
    ASSERT_TRUE(esperarA([this] { return pedidosWsfe() >= 7 && !servicios().actualizando(); }, 30000));
    EXPECT_EQ(filas("puntodeventa"), (QStringList{"1///0", "2///0"}));
    // Still open after the refresh, and the rollback removes the row. Had the worker committed on
    // this connection, the row would survive.
    EXPECT_TRUE(entorno->base.tr().InTransaction());
    entorno->base.tr().Rollback();
    EXPECT_TRUE(entorno->base.column("SELECT nombre FROM configNerb WHERE nombre = 'sinconfirmar'").isEmpty());
    // Stopped before pagina goes out of scope, as the services were given its address.
    servicios().detenerActualizacion();
}

TEST_F(Clasificadores, TheWorkerIsJoinedQuicklyWhateverItWaitsFor)
{
    QObject pagina;
    servicios().setPaginaConfiguracion(&pagina);
    struct Caso {
        const char* nombre;
        bool firmaLenta;
    } casos[] = {{"WSFEv1 slow to answer", false}, {"the signing tool asleep", true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Each round has to log in again and be due for a refresh, so the ticket and the time mark
        // are both cleared. Otherwise the second round would not need the signing tool.
        servicios().DMwsaa().invalidarTicket();
        store().setConfig("_ultimactualizacion", QString());
        afip.limpiarJournal();
        if (c.firmaLenta) {
            const QString herramienta = nerbtest::carpetaTemporal("herramienta") + "/openssl";
            QFile f(herramienta);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // Takes the place of the openssl program: it ignores its arguments and sleeps for far
            // longer than the test allows. It needs the execute permission set below to be
            // started.
            f.write("#!/bin/sh\nsleep 30\n");
            f.close();
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            ajustes().Save("Nerb/Servicios", "OpenSSL", herramienta);
        } else {
            afip.script("FEParamGetTiposDoc", FakeRespuesta::demora(20000));
        }
        servicios().iniciarActualizacion(0);
        // The wait returns false after 800 ms, so the assertion rests on the worker still being
        // busy.
        if (c.firmaLenta) ASSERT_TRUE(esperarA([] { return false; }, 800) || servicios().actualizando());
        else {
            // The login done, the first list is what it waits for.
            ASSERT_TRUE(esperarA([this] { return !afip.tickets().isEmpty(); }, 20000));
            // Gives the worker half a second to get from the finished login to the delayed list.
            esperarA([] { return false; }, 500);
        }
        // Makes the timing meaningful: stopping a worker that had already ended would be quick in
        // any case.
        ASSERT_TRUE(servicios().actualizando());
        QElapsedTimer t;
        t.start();
        servicios().detenerActualizacion();
        // The waits last 20 and 30 seconds, so a stop that sat them out could not stay under
        // three.
        EXPECT_LT(t.elapsed(), 3000);
        EXPECT_FALSE(servicios().actualizando());
    }
}

}  // namespace
