/*
 * Obtains and keeps the access ticket that AFIP's WSAA issues for one service in one environment.
 * obtenerTRA drives it: a ticket in memory or in the configuration store is used while it lasts;
 * otherwise login measures the clock offset, has a request signed by OpenSSL, sends it and passes
 * the answer to extraerTicket, which also stores the ticket. A failed call to WSAA, or an answer
 * without a usable ticket, starts a pause during which no login is tried. The ticket, its expiry,
 * the offset and the pause are guarded by FMutex, which the private steps expect to be held
 * already.
 */
#include "billing/einvoicekit/UWsaa.h"

#include "billing/einvoicekit/UAjustesAfip.h"
#include "billing/einvoicekit/UArchivosNerb.h"
#include "billing/einvoicekit/UCSR.h"
#include "billing/einvoicekit/UConfigNerb.h"
#include "billing/einvoicekit/UEstadoNerb.h"
#include "billing/einvoicekit/UOpenSSL.h"
#include "billing/einvoicekit/UProcesos.h"
#include "billing/einvoicekit/wsaaapi.h"
#include "framework/core/IPrefStore.h"
#include "platform/core/Exceptions.h"
#include "platform/net/SntpClient.h"

#include <QMutexLocker>
#include <QRegularExpression>

#include <openssl/crypto.h>

#include <cstring>

namespace {

// Used both to write and to read the expiry in a cache record. It carries no offset, so both sides
// must agree on AR time; a changed format makes stored tickets unreadable, and they then count as
// missing.
const QString kFormatoCache = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString mensaje(const std::exception& e)
{
    if (const auto* q = dynamic_cast<const qx::Exception*>(&e)) return q->Message();
    if (const auto* s = dynamic_cast<const qx::SoapError*>(&e)) return s->message();
    return QString::fromLocal8Bit(e.what());
}

void limpiar(QByteArray& datos)
{
    // OPENSSL_cleanse is not optimised away as a plain memset before a release may be. data()
    // detaches a shared array, so the secret is wiped only if this array is the buffer's sole
    // owner.
    if (!datos.isEmpty()) OPENSSL_cleanse(datos.data(), size_t(datos.size()));
    datos.clear();
}

// "abc" becomes "0003abc". A text over 9999 characters would get a five-digit length that
// leerCampo misreads, so almacenarTicket refuses such fields beforehand.
QString conLargo(const QString& texto) { return QStringLiteral("%1").arg(texto.size(), 4, 10, QLatin1Char('0')) + texto; }

// The next field of a cache record: its length in 4 digits, then the text.
bool leerCampo(const QString& registro, qsizetype& pos, QString& campo)
{
    const qsizetype fin = pos + 4;
    if (fin > registro.size()) return false;
    // toInt alone would also accept signs and blanks, such as "+012", so the four characters must
    // be digits first.
    for (qsizetype i = pos; i < fin; ++i)
        if (!registro[i].isDigit()) return false;
    bool ok = false;
    const int largo = registro.mid(pos, 4).toInt(&ok);
    if (!ok || largo < 0 || fin + largo > registro.size()) return false;
    campo = registro.mid(fin, largo);
    // pos moves only on success. In "0003abc0002xy" read from 0, fin is 4, campo gets "abc" and
    // pos becomes 7, where the next length starts.
    pos = fin + largo;
    return true;
}

struct RegistroTicket {
    TTicketAfip ticket;
    QDateTime vence;  // UTC
};

std::optional<RegistroTicket> leerRegistro(const QString& registro)
{
    qsizetype pos = 0;
    QString vence, sign, token;
    // The order expiry, sign, token is the one almacenarTicket writes; changing one side alone
    // would swap the fields without any error.
    if (!leerCampo(registro, pos, vence) || !leerCampo(registro, pos, sign) || !leerCampo(registro, pos, token)) return std::nullopt;
    QDateTime t = QDateTime::fromString(vence, kFormatoCache);
    if (!t.isValid() || token.isEmpty() || sign.isEmpty()) return std::nullopt;
    // The text was parsed without a zone; setTimeZone keeps the clock reading and only declares it
    // AR time, so 12:00:00 becomes 15:00:00 UTC.
    t.setTimeZone(TDMwsaa::zonaAR());
    return RegistroTicket{{token, sign}, t.toUTC()};
}

// Plain text search, not XML parsing: returns what lies between the first desde at or after inicio
// and the next hasta, or an empty string when either is missing.
QString entre(const QString& texto, const QString& desde, const QString& hasta, qsizetype inicio = 0)
{
    const qsizetype a = texto.indexOf(desde, inicio);
    if (a < 0) return {};
    const qsizetype b = texto.indexOf(hasta, a + desde.size());
    if (b < 0) return {};
    return texto.mid(a + desde.size(), b - a - desde.size());
}

QString codigoModo(bool produccion) { return produccion ? QStringLiteral("p") : QStringLiteral("h"); }

QString modoDeFila(TConfigNerb& store, const QString& fila)
{
    // Reads which environment the service's main row belongs to. A missing or unknown value gives
    // an empty string, which the readers take as the main row being good for either environment.
    const auto datos = store.datos(fila + QStringLiteral("_modo"));
    const QString m = datos ? TextoConfigNerb(*datos).trimmed() : QString();
    return m == QLatin1String("h") || m == QLatin1String("p") ? m : QString();
}

// Deletes the work folder's key file when the signing ends, whichever way.
struct BorrarLlave {
    ~BorrarLlave() { TDMCSR::removeKeyFile(); }
};

}  // namespace

TDMwsaa::TDMwsaa(TConfigNerb& store, TDMCSR& csr, TEjecutorOpenSSL& openssl, TEstadoNerb& estado, IPrefStore* preferencias)
    : FStore(store), FCSR(csr), FOpenSSL(openssl), FEstado(estado), FPreferencias(preferencias)
{
}

TDMwsaa::~TDMwsaa() = default;

void TDMwsaa::LogEvent(const QString& texto) { LogEventWsaa(texto); }

void TDMwsaa::setReloj(std::function<QDateTime()> reloj)
{
    QMutexLocker lock(&FMutex);
    FReloj = std::move(reloj);
}

// Reads FReloj without locking, so the caller must hold FMutex. The result is in UTC whichever
// clock is used.
QDateTime TDMwsaa::ahora() const { return FReloj ? FReloj().toUTC() : QDateTime::currentDateTimeUtc(); }

QDateTime TDMwsaa::ahoraAfip()
{
    QMutexLocker lock(&FMutex);
    return ahora().addMSecs(FAFIPDelta.value_or(0));
}

// Both ends of the pause use the uncorrected clock, so a newly measured AFIP offset neither
// lengthens nor shortens it.
bool TDMwsaa::enPausa() const { return FTimeOffHasta.isValid() && ahora() < FTimeOffHasta; }

void TDMwsaa::setTimeOff() { FTimeOffHasta = ahora().addSecs(kPausaSegundos); }

bool TDMwsaa::vigente(qint64 margenSegundos) const
{
    // Compares the expiry with AFIP's time plus the margin. With the clock at 12:00:00, an offset
    // of 60000 ms and a margin of 600 s, the ticket must expire after 12:11:00. An offset not yet
    // measured counts as 0.
    return !FTicket.token.isEmpty() && FTicketExpiration.isValid()
        && FTicketExpiration > ahora().addMSecs(FAFIPDelta.value_or(0)).addSecs(margenSegundos);
}

void TDMwsaa::limpiarTicket()
{
    FTicket = {};
    FTicketExpiration = QDateTime();
}

bool TDMwsaa::getTVal()
{
    QMutexLocker lock(&FMutex);
    return vigente(kMinimoSegundos);
}

void TDMwsaa::setServicio(const QString& servicio)
{
    QMutexLocker lock(&FMutex);
    // Setting the same name again changes nothing and keeps the ticket and the pause. A new name
    // drops everything tied to the old service, and clearing FCargado makes the next obtenerTRA
    // read the new service's row.
    if (servicio == FServicio) return;
    FServicio = servicio;
    FCargado.reset();
    limpiarTicket();
    FTimeOffHasta = QDateTime();
    FAFIPDelta.reset();
}

QString TDMwsaa::servicio()
{
    QMutexLocker lock(&FMutex);
    return FServicio;
}

void TDMwsaa::Reset()
{
    // Ends the pause and forgets the clock offset, so the next obtenerTRA may log in at once. The
    // ticket stays.
    QMutexLocker lock(&FMutex);
    FTimeOffHasta = QDateTime();
    FAFIPDelta.reset();
}

TTicketAfip TDMwsaa::ticket()
{
    QMutexLocker lock(&FMutex);
    // Copied under the lock, so token and sign belong together. The expiry is not checked here,
    // and both are empty when there is no ticket.
    return FTicket;
}

QString TDMwsaa::ultimoError()
{
    QMutexLocker lock(&FMutex);
    return FUltimoError;
}

bool TDMwsaa::timeOff()
{
    QMutexLocker lock(&FMutex);
    return enPausa();
}

QDateTime TDMwsaa::expiracion()
{
    QMutexLocker lock(&FMutex);
    return FTicket.token.isEmpty() ? QDateTime() : FTicketExpiration;
}

QDateTime TDMwsaa::leerHoraAfip(const QString& texto)
{
    static const QRegularExpression forma(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})[T ](\\d{2}):(\\d{2}):(\\d{2})(?:[.,](\\d+))?(Z|[+-]\\d{2}(?::?\\d{2})?)?$"));
    const QRegularExpressionMatch m = forma.match(texto.trimmed());
    if (!m.hasMatch()) return {};
    const QDate fecha(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The fraction is padded or cut to three digits: "5" becomes "500", that is 500 ms, and
    // "1234567" becomes "123".
    const int ms = m.captured(7).isEmpty() ? 0 : (m.captured(7) + QStringLiteral("00")).left(3).toInt();
    const QTime hora(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!fecha.isValid() || !hora.isValid()) return {};
    const QString zona = m.captured(8);
    int desfase = -3 * 3600;  // without an offset: AR time
    if (zona == QLatin1String("Z")) {
        desfase = 0;
    } else if (!zona.isEmpty()) {
        // "-03:00", "-0300" and "-03" all give 3 hours and 0 minutes, hence -10800 seconds,
        // because an absent minutes part converts to 0.
        const QString digitos = zona.mid(1).remove(u':');
        const int horas = digitos.left(2).toInt(), minutos = digitos.mid(2, 2).toInt();
        if (horas > 14 || minutos > 59) return {};
        desfase = (zona[0] == u'-' ? -1 : 1) * (horas * 3600 + minutos * 60);
    }
    return QDateTime(fecha, hora, QTimeZone(desfase)).toUTC();
}

QString TDMwsaa::textoTRA(qint64 uniqueId, const QDateTime& t, const QString& servicio)
{
    // The offset is appended as fixed text, so zonaAR has to be UTC-3 for the written time to name
    // the right moment.
    const auto hora = [](const QDateTime& d) {
        return d.toTimeZone(zonaAR()).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QStringLiteral("-03:00");
    };
    // The request is valid from 300 seconds before t to 300 after: for 12:00:00 AR time, from
    // 11:55:00 to 12:05:00. Escaping keeps a service name with & or a bracket from breaking the
    // XML.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><loginTicketRequest version=\"1.0\"><header>"
                          "<uniqueId>%1</uniqueId><generationTime>%2</generationTime><expirationTime>%3</expirationTime>"
                          "</header><service>%4</service></loginTicketRequest>")
        .arg(QString::number(uniqueId), hora(t.addSecs(-300)), hora(t.addSecs(300)), servicio.toHtmlEscaped());
}

bool TDMwsaa::obtenerTRA() { return obtenerTRA(FStore); }

bool TDMwsaa::obtenerTRA(TConfigNerb& store)
{
    QMutexLocker lock(&FMutex);
    try {
        const bool produccion = FEstado.getEnProd();
        // An empty FCargado differs from both true and false, so the first call reads the store.
        // Later calls read it here only when the environment has changed.
        if (FCargado != produccion || FTicketProduccion != produccion) recuperarTicket(store, produccion);
        // Renewal starts once the ticket fails the kRenovarSegundos margin. If that brings
        // nothing, the old ticket is still used below as long as it meets kMinimoSegundos.
        if (vigente(kRenovarSegundos)) return true;
        bool logrado = false;
        if (enPausa()) LogEvent(QStringLiteral("Tiempo fuera activo"));
        else if (FEstado.getConfigurado()) logrado = login(store, produccion);
        if (logrado) return true;
        if (vigente(kMinimoSegundos)) {
            LogEvent(QStringLiteral("Se usa el ticket vigente hasta %1")
                         .arg(FTicketExpiration.toTimeZone(zonaAR()).toString(kFormatoCache)));
            return true;
        }
        return false;
    } catch (const std::exception& e) {
        // No std::exception gets out to the caller; its text stays in FUltimoError, and the result
        // then depends only on whether the ticket in memory still lasts.
        FUltimoError = mensaje(e);
        LogEvent(QStringLiteral("No se pudo obtener el ticket de acceso: ") + FUltimoError);
    } catch (...) {
        FUltimoError = QStringLiteral("error inesperado");
        LogEvent(QStringLiteral("No se pudo obtener el ticket de acceso: error inesperado"));
    }
    return vigente(kMinimoSegundos);
}

bool TDMwsaa::login(TConfigNerb& store, bool produccion)
{
    std::unique_ptr<LoginCMS> cliente = GetLoginCMS();
    if (!cliente) {
        FUltimoError = QStringLiteral("No se puede obtener LoginCMS");
        LogEvent(FUltimoError);
        return false;
    }
    // Measured before every login: the TRA's times must be AFIP's.
    if (!obtenerHoraAFIP()) {
        LogEvent(QStringLiteral("No se puede obtener la hora de AFIP:") + FUltimoError);
        return false;
    }
    const QString firmado = generarTRA(store, produccion);
    // Failures up to this point return without a pause, so the next call may try again at once.
    // From loginCms on, a failure calls setTimeOff.
    if (firmado.isEmpty()) return false;
    QString respuesta;
    try {
        respuesta = cliente->loginCms(firmado);
    } catch (const std::exception& e) {
        FUltimoError = mensaje(e);
        const auto* soap = dynamic_cast<const qx::SoapError*>(&e);
        if (soap && soap->faultCode().contains(QLatin1String("alreadyAuthenticated"))) {
            // Another workstation or process may hold the ticket WSAA speaks of.
            recuperarTicket(store, produccion);
            // The recovered ticket counts as a successful login only with the full renewal margin;
            // a shorter one still leads to the pause, and obtenerTRA may fall back on it.
            if (vigente(kRenovarSegundos)) return true;
        }
        LogEvent(QStringLiteral("Error en la ejecución de loginCms:") + FUltimoError);
        // Only a ticket too near its end is dropped, since obtenerTRA checks after a failed login
        // whether the old one can still be used.
        if (!vigente(kMinimoSegundos)) limpiarTicket();
        setTimeOff();
        return false;
    }
    return extraerTicket(store, produccion, respuesta);
}

bool TDMwsaa::obtenerHoraAFIP()
{
    QString ntp;
    const bool hay = FPreferencias && FPreferencias->Load(QStringLiteral("Nerb/Servicios"), QStringLiteral("NTP"), ntp);
    // A preference present but blank means no time query at all, unlike a missing one, for which
    // TAjustesAfip::leer supplies the value.
    if (hay && ntp.trimmed().isEmpty()) {
        FAFIPDelta = 0;  // no time server: the system clock is AFIP's
        return true;
    }
    ntp = TAjustesAfip::leer(FPreferencias).NTP;
    QString host = ntp;
    quint16 puerto = 123;
    const qsizetype dos = ntp.lastIndexOf(u':');
    // A port is split off only when there is exactly one colon, not in first place: "host:1123"
    // gives port 1123, while an IPv6 address such as ::1 stays whole and uses 123.
    if (dos > 0 && ntp.count(u':') == 1) {
        bool ok = false;
        const uint p = ntp.mid(dos + 1).toUInt(&ok);
        if (!ok || p == 0 || p > 65535) {
            FUltimoError = QStringLiteral("el puerto del servidor de hora «%1» no es válido").arg(ntp);
            return false;
        }
        host = ntp.left(dos);
        puerto = quint16(p);
    }
    // The query gets ahora as its clock, so the offset is measured against the same clock it is
    // later added to, even when FReloj replaces the system's.
    const qx::SntpResult r = qx::sntpQuery(host, puerto, 3000, 1, [this] { return ahora().toMSecsSinceEpoch(); });
    if (!r.ok) {
        FUltimoError = r.error;
        return false;
    }
    FAFIPDelta = r.offsetMs;
    // A large difference is only logged, since the offset already corrects it. The division drops
    // the fraction, so 90500 ms is reported as 90 seconds.
    if (qAbs(r.offsetMs) > kDesfaseAvisoMs)
        LogEvent(QStringLiteral("La hora del equipo difiere de la de AFIP en %1 segundos").arg(r.offsetMs / 1000));
    return true;
}

QString TDMwsaa::generarTRA(TConfigNerb& store, bool produccion)
{
    // FUID grows with each request built, signed or not, so this object does not repeat a uniqueId
    // from one attempt to the next. The time is the clock corrected to AFIP's.
    const QString pedido = textoTRA(FUID++, ahora().addMSecs(FAFIPDelta.value_or(0)), FServicio);
    QString firmado;
    if (!firmarPedido(store, produccion, pedido, firmado)) return {};
    return firmado;
}

bool TDMwsaa::firmarPedido(TConfigNerb& store, bool produccion, const QString& pedido, QString& firmado)
{
    firmado.clear();
    const auto falla = [this](const QString& causa) {
        FUltimoError = causa;
        LogEvent(QStringLiteral("No se puede firmar el pedido: ") + causa);
        return false;
    };
    const QString carpeta = TDMCSR::libPath();
    const QString tra = carpeta + QStringLiteral("tra.xml");
    const QString llave = carpeta + QStringLiteral("key.pem");
    const QString certificado = carpeta + QStringLiteral("certificado.crt");
    if (!EscribirArchivoPrivado(tra, pedido.toUtf8())) return falla(QStringLiteral("no se puede escribir en la carpeta de trabajo."));

    // sufijo is told whether this is testing, the opposite of produccion. Key, certificate and
    // password must share this suffix, or the signature would mix the two environments.
    const QString sufijo = TDMCSR::sufijo(!produccion);
    // The key file has one fixed name in the work folder, so the mutex must be taken before it is
    // written and kept until it is deleted.
    QMutexLocker lock(&TEjecutorOpenSSL::mutexArchivoClave());
    // Declared after the lock and therefore destroyed before it: the key file is gone by the time
    // another thread can take the mutex. It acts on every return below, including those before the
    // key is written.
    BorrarLlave borrar;
    const auto pem = store.datos(QStringLiteral("_key.pem") + sufijo);
    if (!pem || pem->isEmpty()) return falla(QStringLiteral("no hay una llave registrada."));
    if (!EscribirArchivoPrivado(llave, *pem)) return falla(QStringLiteral("no se puede escribir en la carpeta de trabajo."));
    const auto crt = store.datos(QStringLiteral("_certificado") + sufijo);
    if (!crt || crt->isEmpty()) return falla(QStringLiteral("no hay un certificado registrado."));
    if (!EscribirArchivoPrivado(certificado, *crt)) return falla(QStringLiteral("no se puede escribir en la carpeta de trabajo."));
    QByteArray clave;
    if (!FCSR.descifrarClave(store.getConfig(QStringLiteral("_clave") + sufijo), clave))
        return falla(QStringLiteral("no se puede leer la clave de la llave."));

    // With -passin stdin the tool reads the password from the first line of its input, so it never
    // shows in the arguments. -nodetach embeds the request in the signed message instead of
    // leaving it out.
    const ResultadoOpenSSL r = FOpenSSL.ejecutar(
        {QStringLiteral("cms"), QStringLiteral("-sign"), QStringLiteral("-in"), tra, QStringLiteral("-signer"), certificado,
         QStringLiteral("-inkey"), llave, QStringLiteral("-passin"), QStringLiteral("stdin"), QStringLiteral("-nodetach")},
        {procPipe::ppOut, procPipe::ppErr}, [&clave](TProcesoExterno& p) {
            // The array is created one byte longer and full of line breaks, and the copy
            // overwrites all but the last: "abc" becomes "abc" plus a line break.
            QByteArray linea(clave.size() + 1, '\n');
            std::memcpy(linea.data(), clave.constData(), size_t(clave.size()));
            const bool escrito = p.inputWrite(linea);
            limpiar(linea);
            return escrito;
        });
    // Wiped before the result is examined, so none of the returns below leaves the password in
    // this buffer.
    limpiar(clave);
    if (!r.exito()) {
        if (!r.mensajeError.isEmpty()) return falla(r.mensajeError);
        // Keeps at most the first three lines of the tool's error text and joins them into a
        // single line for the log.
        const QString texto = QString::fromLocal8Bit(r.error).trimmed().section(QLatin1Char('\n'), 0, 2).replace(u'\n', u' ');
        return falla(QStringLiteral("OpenSSL terminó con código %1%2")
                         .arg(r.codigoSalida)
                         .arg(texto.isEmpty() ? QString() : QStringLiteral(": ") + texto));
    }
    // The Base64 body of the S/MIME message, after its headers.
    const qsizetype lf = r.salida.indexOf("\n\n"), crlf = r.salida.indexOf("\r\n\r\n");
    qsizetype cuerpo = -1;
    // The headers end at the first blank line, written with either kind of line ending; the
    // earlier match wins, and 2 or 4 characters are skipped to reach the body.
    if (lf >= 0 && (crlf < 0 || lf < crlf)) cuerpo = lf + 2;
    else if (crlf >= 0) cuerpo = crlf + 4;
    if (cuerpo >= 0) {
        // The body comes wrapped in lines; dropping the white space leaves the one unbroken Base64
        // string that is passed to loginCms.
        for (char c : r.salida.mid(cuerpo))
            if (c != '\n' && c != '\r' && c != ' ' && c != '\t') firmado += QLatin1Char(c);
    }
    if (firmado.isEmpty()) return falla(QStringLiteral("OpenSSL no escribió el pedido firmado."));
    return true;
}

bool TDMwsaa::extraerTicket(TConfigNerb& store, bool produccion, const QString& respuesta)
{
    const qsizetype credenciales = respuesta.indexOf(QLatin1String("<credentials>"));
    if (credenciales < 0) {
        FUltimoError = QStringLiteral("WSAA no entregó credenciales.");
        LogEvent(QStringLiteral("No se obtuvo ticket:") + respuesta);
        if (!vigente(kMinimoSegundos)) limpiarTicket();
        setTimeOff();
        return false;
    }
    const QString token = entre(respuesta, QStringLiteral("<token>"), QStringLiteral("</token>"), credenciales).trimmed();
    const QString sign = entre(respuesta, QStringLiteral("<sign>"), QStringLiteral("</sign>"), credenciales).trimmed();
    // Searched from the start of the answer, not from the credentials, because WSAA puts the
    // expiry in the header that precedes them.
    const QDateTime vence = leerHoraAfip(entre(respuesta, QStringLiteral("<expirationTime>"), QStringLiteral("</expirationTime>")));
    if (token.isEmpty() || sign.isEmpty() || !vence.isValid()) {
        FUltimoError = QStringLiteral("WSAA entregó un ticket incompleto.");
        // The answer is left out of this message, since it may contain a token or a signature.
        LogEvent(QStringLiteral("No se obtuvo ticket: el ticket no tiene token, firma o vencimiento legibles"));
        if (!vigente(kMinimoSegundos)) limpiarTicket();
        setTimeOff();
        return false;
    }
    FTicket = {token, sign};
    FTicketExpiration = vence;
    FTicketProduccion = produccion;
    // Marks this environment as loaded, so the next obtenerTRA uses the ticket in memory without
    // reading the store.
    FCargado = produccion;
    FUltimoError.clear();
    // Storing is not a condition of success: if it fails, the ticket still serves this object from
    // memory.
    almacenarTicket(store, produccion);
    return true;
}

void TDMwsaa::almacenarTicket(TConfigNerb& store, bool produccion)
{
    const QString fila = QStringLiteral("_tra_") + FServicio;
    const QString modo = codigoModo(produccion);
    // A cache record gives each length only four digits. A longer ticket is not stored but remains
    // usable in memory.
    if (FTicket.token.size() > 9999 || FTicket.sign.size() > 9999) {
        LogEvent(QStringLiteral("almacenarTicket: el ticket es demasiado largo para guardarlo"));
        return;
    }
    const QString registro = conLargo(FTicketExpiration.toTimeZone(zonaAR()).toString(kFormatoCache)) + conLargo(FTicket.sign)
        + conLargo(FTicket.token);
    try {
        // Makes sure both rows exist before they are filled, as setDatosVarios reports missing
        // rows by returning false.
        store.insertar(fila, std::nullopt);
        store.insertar(fila + QStringLiteral("_modo"), std::nullopt);
        QList<QPair<QString, QByteArray>> valores;
        const QString otro = modoDeFila(store, fila);
        if (!otro.isEmpty() && otro != modo) {
            // The other environment's ticket waits in its own row.
            const auto actual = store.datos(fila);
            if (actual && !actual->isEmpty()) {
                // If the main row holds a testing ticket and a production one arrives, the old
                // record moves to the row ending in "_h". Move, new ticket and new marker go in
                // the same setDatosVarios call.
                store.insertar(fila + u'_' + otro, std::nullopt);
                valores.append({fila + u'_' + otro, *actual});
            }
        }
        valores.append({fila, registro.toLatin1()});
        valores.append({fila + QStringLiteral("_modo"), modo.toLatin1()});
        if (!store.setDatosVarios(valores)) LogEvent(QStringLiteral("almacenarTicket: faltan las filas del ticket en la configuración"));
    } catch (const std::exception& e) {
        // Most likely another workstation stored its ticket at the same moment: take it when
        // it lasts longer than ours.
        LogEvent(QStringLiteral("almacenarTicket:") + mensaje(e));
        recuperarTicket(store, produccion);
    }
}

bool TDMwsaa::recuperarTicket(TConfigNerb& store, bool produccion)
{
    // Set before reading, so an empty row or a database error also counts as loaded and obtenerTRA
    // does not repeat the read at each call.
    FCargado = produccion;
    if (FTicketProduccion != produccion) {
        limpiarTicket();
        FTicketProduccion = produccion;
    }
    try {
        const QString fila = QStringLiteral("_tra_") + FServicio;
        const QString modo = modoDeFila(store, fila);
        // The main row is read when its marker is empty or matches. With the marker at "h" and
        // production wanted, the row ending in "_p" is read instead.
        const QString nombre = modo.isEmpty() || modo == codigoModo(produccion) ? fila : fila + u'_' + codigoModo(produccion);
        const auto datos = store.datos(nombre);
        if (datos && !datos->isEmpty()) {
            const auto r = leerRegistro(TextoConfigNerb(*datos));
            // Replaces the ticket in memory only with one that expires later, so reading an
            // outdated row cannot shorten what is already held.
            if (r && (FTicket.token.isEmpty() || !FTicketExpiration.isValid() || r->vence > FTicketExpiration)) {
                FTicket = r->ticket;
                FTicketExpiration = r->vence;
            }
        }
    } catch (const std::exception& e) {
        LogEvent(QStringLiteral("recuperarTicket:") + mensaje(e));
    }
    return vigente(kMinimoSegundos);
}

void TDMwsaa::invalidarTicket() { invalidarTicket(FStore); }

void TDMwsaa::invalidarTicket(TConfigNerb& store)
{
    QMutexLocker lock(&FMutex);
    // Token and environment are copied before clearing, because both are needed to find and
    // compare the stored row. FCargado is left as it is, so with the environment unchanged the
    // next obtenerTRA goes on to log in rather than read the row back.
    const QString token = FTicket.token;
    const bool produccion = FTicketProduccion;
    limpiarTicket();
    if (token.isEmpty()) return;
    try {
        const QString fila = QStringLiteral("_tra_") + FServicio;
        const QString modo = modoDeFila(store, fila);
        const QString nombre = modo.isEmpty() || modo == codigoModo(produccion) ? fila : fila + u'_' + codigoModo(produccion);
        const auto datos = store.datos(nombre);
        const auto r = datos ? leerRegistro(TextoConfigNerb(*datos)) : std::nullopt;
        // The row is emptied only if it still holds the rejected token; another workstation may
        // have stored a newer ticket there meanwhile.
        if (r && r->ticket.token == token) store.borrarDatos(nombre);
    } catch (const std::exception& e) {
        LogEvent(QStringLiteral("invalidarTicket:") + mensaje(e));
    }
}
