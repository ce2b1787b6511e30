/*
 * Runs the fake services on a thread of their own and lets a test steer them from outside. The
 * test's side and the services share one Estado, which holds the certificates, ports, scripts,
 * journal and tickets. start makes the certificates, starts the thread and has the services
 * listen, and the host names and settings are useful only after that. Whatever touches the
 * listeners is sent to the thread with a call that blocks until it is done, so these methods must
 * not be called from that thread. Scripts, journal and tickets are reached under a mutex instead.
 */
#include "billing/fakeafip/FakeAfip.h"

#include "billing/fakeafip/FakeAfipServicios.h"
#include "framework/core/IPrefStore.h"

#include <QFile>
#include <QMutexLocker>
#include <QSslCertificate>
#include <QSslKey>

namespace qx::fakeafip {

namespace {

// A file that cannot be opened gives the same empty array as an empty one; start then notices it
// as a null key.
QByteArray leer(const QString& ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

QString nombreServicio(FakeServicio s)
{
    switch (s) {
    case FakeServicio::Wsaa: return QStringLiteral("WSAA");
    case FakeServicio::Wsfe: return QStringLiteral("WSFEv1");
    case FakeServicio::Ntp: return QStringLiteral("SNTP");
    }
    return {};
}

FakeAfip::FakeAfip() : d(std::make_unique<Estado>()) {}

// The order matters. The services are deleted on the thread they live on while its event loop
// still runs, then the loop is ended and waited for, and only afterwards does Estado go, since
// destroying a running QThread aborts the program. After a start that failed early, quit and wait
// simply return.
FakeAfip::~FakeAfip()
{
    if (d->servicios) {
        Servicios* s = d->servicios;
        QMetaObject::invokeMethod(s, [s] { delete s; }, Qt::BlockingQueuedConnection);
        d->servicios = nullptr;
    }
    d->hilo.quit();
    d->hilo.wait();
}

bool FakeAfip::start()
{
    // The folder is removed along with this object, so it has to last as long as the fake:
    // setTlsMode reads certificates from it again later.
    d->carpeta = std::make_unique<QTemporaryDir>();
    if (!d->carpeta->isValid()) {
        d->ultimoError = QStringLiteral("No se pudo crear la carpeta temporal del AFIP de prueba");
        return false;
    }
    if (!d->pki.crear(d->carpeta->path())) {
        d->ultimoError = d->pki.ultimoError();
        return false;
    }
    QSslConfiguration tls;
    {
        // Built here so that a bad file is reported to the caller.
        const QList<QSslCertificate> cert = QSslCertificate::fromPath(d->pki.servidorCert());
        const QSslKey key(leer(d->pki.servidorKey()), QSsl::Rsa);
        if (cert.isEmpty() || key.isNull()) {
            d->ultimoError = QStringLiteral("El certificado del servidor de prueba no se pudo leer");
            return false;
        }
        tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(cert.first());
        tls.setPrivateKey(key);
        // On the server side this means that a client is not asked for a certificate of its own.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    }
    d->hilo.setObjectName(QStringLiteral("FakeAfip"));
    d->hilo.start();
    d->servicios = new Servicios(*d);
    // The object changes thread before iniciar runs, so that what iniciar creates belongs to the
    // services' thread.
    d->servicios->moveToThread(&d->hilo);
    bool ok = false;
    Servicios* s = d->servicios;
    // Taking ok by reference works because this call waits for the lambda to finish. When it gives
    // false the services stay allocated and the destructor removes them.
    QMetaObject::invokeMethod(s, [s, tls, &ok] { ok = s->iniciar(tls); }, Qt::BlockingQueuedConnection);
    if (!ok) d->ultimoError = QStringLiteral("El AFIP de prueba no pudo escuchar en 127.0.0.1");
    return ok;
}

const QString& FakeAfip::ultimoError() const { return d->ultimoError; }

// The enum value is the index: Wsaa 0, Wsfe 1, Ntp 2.
quint16 FakeAfip::puerto(FakeServicio s) const { return d->puertos[int(s)]; }

QString FakeAfip::wsaaHost() const { return QStringLiteral("127.0.0.1:%1").arg(puerto(FakeServicio::Wsaa)); }
QString FakeAfip::wsfeHost() const { return QStringLiteral("127.0.0.1:%1").arg(puerto(FakeServicio::Wsfe)); }
QString FakeAfip::ntpHost() const { return QStringLiteral("127.0.0.1:%1").arg(puerto(FakeServicio::Ntp)); }
QString FakeAfip::caFile() const { return d->pki.tlsCaFile(); }
QString FakeAfip::afipCaFile() const { return d->pki.afipCaFile(); }
FakeAfipPki& FakeAfip::pki() { return d->pki; }

QByteArray FakeAfip::issueClientCertificate(const QByteArray& csrPem, const QDateTime& notBefore,
                                            const QDateTime& notAfter)
{
    return d->pki.issueClientCertificate(csrPem, notBefore, notAfter);
}

// Call it after start: ports and the CA path are written as text at this moment. The settings are
// of use only while this object lives, since the CA file is in its temporary folder.
void FakeAfip::apuntarAjustes(IPrefStore& prefs) const
{
    const QString owner = QStringLiteral("Nerb/Servicios");
    for (const char* item : {"WSAA_h", "WSAA_p"}) prefs.Save(owner, QLatin1String(item), wsaaHost());
    for (const char* item : {"WSFE_h", "WSFE_p"}) prefs.Save(owner, QLatin1String(item), wsfeHost());
    prefs.Save(owner, QStringLiteral("NTP"), ntpHost());
    prefs.Save(owner, QStringLiteral("CAFile"), caFile());
}

// Answers queue up per operation, so two calls with the same name serve two requests. The lock is
// needed because the services run on another thread.
void FakeAfip::script(const QString& operacion, const FakeRespuesta& respuesta)
{
    QMutexLocker lock(&d->mutex);
    d->guiones[operacion].append(respuesta);
}

void FakeAfip::setClockOffset(qint64 segundos) { d->desfase = segundos; }
QDateTime FakeAfip::ahora() const { return d->ahora(); }

// Gives false for the time service, which has no TLS, and before start. The legacy modes take a
// separate path, with Diffie-Hellman parameters and a cipher list; the others only swap the
// certificate and key.
bool FakeAfip::setTlsMode(FakeServicio s, FakeTls modo)
{
    if (s == FakeServicio::Ntp || !d->servicios) return false;
    QString cert = d->pki.servidorCert(), key = d->pki.servidorKey();
    if (modo == FakeTls::OtraAutoridad) {
        cert = d->pki.ajenoCert();
        key = d->pki.ajenoKey();
    } else if (modo == FakeTls::OtroHost) {
        cert = d->pki.otroHostCert();
        key = d->pki.otroHostKey();
    }
    Servicios* sv = d->servicios;
    if (modo == FakeTls::LegacyDhePreferido || modo == FakeTls::LegacySoloDhe) {
        const QString dh = d->pki.dhParams1024();
        // An empty path means that the parameters could not be made; the current TLS set-up is
        // then left as it was.
        if (dh.isEmpty()) {
            d->ultimoError = d->pki.ultimoError();
            return false;
        }
        const QByteArray dhe = "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384";
        // Order in the list is preference: LegacyDhePreferido offers the two DHE suites and then
        // ECDHE, while LegacySoloDhe stops after the two.
        const QByteArray cifrado = modo == FakeTls::LegacySoloDhe ? dhe : dhe + ":ECDHE-RSA-AES128-GCM-SHA256";
        bool ok = false;
        QString error;
        QMetaObject::invokeMethod(
            sv, [&] { ok = sv->aplicarLegacy(s, cert, key, dh, cifrado, &error); }, Qt::BlockingQueuedConnection);
        if (!ok) d->ultimoError = error;
        return ok;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate::fromPath(cert).value(0));
    tls.setPrivateKey(QSslKey(leer(key), QSsl::Rsa));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    QMetaObject::invokeMethod(sv, [sv, s, tls] { sv->aplicarTls(s, tls); }, Qt::BlockingQueuedConnection);
    return true;
}

void FakeAfip::close(FakeServicio s)
{
    if (!d->servicios) return;
    Servicios* sv = d->servicios;
    QMetaObject::invokeMethod(sv, [sv, s] { sv->cerrar(s); }, Qt::BlockingQueuedConnection);
}

void FakeAfip::setRechazarLoginRepetido(bool v) { d->rechazarLoginRepetido = v; }
void FakeAfip::setExigirCondicionIvaReceptor(bool v) { d->exigirCondicionIva = v; }
void FakeAfip::setTicketEnCdata(bool v) { d->ticketEnCdata = v; }

// Returns a copy, so requests that arrive later do not change what the test is looking at.
QList<FakeAsiento> FakeAfip::journal() const
{
    QMutexLocker lock(&d->mutex);
    return d->journal;
}

void FakeAfip::limpiarJournal()
{
    QMutexLocker lock(&d->mutex);
    d->journal.clear();
}

// Goes through journal(), so the lock is held only for the copy and not while the text is built.
QString FakeAfip::journalTexto() const
{
    QString t;
    for (const FakeAsiento& a : journal()) {
        // Path and operation go in with one arg call, so a path holding something like "%5" is not
        // taken for a placeholder.
        t += QStringLiteral("%1 %2:%3 %4 %5\n")
                 .arg(a.hora.toString(Qt::ISODateWithMs), nombreServicio(a.servicio))
                 .arg(a.puerto)
                 .arg(a.ruta, a.tlsError.isEmpty() ? a.operacion : QStringLiteral("TLS: ") + a.tlsError);
        for (auto it = a.cabeceras.cbegin(); it != a.cabeceras.cend(); ++it)
            t += QStringLiteral("  %1: %2\n").arg(it.key(), it.value());
        for (auto it = a.campos.cbegin(); it != a.campos.cend(); ++it)
            t += QStringLiteral("  [%1] %2\n").arg(it.key(), it.value());
        // Time service packets are binary and are left out of the text.
        if (!a.cuerpo.isEmpty() && a.servicio != FakeServicio::Ntp) t += QString::fromUtf8(a.cuerpo) + u'\n';
    }
    return t;
}

QList<FakeTicket> FakeAfip::tickets() const
{
    QMutexLocker lock(&d->mutex);
    return d->tickets;
}

FakeAfipStore& FakeAfip::store() { return d->store; }

}  // namespace qx::fakeafip
