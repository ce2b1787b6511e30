// The login ticket against the fake AFIP: the TRA in AFIP's clock, the signed CMS, the cached
// ticket per environment, renewal, the pause and the clock.
#include "NerbTestSupport.h"

#include "billing/einvoicekit/UCSR.h"
#include "billing/einvoicekit/UConfigNerb.h"
#include "billing/einvoicekit/UEstadoNerb.h"
#include "billing/einvoicekit/UWsaa.h"
#include "billing/fakeafip/FakeAfipFixture.h"
#include "billing/fakeafip/FakeAfipPki.h"
#include "platform/sys/Folders.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <ctime>

// GoogleTest finds this by the argument's type, so it must be in QString's namespace, the global
// one. Failures then show the text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace qx::fakeafip;

namespace {

QGuiApplication& app()
{
    // Static because Qt goes on referring to argc and argv after the constructor returns.
    static int argc = 1;
    static char name[] = "einvoicekit_wsaa_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* instance = new QGuiApplication(argc, argv);
    return *instance;
}

constexpr qint64 kDesfaseAfip = 240;  // the fake's clock runs 4 minutes ahead

class Wsaa : public FakeAfipTest {
protected:
    // The order matters. The private folders come before the context, and the context before the
    // base fixture, because ajustes() dereferences entorno. Registration is last, since it needs
    // the fake's authority and the services.
    void SetUp() override
    {
        app();
        nerbtest::carpetasPrivadas(QStringLiteral("wsaa"));
        entorno = std::make_unique<nerbtest::Entorno>();
        FakeAfipTest::SetUp();
        afip.setClockOffset(kDesfaseAfip);
        setEntornoAfip(&estado());
        // The clock adds avance to the real time, so tests pass hours without sleeping.
        wsaa().setReloj([this] { return QDateTime::currentDateTimeUtc().addSecs(avance); });
        registrar(true);
    }
    // The base goes first, while ajustes() still has an entorno to return. The second station
    // points at entorno's preferences, so it is freed before entorno.
    void TearDown() override
    {
        FakeAfipTest::TearDown();
        otro.reset();
        entorno.reset();
    }
    IPrefStore& ajustes() override { return entorno->preferencias; }

    EInvoiceServices& servicios() { return *entorno->servicios; }
    TDMwsaa& wsaa() { return servicios().DMwsaa(); }
    TEstadoNerb& estado() { return servicios().ConfiguracionNerb(); }
    TConfigNerb& store() { return servicios().configNerb(); }

    // A key and a certificate of the fake's AFIP authority for one environment.
    void registrar(bool homologacion, const QString& cuit = QStringLiteral("20123456786"))
    {
        QByteArray llave;
        // The authority creates the key together with the request, so the certificate issued below
        // belongs to this key.
        const QByteArray csr = afip.pki().crearSolicitud(QStringLiteral("/CN=quelvix/serialNumber=CUIT ") + cuit, &llave);
        ASSERT_FALSE(csr.isEmpty()) << afip.pki().ultimoError().toStdString();
        // The key is on disk just long enough to be imported; the file is removed right after.
        const QString archivo = nerbtest::carpetaTemporal(QStringLiteral("llave")) + QStringLiteral("/llave.pem");
        QFile f(archivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(llave);
        f.close();
        ASSERT_TRUE(servicios().DMCSR().cargarLlave(homologacion, {}, archivo)) << servicios().DMCSR().ultimoError().toStdString();
        QFile::remove(archivo);
        const QDateTime ahora = QDateTime::currentDateTimeUtc();
        // Valid from yesterday for a year, which leaves room for the fake's clock offset and for
        // the time the tests let pass.
        const QByteArray crt = afip.issueClientCertificate(csr, ahora.addDays(-1), ahora.addDays(365));
        ASSERT_FALSE(crt.isEmpty());
        // The suffix keeps the certificates of the two environments under separate names.
        ASSERT_TRUE(store().setDatos(QStringLiteral("_certificado") + TDMCSR::sufijo(homologacion), crt));
        // The state is refreshed after the store changes, as modo() also does.
        estado().ActualizarEstado();
    }

    // Time passes for both clocks, ours and AFIP's.
    void avanzar(qint64 segundos)
    {
        // Steps add up, but the fake takes a total offset. Two calls with 10 leave avance at 20
        // and the fake at 260 seconds.
        avance += segundos;
        afip.setClockOffset(kDesfaseAfip + avance);
    }

    void modo(bool produccion)
    {
        ASSERT_TRUE(store().setConfig(QStringLiteral("_modo"), produccion ? QStringLiteral("Producción") : QStringLiteral("Homologación")));
        estado().ActualizarEstado();
    }

    // Login requests that reached the fake, in journal order. Those it refused count too.
    QList<FakeAsiento> logins() const
    {
        QList<FakeAsiento> r;
        for (const FakeAsiento& a : afip.journal())
            if (a.operacion == QLatin1String("loginCms")) r << a;
        return r;
    }
    int consultasHora() const
    {
        int n = 0;
        for (const FakeAsiento& a : afip.journal()) n += a.operacion == QLatin1String("sntp");
        return n;
    }

    // Everything logged so far in this test, or an empty string if there is no log yet.
    static QString log()
    {
        QFile f(qx::getUserFolder() + QStringLiteral("wsaa.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Where the private key would be left after signing; tests check that it is gone.
    static QString llaveDeTrabajo() { return TDMCSR::libPath() + QStringLiteral("key.pem"); }

    // A second workstation: its own attachment and context on the same database.
    EInvoiceServices& otraEstacion()
    {
        otraBase = std::make_unique<qx::Database>();
        // Same database and preferences but separate objects, so whatever this station knows about
        // a ticket it read from the shared store.
        otraBase->SetDatabaseName(entorno->base.path());
        otraBase->SetParams(entorno->base.params());
        otraBase->Open();
        OpcionesEInvoice o;
        o.database = otraBase.get();
        o.preferencias = &entorno->preferencias;
        o.identificadorInstalacion = QString::fromLatin1(nerbtest::kSerialGeneral);
        otro = std::make_unique<EInvoiceServices>(o);
        setEntornoAfip(&estado());
        // Both stations share avance and so agree on the time.
        otro->DMwsaa().setReloj([this] { return QDateTime::currentDateTimeUtc().addSecs(avance); });
        return *otro;
    }

    std::unique_ptr<nerbtest::Entorno> entorno;
    std::unique_ptr<qx::Database> otraBase;
    // Declared after otraBase, to which it holds a pointer, because members are destroyed in
    // reverse order.
    std::unique_ptr<EInvoiceServices> otro;
    qint64 avance = 0;
};

TEST_F(Wsaa, FirstLoginSignsATraInAfipTimeAndCachesTheTicket)
{
    ASSERT_TRUE(wsaa().obtenerTRA()) << log().toStdString();
    const QList<FakeAsiento> l = logins();
    ASSERT_EQ(l.size(), 1);
    const FakeAsiento& a = l.first();
    EXPECT_FALSE(a.campos.contains(QStringLiteral("error"))) << a.campos.value(QStringLiteral("error")).toStdString();
    EXPECT_EQ(a.campos.value(QStringLiteral("service")), "wsfe");
    // The count starts at 0 in a new process; the second login below must send 1.
    EXPECT_EQ(a.campos.value(QStringLiteral("header/uniqueId")), "0");
    // The signed message has to travel as one unbroken line.
    EXPECT_FALSE(a.campos.value(QStringLiteral("in0")).contains(u'\n'));
    const QString g = a.campos.value(QStringLiteral("header/generationTime"));
    const QString e = a.campos.value(QStringLiteral("header/expirationTime"));
    EXPECT_TRUE(g.endsWith(QLatin1String("-03:00"))) << g.toStdString();
    const QDateTime gt = QDateTime::fromString(g, Qt::ISODate), et = QDateTime::fromString(e, Qt::ISODate);
    // Five minutes to each side of AFIP's time. If our clock says 12:00 the fake's says 12:04, and
    // the request runs from 11:59 to 12:09.
    EXPECT_EQ(gt.secsTo(et), 600);
    // Five minutes before AFIP's clock, not ours (four minutes behind).
    EXPECT_LE(qAbs(gt.secsTo(afip.ahora().addSecs(-300))), 3) << g.toStdString();

    const TTicketAfip t = wsaa().ticket();
    ASSERT_EQ(afip.tickets().size(), 1);
    EXPECT_EQ(t.token, afip.tickets().first().token);
    EXPECT_EQ(t.sign, afip.tickets().first().sign);
    EXPECT_LE(qAbs(wsaa().expiracion().msecsTo(afip.tickets().first().vence)), 1000);
    EXPECT_TRUE(store().getConfig(QStringLiteral("_tra_wsfe")).contains(t.token));
    EXPECT_EQ(store().getConfig(QStringLiteral("_tra_wsfe_modo")), "h");
    EXPECT_FALSE(QFile::exists(llaveDeTrabajo()));

    // Reused: here, and by another workstation that reads the cache row.
    ASSERT_TRUE(wsaa().obtenerTRA());
    EInvoiceServices& segunda = otraEstacion();
    ASSERT_TRUE(segunda.DMwsaa().obtenerTRA()) << log().toStdString();
    EXPECT_EQ(segunda.DMwsaa().ticket().token, t.token);
    // Three requests for a ticket and still one login, so the second station took it from the
    // stored row.
    EXPECT_EQ(logins().size(), 1);

    // The next TRA of this process counts up.
    wsaa().invalidarTicket();
    // The first ticket has not expired, so the fake would otherwise refuse a second login.
    afip.setRechazarLoginRepetido(false);
    ASSERT_TRUE(wsaa().obtenerTRA()) << log().toStdString();
    ASSERT_EQ(logins().size(), 2);
    EXPECT_EQ(logins().last().campos.value(QStringLiteral("header/uniqueId")), "1");
    EXPECT_NE(wsaa().ticket().token, t.token);
}

TEST_F(Wsaa, TheTicketIsRenewedNearItsExpiry)
{
    ASSERT_TRUE(wsaa().obtenerTRA());
    const QString primero = wsaa().ticket().token;
    const qint64 dura = QDateTime::currentDateTimeUtc().addSecs(kDesfaseAfip).secsTo(wsaa().expiracion());
    // The first case moves time forward until 3600 seconds are left, so the ticket must last
    // longer than that.
    ASSERT_GT(dura, 3600);
    struct Caso {
        const char* nombre;
        qint64 restan;          // seconds left by AFIP's clock
        bool yaAutenticado;     // WSAA refuses with alreadyAuthenticated
        int loginsNuevos;
        bool mismoTicket;
    } casos[] = {
        {"more than 10 minutes left", 3600, false, 0, true},
        {"renewal window, WSAA still holds it", 300, true, 1, true},
        {"under a minute", 30, false, 1, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Seconds left now by AFIP's clock. Advancing by the difference leaves exactly restan:
        // going from 3600 to 300 moves both clocks 3300 seconds.
        const qint64 aHora = QDateTime::currentDateTimeUtc().addSecs(kDesfaseAfip + avance).secsTo(wsaa().expiracion());
        avanzar(aHora - c.restan);
        wsaa().Reset();
        if (c.yaAutenticado) afip.script(QStringLiteral("loginCms"), FakeRespuesta::de(FakeRespuesta::Tipo::YaAutenticado));
        afip.setRechazarLoginRepetido(c.yaAutenticado);
        const int antes = logins().size();
        EXPECT_TRUE(wsaa().obtenerTRA()) << log().toStdString();
        EXPECT_EQ(logins().size() - antes, c.loginsNuevos);
        // In the renewal window a refusal is harmless, because the old ticket still has 300
        // seconds and remains in use. With 30 seconds left it must be replaced.
        EXPECT_EQ(wsaa().ticket().token == primero, c.mismoTicket);
    }
}

TEST_F(Wsaa, AlreadyAuthenticatedTakesTheTicketAnotherWorkstationStored)
{
    ASSERT_TRUE(wsaa().obtenerTRA());
    // Leaves 300 seconds, inside the renewal window, so a login is attempted and refused.
    avanzar(QDateTime::currentDateTimeUtc().addSecs(kDesfaseAfip).secsTo(wsaa().expiracion()) - 300);
    // Another workstation renewed meanwhile.
    const QString vence = wsaa().expiracion().addSecs(6 * 3600).toTimeZone(TDMwsaa::zonaAR()).toString("yyyy-MM-dd HH:mm:ss");
    // A stored field is its length in four digits followed by the text: "FIRMA-OTRA" becomes
    // "0010FIRMA-OTRA". The row holds expiry, signature and token, in that order.
    const auto campo = [](const QString& t) { return QStringLiteral("%1").arg(t.size(), 4, 10, QLatin1Char('0')) + t; };
    // Written straight to the store, so the object under test can learn of it only by reading the
    // row again.
    ASSERT_TRUE(store().setConfig(QStringLiteral("_tra_wsfe"), campo(vence) + campo("FIRMA-OTRA") + campo("TOKEN-OTRA")));
    afip.script(QStringLiteral("loginCms"), FakeRespuesta::de(FakeRespuesta::Tipo::YaAutenticado));
    ASSERT_TRUE(wsaa().obtenerTRA());
    EXPECT_EQ(wsaa().ticket().token, "TOKEN-OTRA");
    EXPECT_EQ(wsaa().ticket().sign, "FIRMA-OTRA");
    // A refusal that ends with a usable ticket is not a failure: it starts no pause and logs no
    // error.
    EXPECT_FALSE(wsaa().timeOff());
    EXPECT_FALSE(log().contains("Error en la ejecución de loginCms:"));
}

TEST_F(Wsaa, AnAnswerWithoutCredentialsStartsThePause)
{
    // The script covers one answer; the login after the pause gets a normal one.
    afip.script(QStringLiteral("loginCms"), FakeRespuesta::de(FakeRespuesta::Tipo::SinCredenciales));
    EXPECT_FALSE(wsaa().obtenerTRA());
    EXPECT_TRUE(log().contains("No se obtuvo ticket:<?xml")) << log().toStdString();
    EXPECT_TRUE(log().contains("loginTicketResponse"));
    EXPECT_TRUE(wsaa().timeOff());
    for (int i = 0; i < 3; ++i) {
        wsaa().setServicio(QStringLiteral("wsfe"));
        EXPECT_FALSE(wsaa().obtenerTRA());
        // The attempts come 0, 10 and 20 seconds into the pause, and the loop ends at 30. The 31
        // added below make 61, by which time logins are allowed again.
        avanzar(10);
    }
    // Attempts during the pause are turned away before they reach AFIP.
    EXPECT_EQ(logins().size(), 1);
    EXPECT_TRUE(log().contains("Tiempo fuera activo"));
    avanzar(31);
    wsaa().setServicio(QStringLiteral("wsfe"));
    EXPECT_TRUE(wsaa().obtenerTRA()) << log().toStdString();
    EXPECT_EQ(logins().size(), 2);
}

TEST_F(Wsaa, EachEnvironmentKeepsItsOwnTicket)
{
    // SetUp registered the testing environment; production needs its own key and certificate, here
    // for another CUIT.
    registrar(false, QStringLiteral("20987654320"));
    ASSERT_TRUE(wsaa().obtenerTRA());
    const QString homologacion = wsaa().ticket().token;
    modo(true);
    ASSERT_TRUE(wsaa().obtenerTRA()) << log().toStdString();
    const QString produccion = wsaa().ticket().token;
    EXPECT_NE(produccion, homologacion);
    EXPECT_EQ(logins().size(), 2);
    EXPECT_EQ(store().getConfig(QStringLiteral("_tra_wsfe_modo")), "p");
    // Switching sets the testing ticket aside under the name ending in "_h", while the main row
    // now holds production's.
    EXPECT_TRUE(store().getConfig(QStringLiteral("_tra_wsfe_h")).contains(homologacion));

    // Back to testing: its ticket again, without a login; a fresh process sees the same.
    modo(false);
    ASSERT_TRUE(wsaa().obtenerTRA());
    EXPECT_EQ(wsaa().ticket().token, homologacion);
    ASSERT_TRUE(otraEstacion().DMwsaa().obtenerTRA());
    EXPECT_EQ(otro->DMwsaa().ticket().token, homologacion);
    otro->configNerb().setConfig(QStringLiteral("_modo"), QStringLiteral("Producción"));
    otro->ConfiguracionNerb().ActualizarEstado();
    setEntornoAfip(&estado());
    ASSERT_TRUE(otro->DMwsaa().obtenerTRA());
    EXPECT_EQ(otro->DMwsaa().ticket().token, produccion);
    // Each environment logged in once; every later switch, on either station, was served from
    // stored tickets.
    EXPECT_EQ(logins().size(), 2);
}

TEST_F(Wsaa, TraTimesDoNotDependOnTheMachinesZone)
{
    // This zone is 14 hours ahead of UTC and 17 ahead of AFIP's, so local time slipping into the
    // request would be plainly visible.
    qputenv("TZ", "Pacific/Kiritimati");
    // The C library takes up a changed TZ when tzset runs.
    tzset();
    ASSERT_TRUE(wsaa().obtenerTRA()) << log().toStdString();
    const QString g = logins().value(0).campos.value(QStringLiteral("header/generationTime"));
    const QString esperado = afip.ahora().addSecs(-300).toTimeZone(TDMwsaa::zonaAR()).toString("yyyy-MM-dd'T'HH:mm");
    EXPECT_TRUE(g.startsWith(esperado)) << g.toStdString() << " " << esperado.toStdString();
    qunsetenv("TZ");
    tzset();
}

TEST_F(Wsaa, FailuresAreLoggedAndLeaveNoKeyFile)
{
    // A pass phrase that does not open the key: the signing fails.
    ASSERT_TRUE(servicios().DMCSR().almacenarClave(true, "otra clave"));
    EXPECT_FALSE(wsaa().obtenerTRA());
    EXPECT_TRUE(log().contains("No se puede firmar el pedido")) << log().toStdString();
    // The key file must be gone after a failed signing too, not just after a good one.
    EXPECT_FALSE(QFile::exists(llaveDeTrabajo()));
    EXPECT_TRUE(logins().isEmpty());

    // The time server silent, then answering garbage: no login and no pause.
    for (auto tipo : {FakeRespuesta::Tipo::Silencio, FakeRespuesta::Tipo::Basura}) {
        // Cleared so that the counts below belong to this kind of answer alone.
        afip.limpiarJournal();
        afip.script(QStringLiteral("sntp"), FakeRespuesta::de(tipo));
        // Scripted twice because the time is asked for twice before giving up, and each script
        // covers one answer.
        afip.script(QStringLiteral("sntp"), FakeRespuesta::de(tipo));
        EXPECT_FALSE(wsaa().obtenerTRA());
        EXPECT_EQ(consultasHora(), 2);
        EXPECT_TRUE(logins().isEmpty());
        // The pause protects the login service, which was not reached here.
        EXPECT_FALSE(wsaa().timeOff());
    }
    EXPECT_TRUE(log().contains("No se puede obtener la hora de AFIP:el servidor de hora 127.0.0.1 no responde")) << log().toStdString();
    EXPECT_TRUE(log().contains("No se puede obtener la hora de AFIP:respuesta inválida del servidor de hora"));

    // WSAA refusing the call: logged, the pause starts.
    afip.script(QStringLiteral("loginCms"), FakeRespuesta::de(FakeRespuesta::Tipo::CertificadoVencido));
    // Stores a matching key and certificate again; with the pass phrase changed above, signing
    // would fail before the login.
    registrar(true);
    EXPECT_FALSE(wsaa().obtenerTRA());
    EXPECT_TRUE(log().contains("Error en la ejecución de loginCms:")) << log().toStdString();
    EXPECT_TRUE(log().contains("Certificado expirado"));
    EXPECT_TRUE(wsaa().timeOff());
    EXPECT_FALSE(QFile::exists(llaveDeTrabajo()));
    EXPECT_FALSE(log().contains("PRIVATE KEY"));
}

TEST_F(Wsaa, AnEmptyTimeServerSettingUsesTheSystemClock)
{
    // Without a time server the request carries the system's time, so the fake must agree with it
    // instead of running 4 minutes ahead.
    afip.setClockOffset(0);
    ajustes().Save(QStringLiteral("Nerb/Servicios"), QStringLiteral("NTP"), QString());
    ASSERT_TRUE(wsaa().obtenerTRA()) << log().toStdString();
    EXPECT_EQ(consultasHora(), 0);
    // The fixture's check wants every host setting on the loopback.
    afip.apuntarAjustes(ajustes());
}

TEST(HoraAfip, ExpirationTimesInTheirForms)
{
    // The same instant is 21:22 on the previous day at -03:00, so a lost offset would change the
    // date as well. Texts without an offset are read as -03:00, and an impossible month, a plain
    // word or an empty text gives an invalid time.
    const QDateTime utc(QDate(2026, 1, 6), QTime(0, 22, 0), QTimeZone::utc());
    struct Caso {
        const char* texto;
        QDateTime esperado;
    } casos[] = {
        {"2026-01-05T21:22:00.396-03:00", utc.addMSecs(396)},
        {"2026-01-05T21:22:00-03:00", utc},
        {"2026-01-06T00:22:00Z", utc},
        {"2026-01-06T00:22:00.5+00:00", utc.addMSecs(500)},
        {"2026-01-05T21:22:00", utc},
        {"2026-01-05 21:22:00", utc},
        {"2026-01-05T21:22:00-0300", utc},
        {"2026-13-05T21:22:00-03:00", QDateTime()},
        {"mañana", QDateTime()},
        {"", QDateTime()},
    };
    for (const Caso& c : casos) EXPECT_EQ(TDMwsaa::leerHoraAfip(QString::fromUtf8(c.texto)), c.esperado) << c.texto;
}

}  // namespace
