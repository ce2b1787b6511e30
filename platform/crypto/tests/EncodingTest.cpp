/*
 * Pins the byte-level helpers under the string cipher: text encodings, Base64 and digests. Stored
 * records depend on their exact output, so the cases compare bytes and also require an exception
 * wherever a lenient codec would substitute or skip. Each test stands alone and shares no state
 * with the others.
 */
#include "platform/core/Exceptions.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Hash.h"
#include "platform/crypto/TextEncoding.h"

#include <gtest/gtest.h>

using namespace qx::crypto;

TEST(TextEncoding, Windows1252MapsTheSpanishTextAndTheHighRange)
{
    // Each character here is a single UTF-16 unit, which lets the size comparison below stand for
    // one byte per character.
    const QString text = QStringLiteral("Señor Núñez: ¿pagó 12,50 € «en término»? – ü");
    const QByteArray bytes = EncodeText(text, TextEncoding::Windows1252);
    ASSERT_EQ(bytes.size(), text.size());  // one byte per character
    EXPECT_EQ(static_cast<unsigned char>(bytes[2]), 0xF1u);       // ñ
    EXPECT_EQ(static_cast<unsigned char>(bytes.at(bytes.indexOf('\x80'))), 0x80u);  // €
    EXPECT_TRUE(bytes.contains('\x96'));                         // en dash
    EXPECT_EQ(DecodeText(bytes, TextEncoding::Windows1252), text);

    // Every byte string round-trips, the five undefined codes included.
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
    // Decoding comes first because the starting point is bytes: two codes mapped to the same
    // character would not both come back.
    EXPECT_EQ(EncodeText(DecodeText(all, TextEncoding::Windows1252), TextEncoding::Windows1252), all);

    EXPECT_EQ(EncodeText(text, TextEncoding::Utf8), text.toUtf8());
    EXPECT_EQ(DecodeText(text.toUtf8(), TextEncoding::Utf8), text);
}

TEST(TextEncoding, UnrepresentableTextIsAnErrorNotAQuestionMark)
{
    EXPECT_THROW(EncodeText(QStringLiteral("clave Ω"), TextEncoding::Windows1252), qx::EEncodingError);
    // U+1F600 takes two UTF-16 units, so this covers a surrogate pair, while the omega above is a
    // single unit.
    EXPECT_THROW(EncodeText(QString::fromUtf8("\xF0\x9F\x98\x80"), TextEncoding::Windows1252), qx::EEncodingError);
    // 0xC3 opens a two-byte sequence, and 0x28 is not a continuation byte.
    EXPECT_THROW(DecodeText(QByteArray("\xC3\x28"), TextEncoding::Utf8), qx::EEncodingError);
    try {
        // The currency sign exists in Windows-1252; the omega is what raises the error.
        EncodeText(QStringLiteral("secreto¤Ω"), TextEncoding::Windows1252);
    } catch (const qx::EEncodingError& e) {
        EXPECT_FALSE(e.Message().contains(QStringLiteral("secreto")));  // never quotes the text
    }
}

TEST(Base64, Rfc4648VectorsAndStrictDecoding)
{
    // Lengths 0 to 6 cover each remainder modulo 3 twice or more, hence no padding, one sign and
    // two signs.
    const char* vectors[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
                                {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& v : vectors) {
        EXPECT_EQ(Base64Encode(QByteArray(v[0])), QString::fromLatin1(v[1]));
        EXPECT_EQ(Base64Decode(QString::fromLatin1(v[1])), QByteArray(v[0]));
    }
    // No line breaks, even for long input; "+" and "/" of the standard alphabet.
    const QString longText = Base64Encode(QByteArray(300, '\xfb'));
    EXPECT_FALSE(longText.contains('\n'));
    // Three 0xFB bytes split into the values 62, 63, 47 and 59, so the text repeats "+/v7" and a
    // URL alphabet would fail here.
    EXPECT_TRUE(longText.contains('+') || longText.contains('/'));

    // Covers missing and misplaced padding, white space, foreign characters, the URL alphabet and
    // two encoded texts joined together.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v\n", "Zm 9v", "Zm9v!A==", "Zm-_", "=Zm9", "Zg==Zg=="}) {
        EXPECT_THROW(Base64Decode(QString::fromLatin1(bad)), qx::EConvertError) << bad;
    }
    EXPECT_THROW(Base64Decode(QStringLiteral("Zm9ñ")), qx::EConvertError);
}

TEST(Hash, KnownDigests)
{
    EXPECT_EQ(Digest(HashAlgorithm::Sha1, "abc").toHex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Digest(HashAlgorithm::Sha256, "abc").toHex(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Empty input has a digest of its own; it is not an error.
    EXPECT_EQ(Digest(HashAlgorithm::Sha1, "").toHex(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(DigestSize(HashAlgorithm::Sha1), 20);
    EXPECT_EQ(DigestSize(HashAlgorithm::Sha256), 32);

    QByteArray secret("pass phrase");
    SecureWipe(secret);
    EXPECT_TRUE(secret.isEmpty());
}
