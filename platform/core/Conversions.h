#pragma once
// Integer text conversions as the system's code relies on them: decimal with an optional sign
// and leading blanks, or hexadecimal written "$1F" or "0x1F". Anything else, trailing blanks
// included, is not a number; StrToInt then raises EConvertError.

#include "qxcore_export.h"

#include <QString>
#include <cstdint>

namespace qx {

QXCORE_EXPORT bool TryStrToInt(const QString& text, std::int32_t& out);
QXCORE_EXPORT bool TryStrToInt64(const QString& text, qint64& out);
QXCORE_EXPORT std::int32_t StrToInt(const QString& text);
QXCORE_EXPORT qint64 StrToInt64(const QString& text);
QXCORE_EXPORT std::int32_t StrToIntDef(const QString& text, std::int32_t fallback);
QXCORE_EXPORT qint64 StrToInt64Def(const QString& text, qint64 fallback);

// Upper-case hexadecimal padded with "0" to at least `digits`; a negative value shows its
// two's complement in 8 (or 16) digits, so IntToHex(-1, 8) is "FFFFFFFF".
QXCORE_EXPORT QString IntToHex(std::int32_t value, int digits);
QXCORE_EXPORT QString IntToHex(qint64 value, int digits);

}  // namespace qx
