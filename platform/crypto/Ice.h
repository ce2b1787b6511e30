#pragma once
// ICE ("Information Concealment Engine"), a 64-bit Feistel block cipher with a keyed
// permutation, written from its published description. Thin ICE is level 0 (8 rounds),
// ICE level 1 (16 rounds); both take a 64-bit key. libcrypto has no ICE.

#include "qxcrypto_export.h"

#include "platform/crypto/Cipher.h"

#include <array>
#include <cstdint>

namespace qx::crypto {

class QXCRYPTO_EXPORT IceCipherBase : public BlockCipher {
public:
    ~IceCipherBase() override;
    int BlockSize() const override { return 8; }
    int MaxKeySize() const override { return 8; }

protected:
    explicit IceCipherBase(int rounds);
    void InitKey(std::span<const std::uint8_t> key, std::size_t length) override;
    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const override;
    void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const override;
    void BurnKey() override;

private:
    using Subkey = std::array<std::uint32_t, 3>;
    void buildSchedule(std::array<std::uint16_t, 4>& kb, int first, const int* keyrot);

    int rounds_;
    std::array<Subkey, 16> schedule_{};
};

class QXCRYPTO_EXPORT IceCipher final : public IceCipherBase {
public:
    IceCipher() : IceCipherBase(16) {}
    CipherAlgorithm Algorithm() const override { return CipherAlgorithm::Ice; }
};

class QXCRYPTO_EXPORT ThinIceCipher final : public IceCipherBase {
public:
    ThinIceCipher() : IceCipherBase(8) {}
    CipherAlgorithm Algorithm() const override { return CipherAlgorithm::ThinIce; }
};

}  // namespace qx::crypto
