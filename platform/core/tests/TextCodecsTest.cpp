/*
 * Checks the conversions between QString and two byte forms, Windows-1252 and UTF-16 little
 * endian, mostly by going to text and back so that both directions are held to the same answer.
 * Characters without a Windows-1252 byte separate the two encoders: the lenient one substitutes,
 * the strict one throws.
 */
#include "platform/core/TextCodecs.h"
#include "platform/core/Exceptions.h"

#include <gtest/gtest.h>

using namespace qx;

TEST(TextCodecs, Windows1252MapsTheHighHalf)
{
    // Windows-1252 assigns no character to 0x81, 0x8D, 0x8F, 0x90 and 0x9D; each is expected as
    // the code point of the same value, so it can be written back.
    struct Case {
        unsigned char byte;
        char16_t unit;
    } cases[] = {
        {0x41, u'A'},    {0x80, 0x20AC}, {0x8A, 0x0160}, {0x96, 0x2013}, {0x9F, 0x0178},
        {0x81, 0x0081},  {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x9D, 0x009D},
        {0xA0, 0x00A0},  {0xE1, u'á'},   {0xF1, u'ñ'},   {0xFF, 0x00FF}, {0x00, 0x0000},
    };
    for (const Case& c : cases) {
        const char b = static_cast<char>(c.byte);
        const QString text = FromWindows1252(QByteArrayView(&b, 1));
        ASSERT_EQ(text.size(), 1);
        EXPECT_EQ(text[0].unicode(), c.unit) << "byte " << int(c.byte);
        EXPECT_EQ(ToWindows1252(text), QByteArray(1, b)) << "byte " << int(c.byte);
    }
}

TEST(TextCodecs, EveryByteSurvivesARoundTrip)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i) all.append(static_cast<char>(i));
    const QString text = FromWindows1252(all);
    EXPECT_TRUE(IsWindows1252(text));
    EXPECT_EQ(ToWindows1252Strict(text), all);
}

TEST(TextCodecs, CharactersWithoutAByte)
{
    const QString text = QStringLiteral("a\u0101b") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("ñ");
    EXPECT_FALSE(IsWindows1252(text));
    // The emoji takes two UTF-16 units but must give one question mark, not two.
    EXPECT_EQ(ToWindows1252(text), QByteArray("a?b?\xF1"));
    try {
        ToWindows1252Strict(text);
        FAIL() << "no error";
    } catch (const EEncodingError& e) {
        EXPECT_FALSE(e.Message().contains(QStringLiteral("a\u0101b"))) << e.what();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Windows-1252"))) << e.what();
    }
}

TEST(TextCodecs, Utf16LittleEndian)
{
    const QString text = QStringLiteral("Añ€") + QString::fromUcs4(U"\U0001F600");
    const QByteArray bytes = ToUtf16LE(text);
    // The length is explicit because the bytes include zeros. U+1F600 is the pair D83D DE00,
    // stored low byte first.
    EXPECT_EQ(bytes, QByteArray("A\0\xF1\0\xAC\x20\x3D\xD8\x00\xDE", 10));
    EXPECT_EQ(FromUtf16LE(bytes), text);
    // An odd last byte is not half a character.
    EXPECT_EQ(FromUtf16LE(bytes + QByteArray("x")), text);
    EXPECT_EQ(FromUtf16LE(QByteArray("x")), QString());
    // Lone surrogates pass through unchanged.
    const QByteArray lone("\x00\xD8", 2);
    EXPECT_EQ(ToUtf16LE(FromUtf16LE(lone)), lone);
}
