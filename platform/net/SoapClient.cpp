/*
 * Sends one SOAP request over a TLS connection of its own and returns the first element inside the
 * answer's Body, or throws SoapError. SoapClient::call writes the HTTP request once the socket is
 * encrypted, then runs a local event loop while signals collect the bytes and HttpAnswer decides
 * when the answer is whole. After the loop the outcome is sorted in a fixed order: interruption,
 * timeout, failed connection, no answer, cut answer, fault, HTTP status, unusable message.
 * soapEnvelope builds XML of the kind the call sends, and a process-wide counter tells how many
 * calls are running.
 */
#include "platform/net/SoapClient.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QTimer>
#include <QXmlStreamWriter>
#include <atomic>

namespace qx {

namespace {

// Atomic because calls may run in several threads at once.
std::atomic<int> gCallsInProgress{0};

const QString kSoap11 = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");

// Counts by its lifetime, so a call that leaves by an exception is taken off too.
class CallCounter {
public:
    CallCounter() { ++gCallsInProgress; }
    ~CallCounter() { --gCallsInProgress; }
    CallCounter(const CallCounter&) = delete;
    CallCounter& operator=(const CallCounter&) = delete;
};

class BusyCursor {
public:
    // The cursor is touched only in a GUI program and on its main thread, where Qt allows it.
    // FShown keeps the decision, so the destructor takes exactly one cursor off Qt's stack if one
    // was put there, and nested calls stay balanced.
    BusyCursor()
        : FShown(qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                 && QThread::currentThread() == QCoreApplication::instance()->thread())
    {
        if (FShown) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~BusyCursor()
    {
        if (FShown) QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool FShown;
};

}  // namespace

// what() gives the message as UTF-8, while FMessage keeps the QString. SoapClient::call passes a
// fault code and text only for SoapFailure::Fault.
SoapError::SoapError(SoapFailure kind, const QString& message, int httpStatus, QString faultCode, QString faultString)
    : std::runtime_error(message.toStdString()), FKind(kind), FMessage(message), FHttpStatus(httpStatus),
      FFaultCode(std::move(faultCode)), FFaultString(std::move(faultString))
{
}

SoapClient::SoapClient(SoapOptions options) : FOptions(std::move(options)) {}

SoapClient::~SoapClient() = default;

namespace {

// One HTTP/1.1 answer read from a connection: complete once its body is whole (by
// Content-Length, chunks, or the end of the connection).
struct HttpAnswer {
    int status = 0;
    QByteArray body;
    bool complete = false;

    // Feeds what has arrived; closed tells that the connection ended.
    void parse(const QByteArray& data, bool closed)
    {
        // Starts again from the first byte each time, since data is everything received so far. An
        // early return leaves complete false, and the next call tries again with more bytes.
        qsizetype start = 0;
        for (;;) {
            const qsizetype end = data.indexOf("\r\n\r\n", start);
            if (end < 0) return;
            const QList<QByteArray> lines = data.mid(start, end - start).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            status = first.value(1).toInt();
            if (status >= 100 && status < 200) {  // an interim answer: the real one follows
                start = end + 4;
                continue;
            }
            qsizetype length = -1;
            bool chunked = false;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon < 0) continue;
                const QByteArray name = lines[i].left(colon).trimmed().toLower();
                const QByteArray value = lines[i].mid(colon + 1).trimmed();
                if (name == "content-length") length = value.toLongLong();
                if (name == "transfer-encoding" && value.toLower().contains("chunked")) chunked = true;
            }
            const QByteArray rest = data.mid(end + 4);
            if (chunked) {
                body.clear();
                qsizetype at = 0;
                // Each chunk is a hexadecimal size, CRLF, the data and CRLF. In
                // "5\r\nhello\r\n0\r\n" eol is 1, the data starts at 3 and the next size at 10,
                // where 0 ends the body. Trailers after it are not waited for.
                for (;;) {
                    const qsizetype eol = rest.indexOf("\r\n", at);
                    if (eol < 0) return;
                    bool ok = false;
                    const qsizetype size = rest.mid(at, eol - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
                    if (!ok) return;
                    if (size == 0) {
                        complete = true;
                        return;
                    }
                    // The chunk has not fully arrived. Its first part is kept, so that a cut
                    // answer still shows what came.
                    if (rest.size() < eol + 2 + size + 2) {
                        body += rest.mid(eol + 2, size);
                        return;
                    }
                    body += rest.mid(eol + 2, size);
                    at = eol + 2 + size + 2;
                }
            }
            if (length >= 0) {
                body = rest.left(length);
                complete = rest.size() >= length;
            } else {
                // Without a length the body runs until the server closes, so only the end of the
                // connection makes it whole.
                body = rest;
                complete = closed;
            }
            return;
        }
    }
};

}  // namespace

XmlNode SoapClient::call(const QString& method, const QByteArray& soapAction, const QByteArray& envelope)
{
    CallCounter counter;
    BusyCursor cursor;
    const QString host = FUrl.host();
    const int port = FUrl.port(443);
    const QString server = host + u':' + QString::number(port);

    // A plain socket rather than the access manager, which sends a request again by itself when
    // a connection drops before the answer: a CAE request must never go out twice unseen.
    QSslSocket socket;
    socket.setProxy(FOptions.proxy);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Added to the default certificates, not put in their place.
    if (!FOptions.caFile.isEmpty()) tls.addCaCertificates(FOptions.caFile);
    // The list is matched as "host:port", so an entry without its port has no effect, and servers
    // not listed keep the default ciphers.
    if (!FOptions.cipherString.isEmpty() && FOptions.cipherHosts.contains(server, Qt::CaseInsensitive))
        tls.setBackendConfigurationOption("CipherString", FOptions.cipherString);
    socket.setSslConfiguration(tls);

    QByteArray path = FUrl.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty()) path = "/";
    if (FUrl.hasQuery()) path += '?' + FUrl.query(QUrl::FullyEncoded).toLatin1();
    // The port is named in Host only when it is not 443. Connection: close asks the server to hang
    // up after answering, which also marks the end of a body sent without a length.
    const QByteArray request = "POST " + path + " HTTP/1.1\r\nHost: " + QUrl::toAce(host)
        + (port == 443 ? QByteArray() : ':' + QByteArray::number(port))
        + "\r\nContent-Type: text/xml; charset=utf-8\r\nSOAPAction: \"" + soapAction
        + "\"\r\nContent-Length: " + QByteArray::number(envelope.size()) + "\r\nConnection: close\r\n\r\n" + envelope;

    // The loop is the context object of the connections below and is declared after the socket, so
    // it is destroyed first. Signals from the dying socket then no longer reach lambdas that refer
    // to these locals.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    bool encrypted = false;
    QString tlsErrors;
    QByteArray received;
    HttpAnswer answer;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        // One timer serves two phases: connecting with the handshake, then, restarted in the
        // encrypted handler, the whole answer. The flag is needed because an aborted socket looks
        // like any lost connection afterwards.
        timedOut = true;
        socket.abort();
        loop.quit();
    });
    QObject::connect(&socket, &QSslSocket::encrypted, &loop, [&] {
        encrypted = true;
        socket.write(request);
        timer.start(FOptions.answerTimeoutMs);
    });
    // Only gathers the texts for the message. Nothing tells the socket to ignore the errors, so
    // the handshake still fails.
    QObject::connect(&socket, &QSslSocket::sslErrors, &loop, [&](const QList<QSslError>& errors) {
        for (const QSslError& e : errors)
            tlsErrors += (tlsErrors.isEmpty() ? QString() : QStringLiteral("; ")) + e.errorString();
    });
    QObject::connect(&socket, &QSslSocket::readyRead, &loop, [&] {
        received += socket.readAll();
        answer.parse(received, false);
        if (answer.complete) loop.quit();
    });
    QObject::connect(&socket, &QSslSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QSslSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError e) {
        // Once encrypted, a close by the server is the normal end of an answer, and disconnected
        // ends the loop for it. Other errors quit here, because a connection that was not
        // established may give no disconnected signal.
        if (e != QAbstractSocket::RemoteHostClosedError || !encrypted) loop.quit();
    });
    // A worker thread asked to stop does not wait out its call.
    bool interrupted = false;
    // An interruption request is a flag without a signal, so it is polled every 100 ms.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (!QThread::currentThread()->isInterruptionRequested()) return;
        interrupted = true;
        socket.abort();
        loop.quit();
    });
    watch.start(100);
    timer.start(FOptions.connectTimeoutMs);
    socket.connectToHostEncrypted(host, quint16(port));
    // Catches a request made before the loop starts. Leaving out user input keeps a click from
    // starting something else, such as a second call, in the middle of this one; Qt delivers those
    // events later.
    if (!QThread::currentThread()->isInterruptionRequested()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    else interrupted = true;
    timer.stop();
    watch.stop();
    if (interrupted) {
        socket.abort();
        throw SoapError(SoapFailure::Connection, QStringLiteral("La llamada a %1 (%2) se interrumpió.").arg(host, method));
    }
    if (!answer.complete) {
        // Bytes that came just before the close may still be unread. Parsing with closed set to
        // true then completes a body that has no announced length.
        if (socket.isOpen()) received += socket.readAll();
        answer.parse(received, true);
    }
    // Taken before the abort, so that they describe the call and not its teardown.
    const QAbstractSocket::SocketError socketError = socket.error();
    const QString socketErrorText = socket.errorString();
    socket.abort();

    // Tested before encrypted and status: a timeout can leave both unset, and it would then be
    // reported as a failed connection.
    if (timedOut)
        throw SoapError(SoapFailure::Timeout, QStringLiteral("El servidor %1 no respondió a tiempo (%2).").arg(host, method));
    if (!encrypted) {
        if (!tlsErrors.isEmpty() || socketError == QAbstractSocket::SslHandshakeFailedError
            || socketError == QAbstractSocket::SslInternalError || socketError == QAbstractSocket::SslInvalidUserDataError)
            throw SoapError(SoapFailure::Tls, QStringLiteral("No se pudo establecer una conexión segura con %1: %2")
                                                  .arg(host, tlsErrors.isEmpty() ? socketErrorText : tlsErrors));
        throw SoapError(SoapFailure::Connection, QStringLiteral("No se pudo conectar con %1: %2").arg(host, socketErrorText));
    }
    // The request had already been written by now, so the server may have carried it out; this
    // failure does not mean that nothing happened.
    if (answer.status == 0)
        throw SoapError(SoapFailure::Connection,
                        QStringLiteral("La conexión con %1 se cortó antes de recibir la respuesta a %2.").arg(host, method));
    const QByteArray& raw = answer.body;
    // The hook gets the raw body before the checks below throw, so it also sees cut answers,
    // faults and error pages.
    if (FHook) FHook(method, raw);
    if (!answer.complete)
        throw SoapError(SoapFailure::Malformed, QStringLiteral("La respuesta de %1 a %2 llegó incompleta.").arg(host, method));
    const int status = answer.status;

    QString parseError;
    const std::optional<XmlNode> doc = parseXml(raw, &parseError);
    const XmlNode* body = doc && doc->name == QLatin1String("Envelope") ? doc->child(QStringLiteral("Body")) : nullptr;
    const XmlNode* node = body && !body->children.isEmpty() ? &body->children.first() : nullptr;
    // Tested before the HTTP status, because SOAP servers usually send a fault with status 500,
    // and its code and text say more than the number.
    if (node && node->name == QLatin1String("Fault")) {
        // SOAP 1.1 faultcode/faultstring, or the 1.2 shape.
        QString code = node->value(QStringLiteral("faultcode"));
        QString text = node->value(QStringLiteral("faultstring"));
        if (code.isEmpty()) {
            // The subcode is preferred because the 1.2 Code/Value holds only a broad class such as
            // Sender or Receiver.
            const QString sub = node->value(QStringLiteral("Code/Subcode/Value"));
            code = sub.isEmpty() ? node->value(QStringLiteral("Code/Value")) : sub;
            text = node->value(QStringLiteral("Reason/Text"));
        }
        throw SoapError(SoapFailure::Fault, QStringLiteral("%1: %2").arg(code, text), status, code, text);
    }
    if (status != 200)
        throw SoapError(SoapFailure::HttpStatus,
                        QStringLiteral("El servidor %1 respondió con el estado HTTP %2.").arg(host).arg(status), status);
    if (!node)
        throw SoapError(SoapFailure::Malformed,
                        QStringLiteral("La respuesta de %1 a %2 no es un mensaje SOAP válido%3")
                            .arg(host, method, parseError.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + parseError));
    // Returned by value, since node points into doc, which ends with this call.
    return *node;
}

QByteArray soapEnvelope(const std::function<void(QXmlStreamWriter&)>& body)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    // Declared before the first element, so the soap prefix is written on Envelope and covers Body
    // as well.
    w.writeNamespace(kSoap11, QStringLiteral("soap"));
    w.writeStartElement(kSoap11, QStringLiteral("Envelope"));
    w.writeStartElement(kSoap11, QStringLiteral("Body"));
    // The callback must close each element it opens; otherwise the two end calls below would close
    // its elements instead of Body and Envelope. Writing nothing gives an empty Body.
    body(w);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// Covers the calls of all threads and clients in the process; the number may have changed by the
// time the caller uses it.
int soapCallsInProgress() { return gCallsInProgress.load(); }

}  // namespace qx
