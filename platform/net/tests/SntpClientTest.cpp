// The SNTP client: what a reply must hold to be believed, the offset it gives, and a silent
// server on the loopback.
#include "platform/net/SntpClient.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {

QByteArray marca(qint64 ms)
{
    QByteArray b;
    qx::sntpRequest(ms, &b);
    return b;
}

// A server reply to the request stamped `stamp`, with the server's receive and transmit times.
QByteArray respuesta(const QByteArray& stamp, qint64 recibido, qint64 enviado, int modo = 4, int estrato = 2)
{
    QByteArray r(48, '\0');
    r[0] = char(0x20 | modo);
    r[1] = char(estrato);
    r.replace(24, 8, stamp);
    r.replace(32, 8, marca(recibido));
    r.replace(40, 8, marca(enviado));
    return r;
}

TEST(Sntp, RepliesAreCheckedAndGiveTheOffset)
{
    const qint64 t1 = 1767225600000;  // 2026-01-01
    QByteArray stamp;
    const QByteArray pedido = qx::sntpRequest(t1, &stamp);
    ASSERT_EQ(pedido.size(), 48);
    EXPECT_EQ(quint8(pedido[0]), 0x23);  // version 4, client

    // The server is 240 s ahead; the trip takes 20 ms each way and it holds the packet 10 ms.
    const qint64 t2 = t1 + 240000 + 20, t3 = t2 + 10, t4 = t1 + 50;
    const qx::SntpResult bien = qx::sntpParse(respuesta(stamp, t2, t3), stamp, t1, t4);
    ASSERT_TRUE(bien.ok) << bien.error.toStdString();
    EXPECT_EQ(bien.offsetMs, 240000);
    EXPECT_EQ(bien.delayMs, 40);
    EXPECT_TRUE(qx::sntpParse(respuesta(stamp, t2, t3, 5), stamp, t1, t4).ok) << "broadcast mode";

    QByteArray sinHora = respuesta(stamp, t2, t3);
    sinHora.replace(40, 8, QByteArray(8, '\0'));
    struct Caso {
        const char* nombre;
        QByteArray paquete;
    } malos[] = {
        {"short", QByteArray("\x17\x00\xff garbage", 12)},
        {"client mode", respuesta(stamp, t2, t3, 3)},
        {"stratum 0 (kiss of death)", respuesta(stamp, t2, t3, 4, 0)},
        {"stratum 16 (unsynchronised)", respuesta(stamp, t2, t3, 4, 16)},
        {"another request's stamp", respuesta(marca(t1 + 1000), t2, t3)},
        {"no transmit time", sinHora},
    };
    for (const Caso& c : malos) {
        const qx::SntpResult r = qx::sntpParse(c.paquete, stamp, t1, t4);
        EXPECT_FALSE(r.ok) << c.nombre;
        EXPECT_FALSE(r.error.isEmpty()) << c.nombre;
    }
}

TEST(Sntp, ASilentServerFailsAfterItsRetry)
{
    static int argc = 1;
    static char name[] = "qxnet_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    QUdpSocket mudo;
    ASSERT_TRUE(mudo.bind(QHostAddress::LocalHost, 0));
    QElapsedTimer reloj;
    reloj.start();
    const qx::SntpResult r = qx::sntpQuery(QStringLiteral("127.0.0.1"), mudo.localPort(), 300, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("el servidor de hora 127.0.0.1 no responde"));
    EXPECT_GE(reloj.elapsed(), 550);
    int pedidos = 0;
    while (mudo.hasPendingDatagrams()) {
        mudo.receiveDatagram();
        ++pedidos;
    }
    EXPECT_EQ(pedidos, 2);
}

}  // namespace
