/*
 * Seals and opens small secrets with AES-256-GCM and keeps the key in a file. A key from
 * LoadOrCreateKeyFile goes to both SealAes256Gcm and OpenAes256Gcm, which must agree on the layout
 * set by kNonce and kTag. Sealing and key storage report failure by throwing, whereas opening
 * returns false.
 */
#include "platform/crypto/Aead.h"

#include "platform/crypto/Cipher.h"
#include "platform/crypto/Hash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace qx::crypto {

namespace {

constexpr int kNonce = 12;
constexpr int kTag = 16;

// Frees the context on each way out, including a throw from fail.
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* bytes(QByteArrayView v) { return reinterpret_cast<const unsigned char*>(v.data()); }

[[noreturn]] void fail(const char* what) { throw ECipherError(QString::fromLatin1(what)); }

}  // namespace

QByteArray RandomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    // The buffer starts uninitialized, so a failed call must not return it. A count of zero gives
    // an empty array without asking the generator.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        fail("El generador de números aleatorios no respondió");
    return out;
}

QByteArray SealAes256Gcm(QByteArrayView key, QByteArrayView plain)
{
    if (key.size() != kAeadKeySize) fail("La clave de cifrado no tiene 32 bytes");
    // A fresh nonce for each call: GCM loses its protection if a nonce repeats under one key.
    // Sealing the same text twice therefore gives different boxes.
    const QByteArray nonce = RandomBytes(kNonce);
    Ctx ctx(EVP_CIPHER_CTX_new());
    // A 10-byte text makes a box of 12 + 10 + 16 = 38 bytes.
    QByteArray out(kNonce + plain.size() + kTag, Qt::Uninitialized);
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    int len = 0;
    // The order matters: choose the cipher, set the nonce length, and only then give key and
    // nonce, which are read at the lengths already set.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1)
        fail("No se pudo preparar el cifrado");
    std::copy(nonce.begin(), nonce.end(), out.begin());
    // GCM adds no padding, so the cipher text is as long as the plain text and the final call
    // writes nothing more. The tag can be fetched only after that call.
    if (EVP_EncryptUpdate(ctx.get(), dst + kNonce, &len, bytes(plain), int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), dst + kNonce + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, dst + kNonce + plain.size()) != 1)
        fail("No se pudo cifrar");
    return out;
}

bool OpenAes256Gcm(QByteArrayView key, QByteArrayView box, QByteArray& Plain)
{
    Plain.clear();
    // 28 bytes is the shortest box, that of an empty text; anything less would make n negative.
    if (key.size() != kAeadKeySize || box.size() < kNonce + kTag) return false;
    const qsizetype n = box.size() - kNonce - kTag;
    Ctx ctx(EVP_CIPHER_CTX_new());
    QByteArray out(n, Qt::Uninitialized);
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    int len = 0;
    QByteArray tag = box.sliced(kNonce + n, kTag).toByteArray();
    // The chain stops at the first failure. The tag is compared only in the final call, after the
    // text has been deciphered, so out stays local until the whole chain succeeds.
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) == 1 &&
                    EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(box)) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), dst, &len, bytes(box) + kNonce, int(n)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), dst + len, &len) == 1;
    if (!ok) {
        SecureWipe(out);
        return false;
    }
    Plain = out;
    // Plain now shares this buffer, so SecureWipe only drops out's reference and the caller's
    // bytes survive.
    SecureWipe(out);
    return true;
}

QByteArray LoadOrCreateKeyFile(const QString& Path)
{
    QFile in(Path);
    if (in.open(QIODevice::ReadOnly)) {
        // Asks for one byte more than a key, so a longer file is told apart from one of exactly 32
        // bytes. A file of another size is replaced by a new key, and boxes sealed with an earlier
        // key no longer open.
        QByteArray key = in.read(kAeadKeySize + 1);
        if (key.size() == kAeadKeySize) return key;
        SecureWipe(key);
    }
    const QFileInfo info(Path);
    QDir dir = info.absoluteDir();
    // Only a folder made here has its permissions set; an existing one keeps its own.
    if (!dir.exists()) {
        if (!QDir().mkpath(dir.absolutePath())) fail("No se pudo crear la carpeta de la clave");
        QFile::setPermissions(dir.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QByteArray key = RandomBytes(kAeadKeySize);
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile out(Path);
    // Created with the owner's modes, and set again for a file that was there: both before a
    // byte of the key is written.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, owner) || !out.setPermissions(owner) ||
        out.write(key) != kAeadKeySize || !out.flush()) {
        SecureWipe(key);
        fail("No se pudo guardar la clave de cifrado");
    }
    return key;
}

}  // namespace qx::crypto
