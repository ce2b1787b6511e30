#pragma once
// Rijndael with a 128-bit block (AES) on libcrypto. Keys of up to 32 bytes are accepted and
// padded with zero bytes to the next AES size (16, 24 or 32): a 20-byte SHA-1 digest thus
// keys AES-192 with four zero bytes, as the stored records were written.

#include "qxcrypto_export.h"

#include "platform/crypto/Cipher.h"

struct evp_cipher_ctx_st;

namespace qx::crypto {

class QXCRYPTO_EXPORT RijndaelCipher final : public BlockCipher {
public:
    RijndaelCipher();
    ~RijndaelCipher() override;
    CipherAlgorithm Algorithm() const override { return CipherAlgorithm::Rijndael; }
    int BlockSize() const override { return 16; }
    int MaxKeySize() const override { return 32; }

    // The AES key size the last Init chose (16, 24 or 32), 0 without a key.
    int AesKeySize() const { return aesKeySize_; }

protected:
    void InitKey(std::span<const std::uint8_t> key, std::size_t length) override;
    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const override;
    void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const override;
    void BurnKey() override;

private:
    void freeContexts();

    evp_cipher_ctx_st* encrypt_ = nullptr;
    evp_cipher_ctx_st* decrypt_ = nullptr;
    int aesKeySize_ = 0;
};

}  // namespace qx::crypto
