#pragma once
// A small HTTP(S) server on 127.0.0.1 for the tests of HTTP clients. Each path answers a
// canned response; a response may hold back the rest of its body until release(). A request
// for an absolute URL (what a client sends to a proxy) is answered by its path as well, so the
// same server stands in for a proxy; every request line is recorded.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>

struct CannedResponse {
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Send no Content-Length and close the connection at the end of the body.
    bool noLength = false;
    // A Content-Length other than the body's size (the connection closes after the body).
    qint64 announcedLength = -1;
    // Bytes of the body sent at once; the rest waits for release(). -1 sends all.
    qsizetype holdAfter = -1;
};

class TestHttpServer : public QTcpServer {
    Q_OBJECT
public:
    TestHttpServer();
    // Serves TLS with this certificate and key.
    void useTls(const QSslCertificate& certificate, const QSslKey& key);
    bool start();
    QString url(const QString& path) const;
    void route(const QByteArray& path, CannedResponse response);
    // Sends the held parts of every waiting response.
    void release();
    int requests() const { return requests_; }
    // "GET /path?query HTTP/1.1", one per request, in order.
    QList<QByteArray> requestLines() const { return requestLines_; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void onReadyRead(QTcpSocket* socket);
    void finish(QTcpSocket* socket, const CannedResponse& response, qsizetype from);

    QMap<QByteArray, CannedResponse> routes_;
    QMap<QTcpSocket*, QByteArray> buffers_;
    QList<QPair<QPointer<QTcpSocket>, CannedResponse>> held_;
    QSslCertificate certificate_;
    QSslKey key_;
    bool tls_ = false;
    int requests_ = 0;
    QList<QByteArray> requestLines_;
};
