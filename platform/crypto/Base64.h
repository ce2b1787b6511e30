#pragma once
// Base64 with the standard alphabet, "=" padding and no line breaks: the text form of
// enciphered records.

#include "qxcrypto_export.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace qx::crypto {

QXCRYPTO_EXPORT QString Base64Encode(QByteArrayView data);

// Strict: a character outside the alphabet, a length that is not a multiple of four or
// misplaced padding raises qx::EConvertError.
QXCRYPTO_EXPORT QByteArray Base64Decode(QStringView text);

}  // namespace qx::crypto
