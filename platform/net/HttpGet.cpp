#include "platform/net/HttpGet.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace qx {

QNetworkProxy ProxyFromSettings(const QString& Acceso, const QString& Proxy, const QString& ProxyPort)
{
    if (Acceso.trimmed().toInt() <= 0) return QNetworkProxy(QNetworkProxy::NoProxy);
    const int port = ProxyPort.trimmed().toInt();
    return QNetworkProxy(QNetworkProxy::HttpProxy, Proxy.trimmed(), quint16(port > 0 && port <= 65535 ? port : 0));
}

HttpGet::HttpGet(QObject* parent) : QObject(parent), FManager(new QNetworkAccessManager(this))
{
    FManager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

HttpGet::~HttpGet() { Abort(); }

void HttpGet::SetProxy(const QNetworkProxy& Proxy) { FManager->setProxy(Proxy); }

void HttpGet::Abort()
{
    if (QNetworkReply* r = FReply) {
        FReply = nullptr;
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
}

void HttpGet::Get(const QUrl& Url, Done OnDone)
{
    Abort();
    QNetworkRequest request(Url);
    request.setTransferTimeout(FTimeout);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = FManager->get(request);
    FReply = reply;
    auto body = std::make_shared<QByteArray>();
    auto tooBig = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, body, tooBig] {
        *body += reply->readAll();
        if (body->size() > FMaxBytes) {
            *tooBig = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, tooBig, OnDone = std::move(OnDone)] {
        if (FReply != reply) return;
        FReply = nullptr;
        reply->deleteLater();
        *body += reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (*tooBig || body->size() > FMaxBytes) {
            OnDone(false, {}, QStringLiteral("la respuesta supera el tamaño permitido"));
        } else if (reply->error() != QNetworkReply::NoError) {
            OnDone(false, {}, reply->errorString());
        } else if (status < 200 || status > 299) {
            OnDone(false, {}, QStringLiteral("el servidor respondió %1").arg(status));
        } else {
            OnDone(true, *body, {});
        }
    });
}

}  // namespace qx
