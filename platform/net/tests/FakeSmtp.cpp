/*
 * Runs a scripted SMTP server on its own thread and makes the certificates that it shows. Each
 * accepted socket gets a session state, and each full line received is taken as message data, as
 * an awaited login or as a command, in that order of precedence. What arrives goes into one record
 * shared by all sessions; a mutex guards it because the test's thread reads it too, as a copy. The
 * port is known only after start, and the destructor closes the server on its own thread before
 * ending that thread.
 */
#include "platform/net/tests/FakeSmtp.h"

#include <QFile>
#include <QMutexLocker>
#include <QProcess>
#include <QSslSocket>
#include <QTcpServer>

namespace qx::test {

class FakeSmtp::Server : public QTcpServer {
public:
    Server(FakeSmtp& owner) : FOwner(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* s = new QSslSocket(this);
        if (!s->setSocketDescriptor(descriptor)) {
            delete s;
            return;
        }
        s->setLocalCertificate(FOwner.FOptions.certificate);
        s->setPrivateKey(FOwner.FOptions.key);
        s->setPeerVerifyMode(QSslSocket::VerifyNone);
        auto state = std::make_shared<Session>();
        // The handlers share ownership of the state, so it lives as long as the socket's
        // connections do.
        connect(s, &QSslSocket::readyRead, s, [this, s, state] { onRead(s, *state); });
        connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QSslSocket::encrypted, s, [this, s, state] {
            state->tls = true;
            if (FOwner.FOptions.implicitTls) s->write("220 fake.local ESMTP\r\n");
        });
        // A failed handshake just ends the session.
        connect(s, &QSslSocket::sslErrors, s, [s](const QList<QSslError>&) { s->abort(); });
        // With implicit TLS the greeting waits for the encrypted signal; otherwise it goes out in
        // clear at once.
        if (FOwner.FOptions.implicitTls)
            s->startServerEncryption();
        else
            s->write("220 fake.local ESMTP\r\n");
    }

private:
    struct Session {
        bool tls = false;
        bool inData = false;
        bool awaitingAuth = false;
        QByteArray message;
    };

    // Takes complete lines only: part of a line stays in the socket's buffer until more bytes
    // come. The session state carries over between calls, so a message may arrive in any number of
    // reads.
    void onRead(QSslSocket* s, Session& st)
    {
        while (s->canReadLine()) {
            const QByteArray raw = s->readLine();
            QMutexLocker lock(&FOwner.FMutex);
            FakeSmtpRecord& r = FOwner.FRecord;
            if (!st.tls) r.plainBytes += raw;
            const QByteArray line = raw.endsWith("\r\n") ? raw.chopped(2) : raw.trimmed();
            if (st.inData) {
                if (line == ".") {
                    st.inData = false;
                    r.messages << st.message;
                    st.message.clear();
                    s->write("250 2.0.0 Ok: queued\r\n");
                } else {
                    // A client doubles the dot that opens a line, because a lone dot ends the
                    // message; "..una" is stored here as ".una". The line ending removed above is
                    // put back.
                    st.message += (line.startsWith("..") ? line.mid(1) : line) + "\r\n";
                }
                continue;
            }
            if (st.awaitingAuth) {
                st.awaitingAuth = false;
                login(s, line, r);
                continue;
            }
            const QList<QByteArray> words = line.split(' ');
            const QByteArray verb = words.value(0).toUpper();
            r.commands << QString::fromLatin1(verb);
            if (verb == "EHLO" || verb == "HELO") {
                QByteArray answer = "250-fake.local\r\n";
                if (!st.tls && FOwner.FOptions.offerStartTls) answer += "250-STARTTLS\r\n";
                // AUTH is announced even without TLS, so a client willing to log in in clear would
                // do it here and leave the trace in plainBytes.
                answer += "250 AUTH PLAIN\r\n";
                s->write(answer);
            } else if (verb == "STARTTLS") {
                s->write("220 2.0.0 Ready to start TLS\r\n");
                // The go-ahead must leave in clear before the handshake starts, since the client
                // begins TLS only after reading it.
                s->flush();
                s->startServerEncryption();
            } else if (verb == "AUTH") {
                // In "AUTH PLAIN <base64>" the login is the third word. When it is missing, the
                // 334 answer asks for it and the next line is read as the login, not as a command.
                const QByteArray arg = words.value(2);
                if (arg.isEmpty()) {
                    st.awaitingAuth = true;
                    s->write("334 \r\n");
                } else {
                    login(s, arg, r);
                }
            } else if (verb == "MAIL") {
                s->write("250 2.1.0 Ok\r\n");
            } else if (verb == "RCPT") {
                // Keeps what follows the first colon, angle brackets included: "RCPT TO:<a>" is
                // recorded as "<a>".
                r.recipients << QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed());
                s->write("250 2.1.5 Ok\r\n");
            } else if (verb == "DATA") {
                st.inData = true;
                s->write("354 End data with <CR><LF>.<CR><LF>\r\n");
            } else if (verb == "QUIT") {
                s->write("221 2.0.0 Bye\r\n");
                s->disconnectFromHost();
            } else {
                s->write("250 Ok\r\n");
            }
        }
    }

    void login(QSslSocket* s, const QByteArray& b64, FakeSmtpRecord& r)
    {
        // AUTH PLAIN carries identity, user and password with a NUL between them. An empty
        // identity still counts as a part, so a good login splits into three, and the first is not
        // compared.
        const QList<QByteArray> parts = QByteArray::fromBase64(b64).split('\0');
        const bool ok = parts.size() == 3 && parts[1] == FOwner.FOptions.user.toUtf8() &&
                        parts[2] == FOwner.FOptions.password.toUtf8();
        if (!ok) ++r.failedLogins;
        s->write(ok ? "235 2.7.0 Authentication successful\r\n" : "535 5.7.8 Authentication failed\r\n");
    }

    FakeSmtp& FOwner;
};

FakeSmtp::FakeSmtp(FakeSmtpOptions options) : FOptions(std::move(options)) {}

FakeSmtp::~FakeSmtp()
{
    // The sockets belong to the server's thread, so the close runs there. A blocking call to a
    // thread that is not running would never return, hence the check.
    if (FServer && FThread.isRunning())
        QMetaObject::invokeMethod(FServer, [s = FServer] { s->close(); }, Qt::BlockingQueuedConnection);
    FThread.quit();
    FThread.wait();
    // Its thread has ended: the server and its sockets go from here.
    delete FServer;
}

bool FakeSmtp::start(quint16 port)
{
    FServer = new Server(*this);
    FServer->moveToThread(&FThread);
    // The thread must run before the blocking call below, which waits for its event loop to carry
    // out the listen.
    FThread.start();
    bool ok = false;
    QMetaObject::invokeMethod(
        FServer,
        [&] {
            ok = FServer->listen(QHostAddress::LocalHost, port);
            // Read back from the server because port 0 lets the system choose. The call blocks, so
            // FPort is set before start returns.
            FPort = FServer->serverPort();
        },
        Qt::BlockingQueuedConnection);
    return ok;
}

FakeSmtpRecord FakeSmtp::record() const
{
    QMutexLocker lock(&FMutex);
    return FRecord;
}

namespace {

// False when the tool cannot be started, takes over 60 seconds, crashes or exits with a code other
// than 0.
bool run(const QString& folder, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Makes a key and a signing request, then has the CA sign it, so ca.pem and ca.key must already be
// in the folder. The host names go into an extension file that the signing step reads.
bool serverCertificate(const QString& folder, const QString& name, const QString& cn, const QString& san)
{
    QFile ext(folder + QLatin1Char('/') + name + QStringLiteral(".ext"));
    if (!ext.open(QIODevice::WriteOnly)) return false;
    ext.write(("subjectAltName=" + san + "\nextendedKeyUsage=serverAuth\n").toLatin1());
    ext.close();
    return run(folder, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", name + ".key",
                        "-out", name + ".csr", "-subj", "/CN=" + cn}) &&
           run(folder, {"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                        "-days", "2", "-out", name + ".pem", "-extfile", name + ".ext"});
}

bool read(const QString& path, QByteArray& out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    out = f.readAll();
    return !out.isEmpty();
}

}  // namespace

bool MakeTestPki(const QString& Folder, TestPki& Pki)
{
    if (!run(Folder, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                      "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Quelvix Test CA", "-addext",
                      "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}))
        return false;
    // Both certificates come from the same CA, so "other" differs for a client in its host name
    // and not in its authority.
    if (!serverCertificate(Folder, "server", "127.0.0.1", "IP:127.0.0.1,DNS:localhost") ||
        !serverCertificate(Folder, "other", "otro.example", "DNS:otro.example"))
        return false;
    QByteArray sc, sk, oc, ok;
    if (!read(Folder + "/server.pem", sc) || !read(Folder + "/server.key", sk) || !read(Folder + "/other.pem", oc) ||
        !read(Folder + "/other.key", ok))
        return false;
    Pki.caFile = Folder + "/ca.pem";
    Pki.server = QSslCertificate(sc);
    Pki.serverKey = QSslKey(sk, QSsl::Ec);
    Pki.other = QSslCertificate(oc);
    Pki.otherKey = QSslKey(ok, QSsl::Ec);
    // Bytes that do not parse give a null certificate or key, so a file that was read can still
    // fail here.
    return !Pki.server.isNull() && !Pki.serverKey.isNull() && !Pki.other.isNull() && !Pki.otherKey.isNull();
}

}  // namespace qx::test
