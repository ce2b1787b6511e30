/*
 * Turns text into 32- and 64-bit integers and integers into hexadecimal. Reading rests on one
 * function, parse, which the two Try functions call with the wanted width. The StrToInt and Def
 * variants build on those, differing only in whether a failure throws or yields the fallback.
 */
#include "platform/core/Conversions.h"

#include "platform/core/Exceptions.h"

#include <limits>

namespace qx {

namespace {

// Reads the whole text as a 32- or 64-bit integer. Hexadecimal digits are the bit pattern, so
// "$FFFFFFFF" is -1 as a 32-bit value.
bool parse(const QString& text, qint64& out, bool bits32)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' ')) ++i;
    // The sign is read before the prefix, so "-$10" is -16 while "$-10" is refused.
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Refuses text with no digits: empty, only blanks, a lone sign or a bare prefix.
    if (i >= n) return false;
    quint64 value = 0;
    const quint64 maxBits = bits32 ? 0xFFFFFFFFull : std::numeric_limits<quint64>::max();
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0) return false;
        // Tests for overflow before multiplying, since the unsigned product would wrap silently.
        // At 32 bits in decimal, 429496729 may still take a 5 (4294967295) but not a 6.
        if (value > (maxBits - static_cast<quint64>(digit)) / static_cast<quint64>(base)) return false;
        value = value * static_cast<quint64>(base) + static_cast<quint64>(digit);
    }
    if (base == 16) {
        // The digits are the bit pattern of the value.
        qint64 v = bits32 ? static_cast<qint64>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)))
                          : static_cast<qint64>(value);
        out = negative ? -v : v;
        return true;
    }
    const quint64 maxPositive = bits32 ? 0x7FFFFFFFull : static_cast<quint64>(std::numeric_limits<qint64>::max());
    // The negative range reaches one further: "-2147483648" fits in 32 bits, "2147483648" does
    // not.
    if (value > maxPositive + (negative ? 1 : 0)) return false;
    // Subtracting as unsigned gives the lowest 64-bit value without overflowing a signed negation.
    out = negative ? static_cast<qint64>(0 - value) : static_cast<qint64>(value);
    return true;
}

[[noreturn]] void notInteger(const QString& text)
{
    throw EConvertError(QStringLiteral("'%1' no es un valor entero válido").arg(text));
}

}  // namespace

bool TryStrToInt(const QString& text, std::int32_t& out)
{
    // parse writes 64 bits, so the result goes through a local and `out` changes only on success.
    qint64 v = 0;
    if (!parse(text, v, true)) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

bool TryStrToInt64(const QString& text, qint64& out) { return parse(text, out, false); }

std::int32_t StrToInt(const QString& text)
{
    std::int32_t v = 0;
    if (!TryStrToInt(text, v)) notInteger(text);
    return v;
}

qint64 StrToInt64(const QString& text)
{
    qint64 v = 0;
    if (!TryStrToInt64(text, v)) notInteger(text);
    return v;
}

// The fallback covers numbers out of range as well as malformed text.
std::int32_t StrToIntDef(const QString& text, std::int32_t fallback)
{
    std::int32_t v = 0;
    return TryStrToInt(text, v) ? v : fallback;
}

qint64 StrToInt64Def(const QString& text, qint64 fallback)
{
    qint64 v = 0;
    return TryStrToInt64(text, v) ? v : fallback;
}

// The cast to unsigned gives the two's complement digits instead of a minus sign. Padding never
// cuts: IntToHex(0x1234, 2) is "1234".
QString IntToHex(std::int32_t value, int digits)
{
    return QString::number(static_cast<std::uint32_t>(value), 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

// The argument's type selects the overload, so -1 passed as qint64 gives sixteen F digits even
// when `digits` is 8.
QString IntToHex(qint64 value, int digits)
{
    return QString::number(static_cast<quint64>(value), 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

}  // namespace qx
