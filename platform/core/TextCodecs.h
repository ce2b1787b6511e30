#pragma once
// Text as the stored data of the original platform keeps it: single-byte Windows-1252 ("ANSI")
// and UTF-16 little-endian. Qt has no Windows-1252 codec without ICU, so it lives here.

#include "qxcore_export.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace qx {

// Every byte decodes: the five bytes Windows-1252 leaves undefined (81 8D 8F 90 9D) become
// the C1 control characters of the same value, as the platform does, so bytes survive a round trip.
QXCORE_EXPORT QString FromWindows1252(QByteArrayView bytes);

// Characters without a Windows-1252 byte become '?' (one per code point), as the platform's
// ANSI conversion does.
QXCORE_EXPORT QByteArray ToWindows1252(QStringView text);

// As ToWindows1252, but a character without a byte raises EEncodingError (whose message does
// not quote the text).
QXCORE_EXPORT QByteArray ToWindows1252Strict(QStringView text);

// True when every character of text has a Windows-1252 byte.
QXCORE_EXPORT bool IsWindows1252(QStringView text);

// One character at a time: the character of a byte, and the byte of a code unit (-1 when the
// code page has none).
QXCORE_EXPORT QChar Windows1252ToChar(unsigned char byte);
QXCORE_EXPORT int CharToWindows1252(char16_t unit);

// UTF-16LE code units, unpaired surrogates kept as they are. An odd last byte is ignored.
QXCORE_EXPORT QString FromUtf16LE(QByteArrayView bytes);
QXCORE_EXPORT QByteArray ToUtf16LE(QStringView text);

}  // namespace qx
