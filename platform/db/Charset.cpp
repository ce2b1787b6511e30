/*
 * Converts text between QString and one-byte-per-character Latin-1 buffers, and refuses characters
 * that the single byte cannot hold instead of substituting them.
 */
#include "platform/db/Charset.h"

#include "platform/core/Exceptions.h"

namespace qx {

QByteArray ToLatin1Strict(const QString& text, const QString& what)
{
    const qsizetype n = text.size();
    // Each UTF-16 unit gives exactly one byte, so the size is known up front. The buffer can start
    // uninitialized because the loop either writes every byte or throws.
    QByteArray out(n, Qt::Uninitialized);
    const QChar* src = text.constData();
    char* dst = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = src[i].unicode();
        if (c > 0xFF) {
            QString shown = QString(src[i]);
            char32_t code = c;
            // A character beyond U+FFFF takes two units: D83D DE00 is joined and reported as
            // U+1F600. A lone surrogate is reported under its own code.
            if (src[i].isHighSurrogate() && i + 1 < n && src[i + 1].isLowSurrogate()) {
                shown += src[i + 1];
                code = QChar::surrogateToUcs4(src[i], src[i + 1]);
            }
            const QString hex = QStringLiteral("U+%1").arg(quint32(code), 4, 16, QLatin1Char('0')).toUpper();
            throw EEncodingError(
                what.isEmpty()
                    ? QStringLiteral("El texto contiene el carácter «%1» (%2), que la base de datos no admite "
                                     "(juego de caracteres ISO8859_1).").arg(shown, hex)
                    : QStringLiteral("El texto de %1 contiene el carácter «%2» (%3), que la base de datos no "
                                     "admite (juego de caracteres ISO8859_1).").arg(what, shown, hex));
        }
        dst[i] = char(c);
    }
    return out;
}

QString FromLatin1(const char* data, int size) { return QString::fromLatin1(data, size); }

}  // namespace qx
