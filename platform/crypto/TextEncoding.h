#pragma once
// Byte encodings for texts that are hashed or enciphered. Enciphered records are byte
// strings, so the encoding is part of the stored format: the credentials and pass phrases
// were written in the system's ANSI code page, Windows-1252.

#include "qxcrypto_export.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace qx::crypto {

enum class TextEncoding {
    Windows1252,  // the ANSI code page of the Spanish installations; one byte per character
    Utf8,
};

// Raises qx::EEncodingError when the text holds a character the encoding cannot represent
// (the message never quotes the text: it may be a secret).
QXCRYPTO_EXPORT QByteArray EncodeText(QStringView text, TextEncoding encoding);

// Windows-1252 decoding is total: the five bytes the code page leaves undefined become the
// control characters of the same code, so every byte string round-trips. Invalid UTF-8
// raises qx::EEncodingError.
QXCRYPTO_EXPORT QString DecodeText(QByteArrayView bytes, TextEncoding encoding);

}  // namespace qx::crypto
