#pragma once
// String encryption in the form the stored records use: the key is the digest of a pass
// phrase cut to the cipher's maximum key size, the initial vector is the cipher applied to a
// zero block, the bytes go through 8-bit CFB and the result is Base64 text.
//
//     StringCipher cipher(CipherAlgorithm::Ice);
//     cipher.InitStr(passPhrase, HashAlgorithm::Sha1, TextEncoding::Windows1252);
//     const QString stored = cipher.EncryptString(user, TextEncoding::Windows1252);
//     cipher.Burn();
//
// EncryptString and DecryptString always start from the initial vector, so one keyed cipher
// enciphers and deciphers any number of texts independently. The stream operations
// EncryptCFB8bit and DecryptCFB8bit carry the chaining value from call to call; Reset takes it
// back to the initial vector. One instance serves one thread at a time.

#include "qxcrypto_export.h"

#include "platform/crypto/Cipher.h"
#include "platform/crypto/Hash.h"
#include "platform/crypto/TextEncoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <memory>

namespace qx::crypto {

class QXCRYPTO_EXPORT StringCipher {
public:
    explicit StringCipher(CipherAlgorithm algorithm);
    explicit StringCipher(std::unique_ptr<BlockCipher> cipher);
    ~StringCipher();  // burns
    StringCipher(const StringCipher&) = delete;
    StringCipher& operator=(const StringCipher&) = delete;

    // Keys the cipher with raw key bytes (see BlockCipher::Init) and sets the initial vector.
    void Init(QByteArrayView key);
    // Keys the cipher with the digest of the pass phrase, cut to the cipher's maximum key size
    // (a shorter digest keys it whole). The text form encodes the pass phrase first.
    void InitStr(QByteArrayView passPhrase, HashAlgorithm hash);
    void InitStr(const QString& passPhrase, HashAlgorithm hash, TextEncoding encoding);

    // Chaining value back to the initial vector.
    void Reset();
    // Wipes key schedule, initial vector and chaining value; Init or InitStr again before use.
    void Burn();
    bool Initialized() const;

    // Raw 8-bit CFB over bytes, continuing from the current chaining value.
    QByteArray EncryptCFB8bit(QByteArrayView data);
    QByteArray DecryptCFB8bit(QByteArrayView data);

    // Text in, Base64 out, from the initial vector. ECipherError without a key;
    // qx::EEncodingError when the text has a character the encoding lacks.
    QString EncryptString(const QString& text, TextEncoding encoding);
    // ECipherError for a text that is not Base64 or a cipher without a key.
    QString DecryptString(const QString& cipherText, TextEncoding encoding);

    // The same on byte strings, for records whose bytes are not text in any encoding.
    QString EncryptBytes(QByteArrayView data);
    QByteArray DecryptBytes(const QString& cipherText);

    const BlockCipher& Cipher() const { return *cipher_; }

private:
    static constexpr int kMaxBlock = 16;
    using Block = std::array<std::uint8_t, kMaxBlock>;

    void checkInitialized() const;
    QByteArray cfb8(QByteArrayView data, Block& chain, bool encrypt) const;

    std::unique_ptr<BlockCipher> cipher_;
    Block iv_{};
    Block chain_{};
};

}  // namespace qx::crypto
