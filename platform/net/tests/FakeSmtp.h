#pragma once
// An SMTP server on 127.0.0.1 for the mail tests, on a thread of its own (the client blocks
// the test's thread while it sends). It speaks EHLO, STARTTLS, AUTH PLAIN, MAIL, RCPT, DATA and
// QUIT, and records what arrives: the commands, the plain-text bytes seen before TLS, the
// recipients and each message as delivered (dot-stuffing undone).

#include <QByteArray>
#include <QMutex>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QThread>
#include <memory>

namespace qx::test {

struct FakeSmtpOptions {
    QSslCertificate certificate;
    QSslKey key;
    bool implicitTls = false;   // TLS from the first byte (smtps)
    bool offerStartTls = true;  // announce STARTTLS in the EHLO answer
    QString user = QStringLiteral("recepcion");
    QString password = QStringLiteral("s3creto");
};

struct FakeSmtpRecord {
    QStringList commands;   // first word of each command line
    QByteArray plainBytes;  // everything the client sent before TLS
    QStringList recipients;
    QList<QByteArray> messages;
    int failedLogins = 0;
};

class FakeSmtp {
public:
    explicit FakeSmtp(FakeSmtpOptions options);
    ~FakeSmtp();
    // Listens on Port (0: any free one); false when it cannot.
    bool start(quint16 port = 0);
    quint16 port() const { return FPort; }
    FakeSmtpRecord record() const;

private:
    class Server;
    FakeSmtpOptions FOptions;
    QThread FThread;
    Server* FServer = nullptr;
    quint16 FPort = 0;
    mutable QMutex FMutex;
    FakeSmtpRecord FRecord;
};

// A test CA and two server certificates it signed, made with the openssl tool in Folder: one
// for 127.0.0.1 (and localhost), one for another host name. Files ca.pem, server.pem,
// server.key, other.pem, other.key.
struct TestPki {
    QString caFile;
    QSslCertificate server, other;
    QSslKey serverKey, otherKey;
};
bool MakeTestPki(const QString& Folder, TestPki& Pki);

}  // namespace qx::test
