/*
 * Checks the block ciphers through the public BlockCipher interface: known answers, sizes, key
 * padding, misuse and key sensitivity. Hex strings are turned into byte vectors on the way in and
 * back into text for comparison, so a failure prints readable values. Most cases get their cipher
 * from CreateBlockCipher; the concrete classes appear where one object is keyed several times or
 * AesKeySize is needed.
 */
#include "platform/crypto/Cipher.h"
#include "platform/crypto/Ice.h"
#include "platform/crypto/Rijndael.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <vector>

using namespace qx::crypto;

namespace {

std::vector<std::uint8_t> hex(const char* text)
{
    // fromHex skips characters that are not hex digits, so a mistyped vector comes out shorter and
    // does not fail here.
    const QByteArray bytes = QByteArray::fromHex(text);
    return {bytes.begin(), bytes.end()};
}

std::string toHex(const std::vector<std::uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toHex()
        .toStdString();
}

// One known answer, with all values in hex. The key's length selects the AES size; the comparison
// needs lower case, as toHex writes it.
struct Vector {
    CipherAlgorithm algorithm;
    const char* key;
    const char* plain;
    const char* cipher;
};

// ICE: the vectors published with the algorithm. AES: FIPS-197 appendix C.
const Vector kVectors[] = {
    {CipherAlgorithm::Ice, "deadbeef01234567", "fedcba9876543210", "7d6ef1ef30d47a96"},
    {CipherAlgorithm::ThinIce, "deadbeef01234567", "fedcba9876543210", "de240d83a00a9cc0"},
    {CipherAlgorithm::Rijndael, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {CipherAlgorithm::Rijndael, "000102030405060708090a0b0c0d0e0f1011121314151617",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {CipherAlgorithm::Rijndael, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

}  // namespace

TEST(BlockCipher, KnownAnswersBothWays)
{
    for (const Vector& v : kVectors) {
        // The expected cipher text labels a failure, since it is different in each row.
        SCOPED_TRACE(v.cipher);
        auto cipher = CreateBlockCipher(v.algorithm);
        const auto key = hex(v.key);
        cipher->Init(QByteArrayView(reinterpret_cast<const char*>(key.data()), static_cast<qsizetype>(key.size())));
        const auto plain = hex(v.plain);
        std::vector<std::uint8_t> out(plain.size());
        cipher->EncryptECB(plain, out);
        EXPECT_EQ(toHex(out), v.cipher);
        // Input and output are the same buffer, so the ciphers must read a block completely before
        // writing it or work on a copy.
        cipher->DecryptECB(out, out);  // in place
        EXPECT_EQ(toHex(out), v.plain);
    }
}

TEST(BlockCipher, SizesAndRoundTripOverManyBlocks)
{
    struct Case {
        CipherAlgorithm algorithm;
        int block, maxKey;
    } cases[] = {{CipherAlgorithm::Ice, 8, 8}, {CipherAlgorithm::ThinIce, 8, 8}, {CipherAlgorithm::Rijndael, 16, 32}};
    for (const Case& c : cases) {
        auto cipher = CreateBlockCipher(c.algorithm);
        EXPECT_EQ(cipher->Algorithm(), c.algorithm);
        ASSERT_EQ(cipher->BlockSize(), c.block);
        EXPECT_EQ(cipher->MaxKeySize(), c.maxKey);
        // The text has 30 bytes: ICE gets the first 8, while Rijndael gets all 30 and pads them to
        // 32.
        cipher->Init(QByteArray("clave de prueba para el bloque").left(c.maxKey));
        std::vector<std::uint8_t> block(static_cast<std::size_t>(c.block)), enc(block.size()), dec(block.size());
        int changed = 0;
        for (int n = 0; n < 256; ++n) {
            // 31 is odd, so the first byte, n * 31 modulo 256, takes a different value for each n
            // and no block repeats. For n = 9 it is 279 - 256 = 23.
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(n * 31 + i * 7);
            cipher->EncryptECB(block, enc);
            cipher->DecryptECB(enc, dec);
            ASSERT_EQ(dec, block) << "block " << n;
            // Counted rather than asserted per block: a cipher that copied its input would pass
            // the round trip but leave this at 0.
            changed += enc != block;
        }
        EXPECT_EQ(changed, 256);
    }
}

TEST(BlockCipher, ShortKeyIsZeroPadded)
{
    // A 20-byte key keys AES-192 with four zero bytes appended; an 8-byte ICE key used as
    // given.
    for (CipherAlgorithm a : {CipherAlgorithm::Ice, CipherAlgorithm::ThinIce, CipherAlgorithm::Rijndael}) {
        auto shortKey = CreateBlockCipher(a);
        auto padded = CreateBlockCipher(a);
        // Both keys are shorter than a valid size: 20 bytes for Rijndael, padded below with 4
        // zeros, and 3 bytes for ICE, padded with 5.
        const QByteArray key = QByteArray::fromHex(a == CipherAlgorithm::Rijndael ? "0102030405060708090a0b0c0d0e0f1011121314" : "abcdef");
        const int padTo = a == CipherAlgorithm::Rijndael ? 24 : 8;
        shortKey->Init(key);
        padded->Init(key + QByteArray(padTo - key.size(), '\0'));
        std::vector<std::uint8_t> in(static_cast<std::size_t>(shortKey->BlockSize()), 0x5a), a1(in.size()), a2(in.size());
        shortKey->EncryptECB(in, a1);
        padded->EncryptECB(in, a2);
        EXPECT_EQ(a1, a2);
    }
    RijndaelCipher aes;
    // The lengths sit on both sides of each limit: 16 stays with AES-128 and 17 moves to AES-192,
    // 24 stays and 25 moves to AES-256. One object takes them all, so rekeying must replace the
    // earlier size.
    struct Case {
        int keyBytes, aesSize;
    } sizes[] = {{1, 16}, {16, 16}, {17, 24}, {20, 24}, {24, 24}, {25, 32}, {32, 32}};
    for (const Case& c : sizes) {
        aes.Init(QByteArray(c.keyBytes, 'k'));
        EXPECT_EQ(aes.AesKeySize(), c.aesSize) << c.keyBytes;
    }
}

TEST(BlockCipher, MisuseRaisesCipherError)
{
    IceCipher ice;
    std::vector<std::uint8_t> block(8), out(8);
    EXPECT_THROW(ice.EncryptECB(block, out), ECipherError);  // no key yet
    EXPECT_THROW(ice.Init(""), ECipherError);
    // Nine bytes, one over the ICE maximum: a long key is refused, not cut. Cutting a digest is
    // left to StringCipher.
    EXPECT_THROW(ice.Init("nine byte"), ECipherError);
    EXPECT_FALSE(ice.Initialized());
    ice.Init("12345678");
    // Sixteen bytes are two whole ICE blocks and are still refused, because a call handles exactly
    // one block.
    std::vector<std::uint8_t> wrong(16);
    EXPECT_THROW(ice.EncryptECB(wrong, out), ECipherError);
    EXPECT_THROW(ice.DecryptECB(block, wrong), ECipherError);
    ice.EncryptECB(block, out);
    // The same call succeeded one line earlier, so the exception below can come only from burning
    // the key.
    ice.Burn();
    EXPECT_FALSE(ice.Initialized());
    EXPECT_THROW(ice.EncryptECB(block, out), ECipherError);

    RijndaelCipher aes;
    EXPECT_THROW(aes.Init(QByteArray(33, 'x')), ECipherError);
    aes.Init(QByteArray(32, 'x'));
    aes.Burn();
    // The size must go back to 0 with the key, or callers would read the size of a key that is
    // gone.
    EXPECT_EQ(aes.AesKeySize(), 0);
    std::vector<std::uint8_t> b16(16);
    EXPECT_THROW(aes.EncryptECB(b16, b16), ECipherError);
}

TEST(BlockCipher, EveryKeyBitMatters)
{
    // The key schedule must draw on all 64 key bits: flipping any one changes the block.
    for (CipherAlgorithm a : {CipherAlgorithm::Ice, CipherAlgorithm::ThinIce}) {
        auto base = CreateBlockCipher(a);
        QByteArray key = QByteArray::fromHex("deadbeef01234567");
        base->Init(key);
        const std::vector<std::uint8_t> plain = hex("fedcba9876543210");
        std::vector<std::uint8_t> reference(8), other(8);
        base->EncryptECB(plain, reference);
        for (int bit = 0; bit < 64; ++bit) {
            QByteArray flipped = key;
            // Bit 13, for example, is in byte 1 with mask 1 << 5, that is 0x20.
            flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
            // A new cipher for each flipped key keeps any state of the previous schedule out of
            // the result.
            auto c = CreateBlockCipher(a);
            c->Init(flipped);
            c->EncryptECB(plain, other);
            EXPECT_NE(other, reference) << "bit " << bit;
        }
    }
}
