/*
 * Holds what the block ciphers have in common: key checks, zero padding, block size checks and the
 * record of whether a key is set. Callers take a cipher from CreateBlockCipher, call Init and then
 * work block by block; the virtual methods do the actual enciphering.
 */
#include "platform/crypto/Cipher.h"

#include "platform/crypto/Ice.h"
#include "platform/crypto/Rijndael.h"

#include <openssl/crypto.h>
#include <array>

namespace qx::crypto {

// BurnKey can't reach a derived class from here, so each cipher must wipe its key in its own
// destructor, as IceCipherBase does.
BlockCipher::~BlockCipher() = default;

void BlockCipher::Init(QByteArrayView key)
{
    if (key.isEmpty() || key.size() > MaxKeySize())
        throw ECipherError(QStringLiteral("La clave del cifrador debe tener entre 1 y %1 bytes.").arg(MaxKeySize()));
    Burn();
    // 32 bytes cover the largest MaxKeySize, 256 bits. InitKey also gets the real length, since
    // padding alone can't tell a short key from one ending in zeros.
    std::array<std::uint8_t, 32> padded{};
    std::copy_n(reinterpret_cast<const std::uint8_t*>(key.data()), key.size(), padded.begin());
    InitKey(std::span<const std::uint8_t>(padded.data(), static_cast<std::size_t>(MaxKeySize())),
            static_cast<std::size_t>(key.size()));
    OPENSSL_cleanse(padded.data(), padded.size());
    // Set last, so an InitKey that throws leaves the cipher without a key.
    initialized_ = true;
}

void BlockCipher::checkBlock(std::size_t in, std::size_t out) const
{
    if (!initialized_) throw ECipherError(QStringLiteral("El cifrador no tiene clave."));
    const auto size = static_cast<std::size_t>(BlockSize());
    if (in != size || out != size)
        throw ECipherError(QStringLiteral("El bloque a cifrar debe tener %1 bytes.").arg(size));
}

void BlockCipher::EncryptECB(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const
{
    checkBlock(in.size(), out.size());
    EncryptBlock(in.data(), out.data());
}

void BlockCipher::DecryptECB(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const
{
    checkBlock(in.size(), out.size());
    DecryptBlock(in.data(), out.data());
}

void BlockCipher::Burn()
{
    if (initialized_) BurnKey();
    initialized_ = false;
}

std::unique_ptr<BlockCipher> CreateBlockCipher(CipherAlgorithm algorithm)
{
    switch (algorithm) {
    case CipherAlgorithm::Ice: return std::make_unique<IceCipher>();
    case CipherAlgorithm::ThinIce: return std::make_unique<ThinIceCipher>();
    case CipherAlgorithm::Rijndael: return std::make_unique<RijndaelCipher>();
    }
    throw ECipherError(QStringLiteral("Algoritmo de cifrado desconocido."));
}

}  // namespace qx::crypto
