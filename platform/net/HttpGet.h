#pragma once
// One HTTP GET at a time on the caller's event loop (no thread): the answer's body when the
// server gave a 2xx answer within the time limit and the size limit, otherwise a failure with
// its reason. https is checked (certificate and host name) as Qt checks it by default.
//
//     auto* get = new HttpGet(window);
//     get->SetProxy(proxy);
//     get->Get(url, [](bool ok, const QByteArray& body, const QString& why) { ... });

#include "qxnet_export.h"

#include <QByteArray>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace qx {

// The proxy of the "General/Internet" settings: Acceso above 0 means through Proxy:ProxyPort
// (a text that is no number counts as 0), otherwise none.
QXNET_EXPORT QNetworkProxy ProxyFromSettings(const QString& Acceso, const QString& Proxy, const QString& ProxyPort);

class QXNET_EXPORT HttpGet : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(bool Ok, const QByteArray& Body, const QString& Reason)>;

    explicit HttpGet(QObject* parent = nullptr);
    ~HttpGet() override;

    void SetProxy(const QNetworkProxy& Proxy);
    void SetTimeout(int Milliseconds) { FTimeout = Milliseconds; }
    void SetMaxBytes(qint64 Bytes) { FMaxBytes = Bytes; }

    // Starts the request; a request still running is abandoned first (its Done is not called).
    // Done runs once, later, from the event loop.
    void Get(const QUrl& Url, Done OnDone);
    // The same request, with the body handed over as it arrives and no size limit: OnHead once
    // with the announced length (-1 when none) when a 2xx answer starts, OnData for each part
    // (answering false stops the request, which then fails); Done gets an empty body. A
    // non-2xx answer hands over nothing.
    using Head = std::function<void(qint64 Length)>;
    using Data = std::function<bool(const QByteArray& Part)>;
    void Stream(const QUrl& Url, Head OnHead, Data OnData, Done OnDone);
    void Abort();
    bool Running() const { return !FReply.isNull(); }

private:
    QNetworkReply* send(const QUrl& Url);

    QNetworkAccessManager* FManager;
    QPointer<QNetworkReply> FReply;
    int FTimeout = 15000;
    qint64 FMaxBytes = qint64(1) << 20;
};

}  // namespace qx
