/*
 * Answers the fake's WSAA and WSFE requests over HTTPS and its time requests over UDP, on loopback
 * ports. iniciar comes first, since it creates the listeners and records the ports that later TLS
 * changes reuse. Bytes from a Qt connection collect in leerHttp until a request is whole; atender
 * then journals it, runs the service's handler and has enviar write the answer. The legacy
 * listener enters through atenderSincronico instead, on its own thread. Both routes share Estado,
 * whose mutex guards the scripted answers and the journal.
 */
#include "billing/fakeafip/FakeAfipServicios.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QNetworkDatagram>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

namespace qx::fakeafip {

namespace {

constexpr qsizetype kCuerpoMaximo = 8 * 1024 * 1024;
// Seconds between the NTP epoch and the Unix one: 70 years with 17 leap days are 25567 days, times
// 86400.
constexpr quint64 kSegundos1900a1970 = 2208988800ULL;

QByteArray fraseEstado(int estado)
{
    switch (estado) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 411: return "Length Required";
    case 500: return "Internal Server Error";
    default: return "Error";
    }
}

// Writes an NTP timestamp: 32 bits of seconds since 1900, then 32 bits of binary fraction, both
// big-endian. For t at 1500 ms after the Unix epoch the seconds are 2208988801 and the fraction is
// 500 * 2^32 / 1000 = 2147483648, exactly one half. Times before 1970 would give a negative
// remainder and are not handled.
QByteArray marcaNtp(const QDateTime& t)
{
    const qint64 ms = t.toMSecsSinceEpoch();
    const quint64 segundos = quint64(ms / 1000) + kSegundos1900a1970;
    const quint64 fraccion = (quint64(ms % 1000) << 32) / 1000;
    QByteArray b(8, '\0');
    qToBigEndian<quint32>(quint32(segundos), b.data());
    qToBigEndian<quint32>(quint32(fraccion), b.data() + 4);
    return b;
}

}  // namespace

// Scripted answers for an operation are used up in the order they were queued, one per request.
// When none is left, the result is nullopt and the request is handled as unscripted. The lock is
// needed because the legacy threads also call this.
std::optional<FakeRespuesta> FakeAfip::Estado::sacarGuion(const QString& operacion)
{
    QMutexLocker lock(&mutex);
    auto it = guiones.find(operacion);
    if (it == guiones.end() || it->isEmpty()) return std::nullopt;
    return it->takeFirst();
}

void FakeAfip::Estado::anotar(const FakeAsiento& a)
{
    QMutexLocker lock(&mutex);
    journal.append(a);
}

Servicios::Servicios(FakeAfip::Estado& estado) : E(estado) {}

Servicios::~Servicios() = default;

bool Servicios::iniciar(const QSslConfiguration& tls)
{
    FWsaa = new QSslServer(this);
    FWsfe = new QSslServer(this);
    FNtp = new QUdpSocket(this);
    for (QSslServer* s : {FWsaa, FWsfe}) s->setSslConfiguration(tls);
    // Signals are connected before listening, so no early client can be missed.
    conectar(FakeServicio::Wsaa, FWsaa);
    conectar(FakeServicio::Wsfe, FWsfe);
    connect(FNtp, &QUdpSocket::readyRead, this, &Servicios::leerNtp);
    const QHostAddress local(QHostAddress::LocalHost);
    // Port 0 lets the system pick free ports, so several fakes can run at once.
    if (!FWsaa->listen(local, 0) || !FWsfe->listen(local, 0) || !FNtp->bind(local, 0)) return false;
    E.puertos[int(FakeServicio::Wsaa)] = FWsaa->serverPort();
    E.puertos[int(FakeServicio::Wsfe)] = FWsfe->serverPort();
    E.puertos[int(FakeServicio::Ntp)] = FNtp->localPort();
    return true;
}

// s must be Wsaa or Wsfe, as any other value falls through to FWsfe. The legacy listener is
// stopped first because it may be holding the port. The Qt server then listens again on the
// recorded number, so the addresses already handed to clients stay valid.
void Servicios::aplicarTls(FakeServicio s, const QSslConfiguration& tls)
{
    QSslServer* servidor = s == FakeServicio::Wsaa ? FWsaa : FWsfe;
    FLegacy[int(s)].detener();
    servidor->setSslConfiguration(tls);
    if (!servidor->isListening()) servidor->listen(QHostAddress(QHostAddress::LocalHost), E.puertos[int(s)]);
}

bool Servicios::aplicarLegacy(FakeServicio s, const QString& cert, const QString& key, const QString& dh,
                              const QByteArray& cifrado, QString* error)
{
    (s == FakeServicio::Wsaa ? FWsaa : FWsfe)->close();
    // The callbacks run on the legacy thread, so they capture Estado and not this object, whose
    // sockets belong to the Qt thread. Estado has to outlive the listener.
    FakeAfip::Estado* e = &E;
    const quint16 puerto = E.puertos[int(s)];
    return FLegacy[int(s)].iniciar(
        puerto, cert, key, dh, cifrado,
        [e, s](const QString& ruta, const QMap<QString, QString>& cabeceras, const QByteArray& cuerpo) {
            return atenderSincronico(*e, s, ruta, cabeceras, cuerpo);
        },
        [e, s, puerto](const QString& error) {
            FakeAsiento a;
            a.hora = QDateTime::currentDateTimeUtc();
            a.servicio = s;
            a.puerto = puerto;
            a.tlsError = error;
            e->anotar(a);
        },
        error);
}

// Stops whichever listener is serving s. The port stays recorded in E.puertos, and aplicarTls or
// aplicarLegacy can open it again for the two HTTPS services.
void Servicios::cerrar(FakeServicio s)
{
    switch (s) {
    case FakeServicio::Wsaa:
    case FakeServicio::Wsfe:
        FLegacy[int(s)].detener();
        (s == FakeServicio::Wsaa ? FWsaa : FWsfe)->close();
        break;
    case FakeServicio::Ntp: FNtp->close(); break;
    }
}

void Servicios::conectar(FakeServicio s, QSslServer* servidor)
{
    connect(servidor, &QTcpServer::pendingConnectionAvailable, this, [this, s, servidor] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = servidor->nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, s, socket] { leerHttp(s, socket); });
            // Data that arrived before readyRead was connected would not be announced again, so it
            // is read at once.
            if (socket->bytesAvailable() > 0) leerHttp(s, socket);
        }
    });
    // A handshake that fails is a request too: the test wants to see that the client refused.
    connect(servidor, &QSslServer::errorOccurred, this, [this, s](QSslSocket* socket, QAbstractSocket::SocketError) {
        // Once encrypted, the handshake has succeeded, and an error here is an ordinary connection
        // error such as the client closing.
        if (socket->isEncrypted()) return;
        FakeAsiento a;
        a.hora = QDateTime::currentDateTimeUtc();
        a.servicio = s;
        a.puerto = E.puertos[int(s)];
        a.tlsError = socket->errorString();
        E.anotar(a);
    });
}

// Runs each time data arrives and keeps its progress in properties of the socket: qx_buffer holds
// an incomplete request, and qx_atendido marks that the connection's single request was taken.
// Anything received after that is read and dropped.
void Servicios::leerHttp(FakeServicio s, QTcpSocket* socket)
{
    if (socket->property("qx_atendido").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray buffer = socket->property("qx_buffer").toByteArray() + socket->readAll();
    const qsizetype fin = buffer.indexOf("\r\n\r\n");
    if (fin < 0) {
        // Headers that pass 64 KiB without a blank line end the connection.
        if (buffer.size() > 64 * 1024) socket->abort();
        else socket->setProperty("qx_buffer", buffer);
        return;
    }
    const QList<QByteArray> lineas = buffer.left(fin).split('\n');
    const QList<QByteArray> peticion = lineas.value(0).trimmed().split(' ');
    QMap<QString, QString> cabeceras;
    for (qsizetype i = 1; i < lineas.size(); ++i) {
        const qsizetype dos = lineas[i].indexOf(':');
        if (dos > 0)
            cabeceras.insert(QString::fromLatin1(lineas[i].left(dos).trimmed()).toLower(),
                             QString::fromLatin1(lineas[i].mid(dos + 1).trimmed()));
    }
    bool ok = false;
    const qsizetype largo = cabeceras.value(QStringLiteral("content-length")).toLongLong(&ok);
    // A missing length, one that is not a number, a negative one and one above 8 MiB all get the
    // same 411, and the request is not journaled.
    if (!ok || largo < 0 || largo > kCuerpoMaximo) {
        socket->setProperty("qx_atendido", true);
        enviar(socket, {Respuesta::Accion::Responder, 411, "text/plain", "Content-Length"});
        return;
    }
    // With the headers ending at 180 and a length of 400, this waits for 584 bytes. The whole
    // buffer is stored, so the headers are parsed again on the next arrival.
    if (buffer.size() - fin - 4 < largo) {
        socket->setProperty("qx_buffer", buffer);
        return;
    }
    // Marked before answering, so that more data cannot start a second request on this socket.
    socket->setProperty("qx_atendido", true);
    socket->setProperty("qx_buffer", QByteArray());
    atender(s, socket, QString::fromLatin1(peticion.value(1)), cabeceras, buffer.mid(fin + 4, largo));
}

namespace {

FakeAsiento asiento(const FakeAfip::Estado& e, FakeServicio s, const QString& ruta,
                    const QMap<QString, QString>& cabeceras, const QByteArray& cuerpo)
{
    FakeAsiento a;
    a.hora = QDateTime::currentDateTimeUtc();
    a.servicio = s;
    a.puerto = e.puertos[int(s)];
    a.ruta = ruta;
    a.cabeceras = cabeceras;
    a.cuerpo = cuerpo;
    a.operacion = operacionSoap(cuerpo);
    return a;
}

// The two services accept one exact path each; a query string or a different case is answered with
// 404.
bool rutaValida(FakeServicio s, const QString& ruta)
{
    return ruta == (s == FakeServicio::Wsaa ? QLatin1String("/ws/services/LoginCms") : QLatin1String("/wsfev1/service.asmx"));
}

const Respuesta kNoEncontrado{Respuesta::Accion::Responder, 404, "text/plain", "Not Found"};

}  // namespace

Respuesta atenderSincronico(FakeAfip::Estado& e, FakeServicio s, const QString& ruta,
                            const QMap<QString, QString>& cabeceras, const QByteArray& cuerpo)
{
    FakeAsiento a = asiento(e, s, ruta, cabeceras, cuerpo);
    // A wrong path is journaled but takes no scripted answer, which stays queued for the next
    // valid request.
    if (!rutaValida(s, ruta)) {
        e.anotar(a);
        return kNoEncontrado;
    }
    const std::optional<FakeRespuesta> guion = e.sacarGuion(a.operacion);
    // Sleeping is acceptable here because the caller is the legacy listener's own thread; only its
    // next clients wait.
    if (guion && guion->tipo == FakeRespuesta::Tipo::Demora) QThread::msleep(guion->demoraMs);
    const Respuesta r = s == FakeServicio::Wsaa ? atenderWsaa(e, a, guion) : atenderWsfe(e, a, guion);
    // Journaled after the handler has received the entry, so it is stored as the handler leaves
    // it.
    e.anotar(a);
    return r;
}

void Servicios::atender(FakeServicio s, QTcpSocket* socket, const QString& ruta,
                        const QMap<QString, QString>& cabeceras, const QByteArray& cuerpo)
{
    const FakeAsiento a = asiento(E, s, ruta, cabeceras, cuerpo);
    if (!rutaValida(s, ruta)) {
        E.anotar(a);
        enviar(socket, kNoEncontrado);
        return;
    }
    std::optional<FakeRespuesta> guion = E.sacarGuion(a.operacion);
    // Captures copies, because it may run after this function has returned. a2 exists since the
    // captured entry is const inside the lambda.
    const auto responder = [this, s, a, guion](QTcpSocket* sk) {
        FakeAsiento a2 = a;
        const Respuesta r = s == FakeServicio::Wsaa ? atenderWsaa(E, a2, guion) : atenderWsfe(E, a2, guion);
        E.anotar(a2);
        enviar(sk, r);
    };
    if (guion && guion->tipo == FakeRespuesta::Tipo::Demora) {
        // A timer keeps the event loop free for other clients during the delay. The socket deletes
        // itself on disconnection, so QPointer and the state check guard the late answer. If the
        // client left meanwhile, the handler does not run and nothing is journaled, though the
        // scripted step is already used.
        QPointer<QTcpSocket> sk(socket);
        QTimer::singleShot(guion->demoraMs, this, [sk, responder] {
            if (sk && sk->state() == QAbstractSocket::ConnectedState) responder(sk);
        });
        guion.reset();
        return;
    }
    responder(socket);
}

void Servicios::enviar(QTcpSocket* socket, const Respuesta& r)
{
    if (r.accion == Respuesta::Accion::Cortar) {
        socket->abort();
        return;
    }
    QByteArray http = "HTTP/1.1 " + QByteArray::number(r.estado) + ' ' + fraseEstado(r.estado) + "\r\n";
    if (r.fragmentada) {
        http += "Content-Type: " + r.tipo + "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        // Small chunks with an extension make the client parse chunked encoding properly. The size
        // is in hexadecimal: a 200-byte body goes out as two chunks of 61 (97 bytes) and one of 6,
        // then the closing 0.
        for (qsizetype i = 0; i < r.cuerpo.size(); i += 97) {
            const QByteArray trozo = r.cuerpo.mid(i, 97);
            http += QByteArray::number(trozo.size(), 16) + ";ext=1\r\n" + trozo + "\r\n";
        }
        http += "0\r\n\r\n";
    } else {
        http += "Content-Type: " + r.tipo + "\r\nContent-Length: " + QByteArray::number(r.cuerpo.size())
            + "\r\nConnection: close\r\n\r\n" + r.cuerpo;
    }
    if (r.accion == Respuesta::Accion::ResponderYCortar) {
        socket->abort();
        return;
    }
    socket->write(http);
    // Closes only after the pending bytes have been written, unlike abort(), which discards them.
    socket->disconnectFromHost();
}

void Servicios::leerNtp()
{
    while (FNtp->hasPendingDatagrams()) {
        const QNetworkDatagram d = FNtp->receiveDatagram();
        FakeAsiento a;
        a.hora = QDateTime::currentDateTimeUtc();
        a.servicio = FakeServicio::Ntp;
        a.puerto = E.puertos[int(FakeServicio::Ntp)];
        a.operacion = QStringLiteral("sntp");
        a.cuerpo = d.data();
        // Taken and journaled before the size check, so even a packet too short to answer uses up
        // a scripted step.
        const std::optional<FakeRespuesta> guion = E.sacarGuion(a.operacion);
        E.anotar(a);
        // An SNTP request has at least 48 bytes, and the reply copies from bytes 2 and 40 to 47 of
        // it.
        if (d.data().size() < 48) continue;
        if (guion && guion->tipo == FakeRespuesta::Tipo::Silencio) continue;
        if (guion && guion->tipo == FakeRespuesta::Tipo::Basura) {
            // The length is given explicitly because the second byte is zero and would end a plain
            // C string.
            FNtp->writeDatagram(d.makeReply(QByteArray("\x17\x00\xff garbage", 12)));
            continue;
        }
        // The time served comes from E.ahora(), whereas the journal entry above uses the system
        // clock. Reading it once makes the receive and transmit stamps equal, so the client sees
        // no processing time.
        const QDateTime ahora = E.ahora();
        QByteArray r(48, '\0');
        // The three fields pack into one byte: 0, 32 and 4 add up to 36, or 0x24.
        r[0] = char((0 << 6) | (4 << 3) | 4);  // no leap warning, version 4, server
        r[1] = 1;                              // stratum 1
        r[2] = d.data()[2];                    // the client's poll interval
        r[3] = char(-20);                      // about a microsecond of precision
        r.replace(12, 4, "LOCL");
        r.replace(16, 8, marcaNtp(ahora));       // reference
        // Echoing the client's own stamp lets it match the reply to its request and work out the
        // round trip.
        r.replace(24, 8, d.data().mid(40, 8));  // originate: the client's transmit time
        r.replace(32, 8, marcaNtp(ahora));       // receive
        r.replace(40, 8, marcaNtp(ahora));       // transmit
        FNtp->writeDatagram(d.makeReply(r));
    }
}

}  // namespace qx::fakeafip
