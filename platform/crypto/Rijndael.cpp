/*
 * Runs AES on single 16-byte blocks through two libcrypto ECB contexts, one keyed for each
 * direction. InitKey chooses the AES size and fills both contexts, and the block methods need it
 * to have succeeded first. The destructor, BurnKey and a failing InitKey share freeContexts, which
 * puts the object back in its unkeyed state.
 */
#include "platform/crypto/Rijndael.h"

#include <openssl/evp.h>

namespace qx::crypto {

namespace {

const EVP_CIPHER* aesEcb(int keySize)
{
    switch (keySize) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    default: return EVP_aes_256_ecb();
    }
}

[[noreturn]] void fail()
{
    throw ECipherError(QStringLiteral("La biblioteca criptográfica no pudo preparar el cifrador AES."));
}

}  // namespace

RijndaelCipher::RijndaelCipher() = default;

RijndaelCipher::~RijndaelCipher()
{
    freeContexts();
}

// Can run repeatedly or before any key: EVP_CIPHER_CTX_free ignores null, and both pointers are
// cleared afterwards.
void RijndaelCipher::freeContexts()
{
    // Freeing a context cleanses its key schedule.
    EVP_CIPHER_CTX_free(encrypt_);
    EVP_CIPHER_CTX_free(decrypt_);
    encrypt_ = decrypt_ = nullptr;
    aesKeySize_ = 0;
}

void RijndaelCipher::InitKey(std::span<const std::uint8_t> key, std::size_t length)
{
    // A length of 20 selects 24. libcrypto then reads that many bytes from key.data(), so the span
    // must reach the selected size, with zeros after the key.
    const int size = length <= 16 ? 16 : length <= 24 ? 24 : 32;
    encrypt_ = EVP_CIPHER_CTX_new();
    decrypt_ = EVP_CIPHER_CTX_new();
    // With padding left on, decryption would hold back the last block and DecryptBlock would see
    // written as 0, not 16.
    if (!encrypt_ || !decrypt_
        || EVP_EncryptInit_ex(encrypt_, aesEcb(size), nullptr, key.data(), nullptr) != 1
        || EVP_DecryptInit_ex(decrypt_, aesEcb(size), nullptr, key.data(), nullptr) != 1
        || EVP_CIPHER_CTX_set_padding(encrypt_, 0) != 1 || EVP_CIPHER_CTX_set_padding(decrypt_, 0) != 1) {
        freeContexts();
        fail();
    }
    aesKeySize_ = size;
}

void RijndaelCipher::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    int written = 0;
    if (EVP_EncryptUpdate(encrypt_, out, &written, in, 16) != 1 || written != 16) fail();
}

void RijndaelCipher::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const
{
    int written = 0;
    if (EVP_DecryptUpdate(decrypt_, out, &written, in, 16) != 1 || written != 16) fail();
}

void RijndaelCipher::BurnKey()
{
    freeContexts();
}

}  // namespace qx::crypto
