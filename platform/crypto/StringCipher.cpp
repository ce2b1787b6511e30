/*
 * Turns a block cipher into a byte-wise stream in 8-bit CFB and wraps it for text and Base64.
 * Keying runs from pass phrase to digest to Init, which also derives iv_ by enciphering a constant
 * block. The stream methods advance the shared chain_, while the record methods work on a private
 * copy of iv_, so the two kinds of call can be mixed. Temporary key and text buffers are wiped
 * after use.
 */
#include "platform/crypto/StringCipher.h"

#include "platform/crypto/Base64.h"

#include <openssl/crypto.h>
#include <cstring>

namespace qx::crypto {

namespace {

// The block enciphered into the initial vector; part of the stored format.
constexpr std::uint8_t kInitialVectorFill = 0x00;

}  // namespace

StringCipher::StringCipher(CipherAlgorithm algorithm) : StringCipher(CreateBlockCipher(algorithm)) {}

StringCipher::StringCipher(std::unique_ptr<BlockCipher> cipher) : cipher_(std::move(cipher))
{
    // The other methods dereference cipher_ without a check, so a null pointer has to stop here.
    if (!cipher_) throw ECipherError(QStringLiteral("Falta el cifrador de bloques."));
}

StringCipher::~StringCipher()
{
    Burn();
}

void StringCipher::Init(QByteArrayView key)
{
    // Burning first means that a key the cipher refuses leaves no vector or chaining value of the
    // previous key behind.
    Burn();
    cipher_->Init(key);
    const auto n = static_cast<std::size_t>(cipher_->BlockSize());
    Block seed;
    seed.fill(kInitialVectorFill);
    // Just the first n bytes of the 16-byte arrays take part: 8 for ICE, 16 for Rijndael.
    cipher_->EncryptECB(std::span(seed.data(), n), std::span(iv_.data(), n));
    chain_ = iv_;
}

void StringCipher::InitStr(QByteArrayView passPhrase, HashAlgorithm hash)
{
    QByteArray digest = Digest(hash, passPhrase);
    try {
        // SHA-1 yields 20 bytes: ICE is keyed with the first 8, Rijndael with all 20, since its
        // maximum is 32.
        Init(QByteArrayView(digest).first(std::min<qsizetype>(digest.size(), cipher_->MaxKeySize())));
    } catch (...) {
        SecureWipe(digest);
        throw;
    }
    SecureWipe(digest);
}

void StringCipher::InitStr(const QString& passPhrase, HashAlgorithm hash, TextEncoding encoding)
{
    QByteArray bytes = EncodeText(passPhrase, encoding);
    try {
        InitStr(QByteArrayView(bytes), hash);
    } catch (...) {
        SecureWipe(bytes);
        throw;
    }
    SecureWipe(bytes);
}

void StringCipher::Reset()
{
    checkInitialized();
    chain_ = iv_;
}

void StringCipher::Burn()
{
    cipher_->Burn();
    OPENSSL_cleanse(iv_.data(), iv_.size());
    OPENSSL_cleanse(chain_.data(), chain_.size());
}

bool StringCipher::Initialized() const
{
    return cipher_->Initialized();
}

void StringCipher::checkInitialized() const
{
    if (!cipher_->Initialized()) throw ECipherError(QStringLiteral("El cifrador no tiene clave."));
}

// Each byte: encipher the chaining register, XOR its first byte with the input, then shift
// the register left by one byte and append the cipher text byte.
QByteArray StringCipher::cfb8(QByteArrayView data, Block& chain, bool encrypt) const
{
    checkInitialized();
    const auto n = static_cast<std::size_t>(cipher_->BlockSize());
    QByteArray out(data.size(), Qt::Uninitialized);
    Block keystream{};
    for (qsizetype i = 0; i < data.size(); ++i) {
        // Deciphering also runs the block cipher forwards, because both directions need the same
        // key stream.
        cipher_->EncryptECB(std::span(chain.data(), n), std::span(keystream.data(), n));
        const auto in = static_cast<std::uint8_t>(data[i]);
        const auto result = static_cast<std::uint8_t>(in ^ keystream[0]);
        // Source and destination overlap by n - 2 bytes, which memcpy does not allow.
        std::memmove(chain.data(), chain.data() + 1, n - 1);
        // The register takes the cipher text byte in both directions: the result when enciphering,
        // the input when deciphering. Feeding plain text back would make the two registers diverge
        // after the first byte.
        chain[n - 1] = encrypt ? result : in;
        out[i] = static_cast<char>(result);
    }
    OPENSSL_cleanse(keystream.data(), keystream.size());
    return out;
}

QByteArray StringCipher::EncryptCFB8bit(QByteArrayView data)
{
    return cfb8(data, chain_, true);
}

QByteArray StringCipher::DecryptCFB8bit(QByteArrayView data)
{
    return cfb8(data, chain_, false);
}

QString StringCipher::EncryptBytes(QByteArrayView data)
{
    // Working on a copy leaves chain_ where the stream calls left it.
    Block chain = iv_;
    const QString text = Base64Encode(cfb8(data, chain, true));
    OPENSSL_cleanse(chain.data(), chain.size());
    return text;
}

QByteArray StringCipher::DecryptBytes(const QString& cipherText)
{
    // Checked before decoding, so a missing key is reported as such even when the text is not
    // Base64 either.
    checkInitialized();
    QByteArray raw;
    try {
        raw = Base64Decode(cipherText);
    } catch (const EConvertError&) {
        throw ECipherError(QStringLiteral("El texto cifrado no es válido: no está codificado en Base64."));
    }
    Block chain = iv_;
    QByteArray plain = cfb8(raw, chain, false);
    OPENSSL_cleanse(chain.data(), chain.size());
    return plain;
}

QString StringCipher::EncryptString(const QString& text, TextEncoding encoding)
{
    checkInitialized();
    QByteArray bytes = EncodeText(text, encoding);
    const QString result = EncryptBytes(bytes);
    SecureWipe(bytes);
    return result;
}

QString StringCipher::DecryptString(const QString& cipherText, TextEncoding encoding)
{
    QByteArray bytes = DecryptBytes(cipherText);
    try {
        QString text = DecodeText(bytes, encoding);
        SecureWipe(bytes);
        return text;
    } catch (...) {
        SecureWipe(bytes);
        throw;
    }
}

}  // namespace qx::crypto
