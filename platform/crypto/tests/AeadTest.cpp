// Sealed values: what is sealed opens with its key only, any changed byte refuses to open, and
// the key file is made once, readable by its owner only.
#include "platform/crypto/Aead.h"
#include "platform/crypto/Cipher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qx::crypto;

TEST(Aead, SealedTextOpensWithItsKeyOnlyAndUnaltered)
{
    const QByteArray key = RandomBytes(kAeadKeySize);
    const QByteArray plain = QByteArray("clave de la cuenta: ñandú");
    const QByteArray box = SealAes256Gcm(key, plain);
    // GCM adds a 12-byte nonce and a 16-byte tag and leaves the text length unchanged, so a box is
    // 28 bytes longer than its text.
    EXPECT_EQ(box.size(), 12 + plain.size() + 16);
    EXPECT_NE(SealAes256Gcm(key, plain), box) << "a fresh nonce each time";
    QByteArray out;
    ASSERT_TRUE(OpenAes256Gcm(key, box, out));
    EXPECT_EQ(out, plain);
    // An empty text still gives a box that must open, so success has to be read from the return
    // value, not from the output.
    EXPECT_TRUE(OpenAes256Gcm(key, SealAes256Gcm(key, {}), out));
    EXPECT_TRUE(out.isEmpty());

    EXPECT_FALSE(OpenAes256Gcm(RandomBytes(kAeadKeySize), box, out));
    EXPECT_TRUE(out.isEmpty());
    // One bit is flipped in the first byte, in the byte at offset 12 and in the last byte.
    for (qsizetype i : {qsizetype(0), qsizetype(12), box.size() - 1}) {
        QByteArray altered = box;
        altered[i] = char(altered[i] ^ 1);
        EXPECT_FALSE(OpenAes256Gcm(key, altered, out)) << "byte " << i;
    }
    // 27 bytes is one short of the smallest possible box, the 28 bytes of an empty text.
    EXPECT_FALSE(OpenAes256Gcm(key, box.left(27), out));
    // A key of the wrong length is a caller's error and throws, unlike a box that does not open,
    // which returns false.
    EXPECT_THROW(SealAes256Gcm(key.left(16), plain), ECipherError);
}

TEST(Aead, KeyFileIsMadeOnceWithOwnerOnlyModes)
{
    QTemporaryDir dir(QString::fromLocal8Bit(qgetenv("QX_TEST_TMP")) + QStringLiteral("/aead-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    // Neither folder exists yet, so the call has to create the whole path.
    const QString path = dir.filePath(QStringLiteral("nueva/carpeta/smtp.key"));
    const QByteArray key = LoadOrCreateKeyFile(path);
    EXPECT_EQ(key.size(), kAeadKeySize);
    // The mask drops the 0x0700 bits, where Qt reports the current user's access, and keeps those
    // of owner, group and others.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("nueva/carpeta"))).permissions() & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(LoadOrCreateKeyFile(path), key);
    // A damaged file is replaced by a new key, with the same modes.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("corta");
    f.close();
    // The damaged file is also made readable by others, so the check below fails if the old modes
    // survive the replacement.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    const QByteArray again = LoadOrCreateKeyFile(path);
    EXPECT_EQ(again.size(), kAeadKeySize);
    EXPECT_NE(again, key);
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
