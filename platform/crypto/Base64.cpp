/*
 * Converts bytes to Base64 text and back, rejecting malformed text instead of skipping over it.
 */
#include "platform/crypto/Base64.h"

#include "platform/core/Exceptions.h"

namespace qx::crypto {

QString Base64Encode(QByteArrayView data)
{
    return QString::fromLatin1(data.toByteArray().toBase64());
}

QByteArray Base64Decode(QStringView text)
{
    const auto invalid = [] { return EConvertError(QStringLiteral("El texto no está codificado en Base64.")); };
    // Refuses text without its padding, such as "YWI"; empty text passes and decodes to nothing.
    if (text.size() % 4 != 0) throw invalid();
    QByteArray ascii(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Checked before narrowing, or U+0141 would be cut to 0x41 and pass as "A".
        if (c >= 0x80) throw invalid();
        ascii[i] = static_cast<char>(c);
    }
    auto result = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!result) throw invalid();
    return std::move(result.decoded);
}

}  // namespace qx::crypto
