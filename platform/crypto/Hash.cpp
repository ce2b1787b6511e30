/*
 * Computes digests through libcrypto and wipes secrets from memory. Digest sizes its buffer with
 * DigestSize, so that function and evpDigest must agree for each algorithm.
 */
#include "platform/crypto/Hash.h"

#include "platform/crypto/Cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace qx::crypto {

namespace {

const EVP_MD* evpDigest(HashAlgorithm algorithm)
{
    switch (algorithm) {
    case HashAlgorithm::Sha1: return EVP_sha1();
    case HashAlgorithm::Sha256: return EVP_sha256();
    }
    return nullptr;
}

}  // namespace

int DigestSize(HashAlgorithm algorithm)
{
    return algorithm == HashAlgorithm::Sha1 ? 20 : 32;
}

QByteArray Digest(HashAlgorithm algorithm, QByteArrayView data)
{
    QByteArray digest(DigestSize(algorithm), Qt::Uninitialized);
    unsigned int size = 0;
    // The buffer starts uninitialized, so both the result and the reported length are checked
    // before it is returned.
    if (EVP_Digest(data.data(), static_cast<std::size_t>(data.size()),
                   reinterpret_cast<unsigned char*>(digest.data()), &size, evpDigest(algorithm), nullptr) != 1
        || static_cast<int>(size) != digest.size()) {
        throw ECipherError(QStringLiteral("No se pudo calcular el resumen criptográfico."));
    }
    return digest;
}

void SecureWipe(QByteArray& bytes)
{
    // Only wipe storage this array owns alone; detaching would copy the secret first.
    if (!bytes.isEmpty() && !bytes.isDetached()) {
        // Other holders keep their bytes; the secret is overwritten only when its last holder
        // passes it here.
        bytes.clear();
        return;
    }
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

// Asks the library loaded at run time, which can differ from the headers used to build.
QString CryptoLibraryVersion() { return QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION_STRING)); }

}  // namespace qx::crypto
