/*
 * Measures how far a time server's clock is from the local one with 48-byte UDP packets. sntpQuery
 * resolves the host, sends what sntpRequest builds for each attempt and passes replies to
 * sntpParse, which accepts one only if it echoes that attempt's stamp. Times are milliseconds
 * since 1970 in the code and 64-bit values counted from 1900 in the packet; marca and milisegundos
 * convert between the two.
 */
#include "platform/net/SntpClient.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace qx {

namespace {

// 70 years of 365 days plus 17 leap days: 25567 days of 86400 seconds.
constexpr quint64 kSegundos1900a1970 = 2208988800ULL;

QByteArray marca(qint64 ms)
{
    const quint64 segundos = quint64(ms / 1000) + kSegundos1900a1970;
    // The fraction counts units of 1/2^32 second, so 500 ms gives 0x80000000. Both halves are
    // written high byte first.
    const quint64 fraccion = (quint64(ms % 1000) << 32) / 1000;
    QByteArray b(8, '\0');
    for (int i = 0; i < 4; ++i) {
        b[i] = char((segundos >> (24 - 8 * i)) & 0xff);
        b[4 + i] = char((fraccion >> (24 - 8 * i)) & 0xff);
    }
    return b;
}

quint64 entero(const QByteArray& b, int desde, int largo)
{
    quint64 v = 0;
    for (int i = 0; i < largo; ++i) v = (v << 8) | quint8(b[desde + i]);
    return v;
}

// Milliseconds since 1970 of the timestamp at desde (its era is the one around 1970-2036).
qint64 milisegundos(const QByteArray& b, int desde)
{
    const qint64 segundos = qint64(entero(b, desde, 4)) - qint64(kSegundos1900a1970);
    // Adding half a unit rounds, which undoes the truncation in marca: 1 ms is written as 4294967
    // and would otherwise come back as 0.
    const qint64 fraccion = qint64((entero(b, desde + 4, 4) * 1000 + (1ULL << 31)) >> 32);
    return segundos * 1000 + fraccion;
}

qint64 relojSistema() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace

QByteArray sntpRequest(qint64 transmitMs, QByteArray* stamp)
{
    QByteArray r(48, '\0');
    r[0] = char(0x23);  // no leap warning, version 4, client
    const QByteArray m = marca(transmitMs);
    r.replace(40, 8, m);
    if (stamp) *stamp = m;
    return r;
}

SntpResult sntpParse(const QByteArray& reply, const QByteArray& stamp, qint64 sentMs, qint64 receivedMs)
{
    SntpResult r;
    // Must come first, because the reads below reach up to byte 47.
    if (reply.size() < 48) {
        r.error = QStringLiteral("respuesta de %1 bytes, no es SNTP").arg(reply.size());
        return r;
    }
    const int modo = quint8(reply[0]) & 0x07;
    const int estrato = quint8(reply[1]);
    if (modo != 4 && modo != 5) {
        r.error = QStringLiteral("respuesta en modo %1, no de servidor").arg(modo);
        return r;
    }
    if (estrato < 1 || estrato > 15) {
        r.error = QStringLiteral("el servidor no está sincronizado (estrato %1)").arg(estrato);
        return r;
    }
    // The server copies the request's transmit time here. A late answer to an earlier attempt
    // carries that attempt's stamp.
    if (reply.mid(24, 8) != stamp) {
        r.error = QStringLiteral("la respuesta no corresponde al pedido");
        return r;
    }
    if (entero(reply, 40, 8) == 0) {
        r.error = QStringLiteral("la respuesta no tiene hora");
        return r;
    }
    const qint64 t2 = milisegundos(reply, 32), t3 = milisegundos(reply, 40);
    // Averaging both directions cancels the travel time when they take equally long. Sent 1000, t2
    // 1510, t3 1520, received 1030: offset (510 + 490) / 2 = 500, delay 30 - 10 = 20.
    r.offsetMs = ((t2 - sentMs) + (t3 - receivedMs)) / 2;
    r.delayMs = (receivedMs - sentMs) - (t3 - t2);
    r.ok = true;
    return r;
}

SntpResult sntpQuery(const QString& host, quint16 port, int timeoutMs, int retries, const SntpClock& clock)
{
    const SntpClock ahora = clock ? clock : SntpClock(relojSistema);
    SntpResult r;
    QHostAddress direccion;
    if (!direccion.setAddress(host)) {
        const QHostInfo info = QHostInfo::fromName(host);
        // IPv4 is preferred: an IPv6 address is taken only while nothing has been found, and a
        // later IPv4 one replaces it.
        for (const QHostAddress& a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol || direccion.isNull()) direccion = a;
        if (direccion.isNull()) {
            r.error = QStringLiteral("no se encuentra el servidor de hora %1").arg(host);
            return r;
        }
    }
    QUdpSocket socket;
    if (!socket.bind(direccion.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0)) {
        r.error = QStringLiteral("no se puede abrir un puerto UDP: %1").arg(socket.errorString());
        return r;
    }
    QString causa = QStringLiteral("el servidor de hora %1 no responde").arg(host);
    // retries = 1 means two attempts, each with a stamp and a full timeout of its own.
    for (int intento = 0; intento <= retries; ++intento) {
        QByteArray stamp;
        const qint64 enviado = ahora();
        if (socket.writeDatagram(sntpRequest(enviado, &stamp), direccion, port) != 48) {
            causa = QStringLiteral("no se puede enviar el pedido de hora: %1").arg(socket.errorString());
            continue;
        }
        QElapsedTimer espera;
        espera.start();
        while (espera.elapsed() < timeoutMs) {
            // Waits only for what is left of the attempt, so refused datagrams do not extend it.
            if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(int(timeoutMs - espera.elapsed()))) break;
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = socket.receiveDatagram();
                const qint64 recibido = ahora();
                // Only the server asked answers; anything else on the port is ignored.
                if (d.senderPort() != port) continue;
                SntpResult p = sntpParse(d.data(), stamp, enviado, recibido);
                if (p.ok) return p;
                // A refused reply does not end the attempt; listening goes on, and this reason is
                // reported if no good reply follows.
                causa = QStringLiteral("respuesta inválida del servidor de hora %1: %2").arg(host, p.error);
            }
        }
    }
    r.error = causa;
    return r;
}

}  // namespace qx
