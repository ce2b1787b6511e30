/*
 * Exercises StringCipher from outside: round trips, pinned records, agreement with OpenSSL's own
 * CFB-8, stream chaining and errors. The kUsages table runs several tests over three pairs of
 * cipher and digest, and longText supplies input far longer than a block. Pinned records and the
 * OpenSSL comparison guard the stored format, which a round trip alone cannot do, since a change
 * made to both directions would still pass it.
 */
#include "platform/crypto/Base64.h"
#include "platform/crypto/StringCipher.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

using namespace qx::crypto;

namespace {

// How each stored secret is keyed: database credentials, mail password, key pass phrase.
struct Usage {
    const char* name;
    CipherAlgorithm cipher;
    HashAlgorithm hash;
};
const Usage kUsages[] = {
    {"ICE/SHA-1", CipherAlgorithm::Ice, HashAlgorithm::Sha1},
    {"Thin ICE/SHA-256", CipherAlgorithm::ThinIce, HashAlgorithm::Sha256},
    {"Rijndael/SHA-1", CipherAlgorithm::Rijndael, HashAlgorithm::Sha1},
};

constexpr auto W1252 = TextEncoding::Windows1252;

QString longText()
{
    QString text;
    // Numbering the sentences keeps the text from being an exact repetition; its accented letters
    // all exist in Windows-1252.
    for (int i = 0; i < 200; ++i) text += QStringLiteral("Línea %1: señal, acción, pingüino. ").arg(i);
    return text;
}

// OpenSSL's own CFB-8 over the given AES key, with the initial vector the string mode uses.
QByteArray opensslCfb8(const QByteArray& aesKey, const QByteArray& plain)
{
    // The key must already be padded to 16, 24 or 32 bytes; the last branch would read 32 bytes
    // from anything else.
    const EVP_CIPHER* ecb = aesKey.size() == 16 ? EVP_aes_128_ecb() : aesKey.size() == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    const EVP_CIPHER* cfb = aesKey.size() == 16 ? EVP_aes_128_cfb8() : aesKey.size() == 24 ? EVP_aes_192_cfb8() : EVP_aes_256_cfb8();
    const auto* key = reinterpret_cast<const unsigned char*>(aesKey.constData());
    unsigned char zero[16] = {}, iv[16];
    int n = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, ecb, nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // Enciphers the zero block to get the initial vector, just as StringCipher::Init does.
    EVP_EncryptUpdate(ctx, iv, &n, zero, 16);
    // The same context is set up again with the CFB cipher; the vector from the ECB step is its
    // starting register.
    EVP_EncryptInit_ex(ctx, cfb, nullptr, key, iv);
    QByteArray out(plain.size(), '\0');
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(plain.constData()), static_cast<int>(plain.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

}  // namespace

TEST(StringCipher, RoundTripsEveryCipherAndText)
{
    const QString texts[] = {QString(), QStringLiteral("x"), QStringLiteral("Contraseña: ¡Ñandú açaí 10 €!"), longText()};
    for (const Usage& u : kUsages) {
        StringCipher cipher(u.cipher);
        cipher.InitStr(QStringLiteral("Llave de instalación"), u.hash, W1252);
        for (const QString& text : texts) {
            SCOPED_TRACE(std::string(u.name) + " length " + std::to_string(text.size()));
            const QString enciphered = cipher.EncryptString(text, W1252);
            // Windows-1252 gives one byte per character, so the Base64 size follows from the text:
            // 0 characters give 0, 1 gives 4 and 4 give 8.
            EXPECT_EQ(enciphered.size(), (text.size() + 2) / 3 * 4);  // CFB keeps the length
            // An empty text enciphers to an empty text, so the inequality cannot hold for it.
            if (!text.isEmpty()) {
                EXPECT_NE(Base64Decode(enciphered), EncodeText(text, W1252));
            }
            EXPECT_EQ(cipher.DecryptString(enciphered, W1252), text);
            // Same key, same text: the same record again (no hidden state between calls).
            EXPECT_EQ(cipher.EncryptString(text, W1252), enciphered);
        }
    }
}

TEST(StringCipher, StoredFormatIsStable)
{
    // Records written by earlier runs must keep deciphering: pin one per usage.
    struct Case {
        CipherAlgorithm cipher;
        HashAlgorithm hash;
        const char* passPhrase;
        const char* plain;
        const char* stored;
    } cases[] = {
        {CipherAlgorithm::Ice, HashAlgorithm::Sha1, "Llave para Cifrar Registro", "SYSDBA", "QIa3HMaG"},
        {CipherAlgorithm::ThinIce, HashAlgorithm::Sha256, "usuario@correo.com.ar", "contraseña", "k5xp0UVDRoAcvw=="},
        {CipherAlgorithm::Rijndael, HashAlgorithm::Sha1, "ABCD-EFGH-IJKL-MNOP", "pass phrase", "tE1PWnVC6KVJL/I="},
    };
    for (const Case& c : cases) {
        StringCipher cipher(c.cipher);
        cipher.InitStr(QString::fromUtf8(c.passPhrase), c.hash, W1252);
        // Comparing the enciphered text as well as the deciphered one pins both directions: old
        // records stay readable and new ones keep the same form.
        EXPECT_EQ(cipher.EncryptString(QString::fromUtf8(c.plain), W1252).toStdString(), c.stored) << c.passPhrase;
        EXPECT_EQ(cipher.DecryptString(QString::fromLatin1(c.stored), W1252), QString::fromUtf8(c.plain));
    }
}

TEST(StringCipher, RijndaelModeMatchesOpenSslCfb8)
{
    // SHA-256 keys AES-256 whole; SHA-1's 20 bytes key AES-192 with four zero bytes.
    const QByteArray plain = EncodeText(longText(), W1252);
    for (HashAlgorithm hash : {HashAlgorithm::Sha256, HashAlgorithm::Sha1}) {
        const QByteArray passPhrase("CUIT 20-12345678-9");
        QByteArray aesKey = Digest(hash, passPhrase);
        // Makes the zero padding explicit, because OpenSSL reads a full AES key: 20 bytes grow to
        // 24, and 32 stay as they are.
        aesKey.resize(aesKey.size() == 20 ? 24 : 32, '\0');

        StringCipher cipher(CipherAlgorithm::Rijndael);
        // This cipher gets the unpadded digest and must arrive at the same key as the padded one
        // used for comparison.
        cipher.InitStr(passPhrase, hash);
        EXPECT_EQ(Base64Decode(cipher.EncryptBytes(plain)).toHex(), opensslCfb8(aesKey, plain).toHex());

        StringCipher raw(CipherAlgorithm::Rijndael);
        raw.Init(aesKey);
        // The first stream call after Init starts from the initial vector, so no Reset is needed
        // to match.
        EXPECT_EQ(raw.EncryptCFB8bit(plain), opensslCfb8(aesKey, plain));
    }
}

TEST(StringCipher, StreamModeChainsUntilReset)
{
    for (const Usage& u : kUsages) {
        SCOPED_TRACE(u.name);
        StringCipher cipher(u.cipher);
        cipher.InitStr("frase", u.hash);
        const QByteArray data = EncodeText(longText(), W1252);
        const QByteArray whole = cipher.EncryptCFB8bit(data);
        // The stream call above has already moved the chaining value; EncryptString must start
        // from the initial vector all the same.
        EXPECT_EQ(Base64Encode(whole), cipher.EncryptString(longText(), W1252));

        // Pieces continue the chain; without Reset the same input gives another text.
        cipher.Reset();
        // Seven bytes is a multiple of neither block size, so the cut falls inside a block and
        // shows that chaining works by the byte.
        QByteArray pieces = cipher.EncryptCFB8bit(data.first(7));
        pieces += cipher.EncryptCFB8bit(data.sliced(7));
        EXPECT_EQ(pieces, whole);
        // The register now holds the last cipher text bytes of the whole text instead of the
        // initial vector, so the same 16 bytes encipher differently.
        EXPECT_NE(cipher.EncryptCFB8bit(data.first(16)), whole.first(16));
        // Deciphering shares the chaining value with enciphering, so it has to go back to the
        // start before the text can be read.
        cipher.Reset();
        EXPECT_EQ(cipher.DecryptCFB8bit(whole), data);
    }
}

TEST(StringCipher, DifferentKeyGivesDifferentText)
{
    const QString text = QStringLiteral("SYSDBA");
    for (const Usage& u : kUsages) {
        SCOPED_TRACE(u.name);
        StringCipher a(u.cipher), b(u.cipher);
        a.InitStr(QStringLiteral("serial-1"), u.hash, W1252);
        b.InitStr(QStringLiteral("serial-2"), u.hash, W1252);
        const QString fromA = a.EncryptString(text, W1252);
        EXPECT_NE(fromA, b.EncryptString(text, W1252));
        // CFB carries no check value and Windows-1252 decodes any byte, so nothing can signal a
        // wrong key; callers get unreadable text, not an exception.
        EXPECT_NE(b.DecryptString(fromA, W1252), text);  // the wrong key deciphers to noise, without fault
    }
    // Same pass phrase, another hash: another key.
    StringCipher sha1(CipherAlgorithm::Ice), sha256(CipherAlgorithm::Ice);
    // ICE takes the first 8 bytes of either digest, so the keys differ in content and not in
    // length.
    sha1.InitStr("serial", HashAlgorithm::Sha1);
    sha256.InitStr("serial", HashAlgorithm::Sha256);
    EXPECT_NE(sha1.EncryptString(text, W1252), sha256.EncryptString(text, W1252));
}

TEST(StringCipher, GarbageAndMisuseGiveClearErrors)
{
    StringCipher cipher(CipherAlgorithm::Ice);
    EXPECT_THROW(cipher.EncryptString(QStringLiteral("x"), W1252), ECipherError);  // no key yet
    // "eA==" is valid Base64 for "x", which leaves the missing key as the reason for the
    // exception.
    EXPECT_THROW(cipher.DecryptString(QStringLiteral("eA=="), W1252), ECipherError);
    EXPECT_THROW(cipher.Reset(), ECipherError);

    cipher.InitStr(QStringLiteral("clave"), HashAlgorithm::Sha1, W1252);
    for (const char* garbage : {"no es base64!", "abc", "====", "Zm9v\r\n", "ñandú"}) {
        try {
            cipher.DecryptString(QString::fromUtf8(garbage), W1252);
            ADD_FAILURE() << "accepted " << garbage;
        } catch (const ECipherError& e) {
            // Checking the start of the message tells this error from the one for a missing key,
            // which has the same type.
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("El texto cifrado no es válido"))) << e.Message().toStdString();
        }
    }
    // An empty record is valid Base64 and deciphers to an empty text.
    EXPECT_EQ(cipher.DecryptString(QString(), W1252), QString());
    // The encoding error reaches the caller with its own type and is not turned into a cipher
    // error.
    EXPECT_THROW(cipher.EncryptString(QStringLiteral("Ω"), W1252), qx::EEncodingError);

    cipher.Burn();
    EXPECT_FALSE(cipher.Initialized());
    EXPECT_THROW(cipher.EncryptString(QStringLiteral("x"), W1252), ECipherError);
}

TEST(StringCipher, BytesOutsideAnyTextRoundTrip)
{
    // A pass phrase record padded with random codes 0 to 157, NUL and undefined codes among them.
    QByteArray record;
    // 37 and 158 share no factor, so the 128 codes all differ. i = 0 gives NUL, and i = 111 gives
    // 4107 modulo 158 = 157, a code Windows-1252 leaves undefined.
    for (int i = 0; i < 128; ++i) record += static_cast<char>((i * 37) % 158);
    StringCipher cipher(CipherAlgorithm::Rijndael);
    cipher.InitStr("ABCD-EFGH-IJKL-MNOP", HashAlgorithm::Sha1);
    const QString stored = cipher.EncryptBytes(record);
    // 128 bytes make 43 groups of three, the last one padded, and 43 * 4 is 172.
    EXPECT_EQ(stored.size(), 172);
    EXPECT_EQ(cipher.DecryptBytes(stored), record);
    // The text route also returns the exact bytes, because undefined codes decode to control
    // characters and encode back to themselves.
    EXPECT_EQ(EncodeText(cipher.DecryptString(stored, W1252), W1252), record);
}
