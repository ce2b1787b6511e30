#pragma once
// A blocking SOAP 1.1 caller over HTTPS. The call waits in a local event loop that leaves user
// input alone (with the busy cursor on the GUI thread), works on any thread that has an event
// loop, and ends with the Body's answer element or a typed SoapError; a call on a thread whose
// interruption is requested ends at once with a connection failure. TLS is always verified,
// chain and host name, against the system's authorities plus an optional extra CA file.
// Requests are never logged: they carry credentials.

#include "platform/net/XmlTree.h"
#include "qxnet_export.h"

#include <QByteArray>
#include <QNetworkProxy>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <stdexcept>

class QXmlStreamWriter;

namespace qx {

enum class SoapFailure { Timeout, Connection, Tls, HttpStatus, Fault, Malformed };

class QXNET_EXPORT SoapError : public std::runtime_error {
public:
    SoapError(SoapFailure kind, const QString& message, int httpStatus = 0, QString faultCode = {},
              QString faultString = {});
    SoapFailure kind() const { return FKind; }
    const QString& message() const { return FMessage; }
    int httpStatus() const { return FHttpStatus; }
    const QString& faultCode() const { return FFaultCode; }
    const QString& faultString() const { return FFaultString; }

private:
    SoapFailure FKind;
    QString FMessage;
    int FHttpStatus;
    QString FFaultCode;
    QString FFaultString;
};

struct SoapOptions {
    int connectTimeoutMs = 15000;  // up to the end of the TLS handshake
    int answerTimeoutMs = 60000;   // from the request sent to the whole answer
    QString caFile;                // extra authorities, beside the system's
    QNetworkProxy proxy{QNetworkProxy::NoProxy};
    // A TLS backend cipher string used only for requests to one of cipherHosts ("host:port",
    // compared without case); certificate and host-name checks never change.
    QByteArray cipherString;
    QStringList cipherHosts;
};

class QXNET_EXPORT SoapClient {
public:
    using ResponseHook = std::function<void(const QString& method, const QByteArray& raw)>;

    explicit SoapClient(SoapOptions options = {});
    ~SoapClient();
    SoapClient(const SoapClient&) = delete;
    SoapClient& operator=(const SoapClient&) = delete;

    const QUrl& url() const { return FUrl; }
    void setUrl(const QUrl& url) { FUrl = url; }
    const SoapOptions& options() const { return FOptions; }
    void setOptions(const SoapOptions& o) { FOptions = o; }
    // Runs after every answer that came back, with its bytes as they came, before decoding;
    // SOAP faults and malformed answers included.
    void setResponseHook(ResponseHook hook) { FHook = std::move(hook); }

    // Posts envelope with text/xml and SOAPAction; returns the first element inside Body.
    XmlNode call(const QString& method, const QByteArray& soapAction, const QByteArray& envelope);

private:
    QUrl FUrl;
    SoapOptions FOptions;
    ResponseHook FHook;
};

// A SOAP 1.1 envelope around what body writes inside soap:Body.
QXNET_EXPORT QByteArray soapEnvelope(const std::function<void(QXmlStreamWriter&)>& body);

// Calls waiting right now in any thread; idle-time work stays out while it is not 0.
QXNET_EXPORT int soapCallsInProgress();

}  // namespace qx
