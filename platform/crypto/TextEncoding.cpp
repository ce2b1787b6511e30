/*
 * Converts text to bytes and back, refusing malformed UTF-8 in both directions instead of
 * substituting characters. Windows-1252 is left to the core codecs.
 */
#include "platform/crypto/TextEncoding.h"

#include "platform/core/Exceptions.h"
#include "platform/core/TextCodecs.h"

#include <QStringDecoder>

namespace qx::crypto {

QByteArray EncodeText(QStringView text, TextEncoding encoding)
{
    if (encoding == TextEncoding::Utf8) {
        // An unpaired surrogate fails this test; toUtf8 alone would silently replace it.
        if (text.isValidUtf16()) return text.toUtf8();
        throw EEncodingError(QStringLiteral("El texto contiene caracteres inválidos y no puede codificarse en UTF-8."));
    }
    return ToWindows1252Strict(text);
}

QString DecodeText(QByteArrayView bytes, TextEncoding encoding)
{
    if (encoding == TextEncoding::Utf8) {
        // Stateless makes a sequence cut off at the end count as an error, rather than being kept
        // for a following call.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(bytes);
        if (decoder.hasError())
            throw EEncodingError(QStringLiteral("El texto no es UTF-8 válido."));
        return text;
    }
    return FromWindows1252(bytes);
}

}  // namespace qx::crypto
