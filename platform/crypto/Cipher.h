#pragma once
// Block ciphers behind one small interface: set a key, encipher or decipher one block (ECB).
// Modes of operation live in StringCipher. Key material is wiped on Burn and destruction.
// An instance serves one thread at a time.

#include "qxcrypto_export.h"

#include "platform/core/Exceptions.h"

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <memory>
#include <span>

namespace qx::crypto {

// A cipher used wrongly (no key, bad key or block size) or a text that does not decipher.
class QXCRYPTO_EXPORT ECipherError : public Exception {
public:
    using Exception::Exception;
};

enum class CipherAlgorithm {
    Ice,       // 64-bit block, 64-bit key, 16 rounds
    ThinIce,   // 64-bit block, 64-bit key, 8 rounds
    Rijndael,  // AES: 128-bit block, keys up to 256 bits
};

class QXCRYPTO_EXPORT BlockCipher {
public:
    virtual ~BlockCipher();
    BlockCipher(const BlockCipher&) = delete;
    BlockCipher& operator=(const BlockCipher&) = delete;

    virtual CipherAlgorithm Algorithm() const = 0;
    virtual int BlockSize() const = 0;   // bytes
    virtual int MaxKeySize() const = 0;  // bytes

    // A key shorter than MaxKeySize is padded with zero bytes; an empty or longer key raises
    // ECipherError. A previous key is burnt first.
    void Init(QByteArrayView key);
    bool Initialized() const { return initialized_; }

    // in and out hold exactly BlockSize bytes and may be the same buffer. ECipherError
    // without a key or with another size.
    void EncryptECB(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const;
    void DecryptECB(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const;

    // Wipes the key schedule; the cipher needs Init again.
    void Burn();

protected:
    BlockCipher() = default;
    // key holds MaxKeySize bytes, zero-padded after the given length.
    virtual void InitKey(std::span<const std::uint8_t> key, std::size_t length) = 0;
    virtual void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const = 0;
    virtual void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const = 0;
    virtual void BurnKey() = 0;

private:
    void checkBlock(std::size_t in, std::size_t out) const;
    bool initialized_ = false;
};

QXCRYPTO_EXPORT std::unique_ptr<BlockCipher> CreateBlockCipher(CipherAlgorithm algorithm);

}  // namespace qx::crypto
