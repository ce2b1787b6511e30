/*
 * Runs one asynchronous GET at a time, either handing the body over in parts as it arrives or
 * collecting it whole up to a size limit. send() drops the request in progress and records the new
 * reply in FReply. The handlers compare their own reply with FReply to learn whether they are
 * still current, because a callback may abort or start another request. The completion callback
 * runs at most once per request, and not at all for one that was aborted or replaced.
 */
#include "platform/net/HttpGet.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace qx {

QNetworkProxy ProxyFromSettings(const QString& Acceso, const QString& Proxy, const QString& ProxyPort)
{
    // Text that is not a number converts to 0 and so means a direct connection, as do zero and
    // negative values.
    if (Acceso.trimmed().toInt() <= 0) return QNetworkProxy(QNetworkProxy::NoProxy);
    const int port = ProxyPort.trimmed().toInt();
    // A port outside 1 to 65535 becomes 0. Without the range test the cast would wrap, turning
    // 70000 into 4464.
    return QNetworkProxy(QNetworkProxy::HttpProxy, Proxy.trimmed(), quint16(port > 0 && port <= 65535 ? port : 0));
}

HttpGet::HttpGet(QObject* parent) : QObject(parent), FManager(new QNetworkAccessManager(this))
{
    // Set explicitly so that a proxy configured for the whole application is not used until
    // SetProxy() asks for one.
    FManager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

HttpGet::~HttpGet() { Abort(); }

void HttpGet::SetProxy(const QNetworkProxy& Proxy) { FManager->setProxy(Proxy); }

void HttpGet::Abort()
{
    if (QNetworkReply* r = FReply) {
        // FReply is cleared and the signals are cut before abort(), which emits finished() and
        // would otherwise run the completion callback. Deletion is deferred because this may be
        // called from inside one of the reply's own signals.
        FReply = nullptr;
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
}

QNetworkReply* HttpGet::send(const QUrl& Url)
{
    Abort();
    QNetworkRequest request(Url);
    request.setTransferTimeout(FTimeout);
    // Follows redirects except those that go from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = FManager->get(request);
    FReply = reply;
    return reply;
}

namespace {

// Gives 0 when there is no HTTP status, for example after a failed connection.
int statusOf(QNetworkReply* reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

}  // namespace

// OnHead and OnData may be empty, but OnDone is called without a test and must be set.
void HttpGet::Stream(const QUrl& Url, Head OnHead, Data OnData, Done OnDone)
{
    QNetworkReply* reply = send(Url);
    struct State {
        bool headed = false;
        bool refused = false;
    };
    auto state = std::make_shared<State>();
    // Redirects answer with bodies of their own: only the final 2xx answer is handed over.
    auto head = [this, reply, state, OnHead] {
        const int status = statusOf(reply);
        if (status < 200 || status > 299 || !reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isNull())
            return false;
        // Both metaDataChanged and readyRead come through here, so the flag keeps OnHead to a
        // single call. A length of -1 means the server announced none.
        if (!state->headed) {
            state->headed = true;
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (OnHead) OnHead(length.isValid() ? length.toLongLong() : -1);
        }
        // OnHead may have aborted this request or started another, in which case no data may
        // follow.
        return FReply == reply;
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, head);
    auto take = [reply, state, head, OnData] {
        if (state->refused) return;
        if (!head()) {
            // Reads and discards the body of a redirect or an error answer.
            reply->readAll();
            return;
        }
        const QByteArray part = reply->readAll();
        if (!part.isEmpty() && OnData && !OnData(part)) {
            // Set before abort(), which emits finished(): the handler there uses this flag to
            // report a stopped download instead of a network error.
            state->refused = true;
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::readyRead, this, take);
    connect(reply, &QNetworkReply::finished, this, [this, reply, state, take, OnDone = std::move(OnDone)] {
        if (FReply != reply) return;
        // Collects bytes still buffered at the end. This can run the caller's callbacks, so the
        // reply is checked again afterwards.
        if (reply->error() == QNetworkReply::NoError) take();
        if (FReply != reply) return;
        // Cleared before OnDone, so that the callback can start a new request without aborting
        // this finished reply.
        FReply = nullptr;
        reply->deleteLater();
        const int status = statusOf(reply);
        if (state->refused)
            OnDone(false, {}, QStringLiteral("la descarga se detuvo"));
        else if (reply->error() != QNetworkReply::NoError)
            OnDone(false, {}, reply->errorString());
        else if (status < 200 || status > 299)
            OnDone(false, {}, QStringLiteral("el servidor respondió %1").arg(status));
        else
            OnDone(true, {}, {});
    });
}

void HttpGet::Get(const QUrl& Url, Done OnDone)
{
    QNetworkReply* reply = send(Url);
    auto body = std::make_shared<QByteArray>();
    auto tooBig = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, body, tooBig] {
        *body += reply->readAll();
        // A body of exactly FMaxBytes is accepted and one byte more stops the transfer. The flag
        // is set before abort() because finished() reads it.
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
        // Size is tested first, since stopping the transfer also leaves a cancellation error in
        // the reply. The bytes read just above can cross the limit as well, so the size is
        // compared again.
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
