/*
 * Turns byte counts, elapsed seconds and request errors into the texts the download window shows.
 * SizeText and SpeedText pick a unit and leave the number to FormatHashes, while ProgressText and
 * ProgressCaption join those results. No state is kept between calls; besides the arguments, only
 * the default locale's separator affects a result.
 */
#include "setupfetch/ProgressTexts.h"

#include <QLocale>

#include <cmath>

namespace qx {

QString FormatHashes(double value)
{
    // Rounding to hundredths before splitting lets a carry reach the whole part: 1.999 becomes 200
    // and prints as "2". A value that rounds to zero gives an empty text, without a sign.
    const bool negative = value < 0;
    const qint64 hundredths = std::llround(std::fabs(value) * 100.0);
    const qint64 whole = hundredths / 100;
    const int fraction = int(hundredths % 100);
    QString text = whole ? QString::number(whole) : QString();
    if (fraction) {
        // Padding keeps 5 hundredths as "05"; 50 becomes "50" and then loses its zero.
        QString digits = QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
        if (digits.endsWith(QLatin1Char('0'))) digits.chop(1);
        text += QLocale().decimalPoint() + digits;
    }
    if (negative && !text.isEmpty()) text.prepend(QLatin1Char('-'));
    return text;
}

QString SizeText(qint64 bytes)
{
    // Both comparisons are strict: 1024 prints as "1024 bytes" and 1048576 as "1024 Kb.".
    if (bytes > 1024) {
        const double kb = bytes / 1024.0;
        if (kb > 1024) return FormatHashes(kb / 1024.0) + QStringLiteral(" Mb.");
        return FormatHashes(kb) + QStringLiteral(" Kb.");
    }
    return QString::number(bytes) + QStringLiteral(" bytes");
}

QString SpeedText(qint64 bytes, double seconds)
{
    const double rate = seconds > 0 ? bytes / seconds : 0.0;
    if (rate > 1024) {
        const double kb = rate / 1024.0;
        if (kb > 1024) return FormatHashes(kb / 1024.0) + QStringLiteral(" Mbytes/seg.");
        return FormatHashes(kb) + QStringLiteral(" Kbytes/seg.");
    }
    return QString::number(std::llround(rate)) + QStringLiteral(" bytes/seg.");
}

QString PercentText(qint64 received, qint64 total)
{
    // Covers the unknown length, -1 in the window, and keeps the division away from zero.
    if (total <= 0) return QString();
    return QString::number(std::llround(double(received) / double(total) * 100.0))
           + QLatin1Char('%');
}

QString ProgressText(qint64 received, qint64 total, double seconds)
{
    QString text = SizeText(received);
    if (total > 0) text += QLatin1Char('/') + SizeText(total);
    return text + QLatin1Char('(') + SpeedText(received, seconds) + QLatin1Char(')');
}

QString ProgressCaption(qint64 received, qint64 total)
{
    if (total <= 0) return kCaptionDownloading.toString();
    return QStringLiteral("Descargando instalador.. (%1)").arg(PercentText(received, total));
}

QString FailureText(QNetworkReply::NetworkError error, int httpStatus)
{
    // The status goes first because Qt also reports an error code for answers such as 404, and the
    // number says more.
    if (httpStatus >= 400)
        return QStringLiteral("Error en la descarga: el servidor respondió %1").arg(httpStatus);
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return QStringLiteral("Error en la descarga: no se pudo conectar con el servidor");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("Error en la descarga: el certificado del servidor no es válido");
    case QNetworkReply::ProtocolUnknownError:
        return kTextBadAddress.toString();
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("Error en la descarga: redirección no permitida");
    default:
        return QStringLiteral("Error en la descarga");
    }
}

} // namespace qx
