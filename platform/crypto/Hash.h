#pragma once
// Message digests from libcrypto, used to turn pass phrases into cipher keys and to keep
// digests of passwords.

#include "qxcrypto_export.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace qx::crypto {

enum class HashAlgorithm { Sha1, Sha256 };

// Digest length in bytes: 20 for SHA-1, 32 for SHA-256.
QXCRYPTO_EXPORT int DigestSize(HashAlgorithm algorithm);

// The raw digest. When it keys a cipher the caller wipes it (SecureWipe) after use.
QXCRYPTO_EXPORT QByteArray Digest(HashAlgorithm algorithm, QByteArrayView data);

// Overwrites the bytes in a way the compiler cannot drop, then empties the array.
QXCRYPTO_EXPORT void SecureWipe(QByteArray& bytes);

// The version of the OpenSSL library in use, as it reports it ("3.0.15").
QXCRYPTO_EXPORT QString CryptoLibraryVersion();

}  // namespace qx::crypto
