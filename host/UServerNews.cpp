/*
 * Cuts the two notices out of an information server's answer and builds the URL that asks for
 * them. ServerNewsUrl starts from ServerBaseUrl, so a setting that one rejects gives an empty URL
 * here too.
 */
#include "host/UServerNews.h"

#include "platform/core/TextCodecs.h"

#include <QStringDecoder>
#include <QUrlQuery>

namespace {

QString between(const QString& text, const QString& start, const QString& end)
{
    // The end marker is searched for only after the start marker, so an earlier one is ignored; a
    // length of -1 makes mid() run to the end.
    const qsizetype from = text.indexOf(start);
    if (from < 0) return {};
    const qsizetype begin = from + start.size();
    const qsizetype to = text.indexOf(end, begin);
    return text.mid(begin, to < 0 ? -1 : to - begin);
}

}  // namespace

TServerNotice ParseServerNotice(const QByteArray& Answer)
{
    // Stateless makes a sequence cut off at the end count as an error.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(Answer);
    if (utf8.hasError()) text = qx::FromWindows1252(Answer);
    return {between(text, QStringLiteral("<general><![CDATA["), QStringLiteral("]]></general>")),
            between(text, QStringLiteral("<usuario><![CDATA["), QStringLiteral("]]></usuario>"))};
}

QUrl ServerBaseUrl(const QString& Host)
{
    const QString host = Host.trimmed();
    if (host.isEmpty()) return {};
    QUrl url = host.contains(QStringLiteral("://")) ? QUrl(host) : QUrl(QStringLiteral("https://") + host);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QStringLiteral("https") && scheme != QStringLiteral("http")))
        return {};
    return url;
}

QUrl ServerNewsUrl(const QString& Host, const QString& Serial)
{
    QUrl url = ServerBaseUrl(Host);
    if (url.isEmpty()) return {};
    url.setPath(QStringLiteral("/clientes/sinfo.php"));
    // Base64 keeps "+", "/" and "=", which the query must carry encoded.
    const QString user = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(Serial.toUtf8().toBase64())));
    // StrictMode keeps the escapes as written: serial "a" becomes "YQ==" and is sent as
    // "YQ%3D%3D".
    url.setQuery(QStringLiteral("user=") + user, QUrl::StrictMode);
    return url;
}
