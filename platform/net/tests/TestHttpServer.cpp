/*
 * Answers HTTP requests on the loopback, plain or over TLS, with responses stored beforehand by
 * path. Bytes gather per socket in buffers_ until a blank line ends the request head; the path
 * then picks the response, or a 404, and its head and body are written. A response that holds back
 * part of its body waits in held_ until release() sends the rest. Call useTls() before url() and
 * before clients connect, since its flag decides the scheme and the kind of each new socket, and
 * start() before url(), which needs the bound port.
 */
#include "platform/net/tests/TestHttpServer.h"

#include <QSslSocket>

TestHttpServer::TestHttpServer()
{
    connect(this, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // Buffers are keyed by address, so a later socket at the same address must not find
            // old bytes.
            connect(socket, &QObject::destroyed, this, [this, socket] { buffers_.remove(socket); });
            // Bytes that came before readyRead was connected raise no new signal, so they are read
            // here.
            if (socket->bytesAvailable()) onReadyRead(socket);
        }
    });
}

void TestHttpServer::useTls(const QSslCertificate& certificate, const QSslKey& key)
{
    certificate_ = certificate;
    key_ = key;
    tls_ = true;
}

bool TestHttpServer::start()
{
    return listen(QHostAddress::LocalHost, 0);
}

QString TestHttpServer::url(const QString& path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(serverPort())
        .arg(path);
}

void TestHttpServer::route(const QByteArray& path, CannedResponse response)
{
    routes_[path] = std::move(response);
}

void TestHttpServer::incomingConnection(qintptr descriptor)
{
    if (!tls_) {
        QTcpServer::incomingConnection(descriptor);
        return;
    }
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(certificate_);
    socket->setPrivateKey(key_);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    // A client that refuses the certificate just drops the connection.
    connect(socket, &QSslSocket::sslErrors, socket, [socket] { socket->abort(); });
    socket->startServerEncryption();
    addPendingConnection(socket);
}

void TestHttpServer::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QByteArray requestLine = buffer.left(buffer.indexOf("\r\n"));
    buffer.clear();
    ++requests_;
    requestLines_ << requestLine;
    QByteArray path = requestLine.split(' ').value(1);
    // A proxy's request names the whole URL.
    if (path.startsWith("http://") || path.startsWith("https://")) {
        const qsizetype slash = path.indexOf('/', path.indexOf("//") + 2);
        path = slash < 0 ? QByteArray("/") : path.mid(slash);
    }
    path = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));

    CannedResponse response;
    if (routes_.contains(path)) {
        response = routes_.value(path);
    } else {
        response.status = 404;
        response.reason = "Not Found";
        response.body = "<html>no existe</html>";
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    if (response.noLength)
        head += "Connection: close\r\n";
    else if (response.announcedLength >= 0)
        head += "Content-Length: " + QByteArray::number(response.announcedLength) + "\r\nConnection: close\r\n";
    else
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "\r\n";
    socket->write(head);
    if (response.holdAfter >= 0 && response.holdAfter < response.body.size()) {
        socket->write(response.body.left(response.holdAfter));
        // The socket deletes itself on disconnection, so the QPointer lets release() skip a client
        // that has gone.
        held_.append({QPointer<QTcpSocket>(socket), response});
        return;
    }
    finish(socket, response, 0);
}

void TestHttpServer::finish(QTcpSocket* socket, const CannedResponse& response, qsizetype from)
{
    socket->write(response.body.mid(from));
    // Without a true length the client finds the end of the body only by the close; otherwise the
    // connection stays open.
    if (response.noLength || response.announcedLength >= 0) socket->disconnectFromHost();
}

void TestHttpServer::release()
{
    // The list is emptied first, so a second release() cannot send the same rest again.
    const auto held = std::exchange(held_, {});
    for (const auto& [socket, response] : held)
        if (socket) finish(socket, response, response.holdAfter);
}
