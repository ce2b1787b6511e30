/*
 * Converts between Qt's UTF-16 text and two stored byte forms, Windows-1252 and UTF-16LE. Decoding
 * looks up bytes 0x80 to 0x9F in kHigh and widens the others unchanged. Encoding goes through
 * ByteFor, which searches the same table in reverse, so the two directions agree. The lossy and
 * the strict encoder share the Encode loop and differ only in the callback run for a character
 * without a byte.
 */
#include "platform/core/TextCodecs.h"

#include "platform/core/Exceptions.h"

#include <array>

namespace qx {

namespace {

// Code points of bytes 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The byte for a code unit, or -1 when the code page has none.
int ByteFor(char16_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
    // The position in the table gives the byte: U+20AC is at index 0 and returns 0x80. U+0080 is
    // not in the table, so it returns -1, while U+0081 maps to itself.
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == u) return static_cast<int>(0x80 + i);
    return -1;
}

template <typename OnMissing>
QByteArray Encode(QStringView text, OnMissing onMissing)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        const int b = ByteFor(u);
        if (b >= 0) {
            out.append(static_cast<char>(b));
            continue;
        }
        // A surrogate pair is one character and gets one replacement.
        const bool pair = QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t cp = pair ? QChar::surrogateToUcs4(u, text[i + 1].unicode()) : u;
        if (pair) ++i;
        // The callback runs before the '?' is written, so one that throws ends the encoding and
        // the caller gets no partial result.
        onMissing(cp);
        out.append('?');
    }
    return out;
}

}  // namespace

QChar Windows1252ToChar(unsigned char b) { return QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b)); }

int CharToWindows1252(char16_t unit) { return ByteFor(unit); }

QString FromWindows1252(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Plain char may be signed; without the cast a byte such as 0x80 would be negative and
        // miss the table range.
        const auto b = static_cast<unsigned char>(bytes[i]);
        d[i] = QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b));
    }
    return out;
}

QByteArray ToWindows1252(QStringView text)
{
    return Encode(text, [](char32_t) {});
}

QByteArray ToWindows1252Strict(QStringView text)
{
    // The message names no character: the text may be a secret.
    return Encode(text, [](char32_t) {
        throw EEncodingError(QStringLiteral("El texto tiene caracteres que no existen en la página de códigos Windows-1252"));
    });
}

bool IsWindows1252(QStringView text)
{
    // Testing single code units is enough, since neither half of a surrogate pair has a byte.
    // Empty text gives true.
    for (QChar c : text)
        if (ByteFor(c.unicode()) < 0) return false;
    return true;
}

QString FromUtf16LE(QByteArrayView bytes)
{
    const qsizetype n = bytes.size() / 2;
    QString out(n, Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        const auto lo = static_cast<unsigned char>(bytes[2 * i]);
        const auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
        // The low byte comes first, so AC 20 becomes 0x20AC on a machine of either byte order.
        d[i] = QChar(static_cast<char16_t>(lo | (hi << 8)));
    }
    return out;
}

QByteArray ToUtf16LE(QStringView text)
{
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    char* d = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        d[2 * i] = static_cast<char>(u & 0xFF);
        d[2 * i + 1] = static_cast<char>(u >> 8);
    }
    return out;
}

}  // namespace qx
