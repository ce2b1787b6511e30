#pragma once
// Authenticated encryption for secrets kept in settings files: AES-256-GCM from libcrypto, a
// random 96-bit nonce per message and a 128-bit tag, packed as nonce | cipher text | tag. The
// key lives in a file of its own, readable by its owner only.
//
//     const QByteArray key = LoadOrCreateKeyFile(folder + "/smtp.key");
//     const QByteArray box = SealAes256Gcm(key, password.toUtf8());
//     QByteArray plain;
//     if (OpenAes256Gcm(key, box, plain)) ...
//
// Callers wipe keys and plain texts (SecureWipe) once used.

#include "qxcrypto_export.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace qx::crypto {

inline constexpr int kAeadKeySize = 32;

// Bytes from the system's cryptographic generator; ECipherError when it has none to give.
QXCRYPTO_EXPORT QByteArray RandomBytes(int count);

// ECipherError for a key that is not 32 bytes or a failing library call.
QXCRYPTO_EXPORT QByteArray SealAes256Gcm(QByteArrayView key, QByteArrayView plain);
// False for a wrong key, a box too short or altered in any byte; Plain is then empty.
QXCRYPTO_EXPORT bool OpenAes256Gcm(QByteArrayView key, QByteArrayView box, QByteArray& Plain);

// The key of the file at Path: read when it holds exactly kAeadKeySize bytes, otherwise (first
// use) made from RandomBytes and written with mode 0600 in a folder created with mode 0700.
// ECipherError when it can be neither read nor written.
QXCRYPTO_EXPORT QByteArray LoadOrCreateKeyFile(const QString& Path);

}  // namespace qx::crypto
