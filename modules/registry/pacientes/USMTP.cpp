/*
 * Turns the SMTP password into the text that is stored and back, and gathers the mail settings
 * from the preference store. DescifrarClaveSMTP picks the cipher by the start of the stored value.
 * For the current form both directions read the same key file, so a password sealed under one key
 * opens only while that key stays in place. A failed decryption ends as an empty password and a
 * line in the log, and the other settings are still returned.
 */
#include "modules/registry/pacientes/USMTP.h"

#include "framework/core/EntityClass.h"
#include "framework/core/IPrefStore.h"

#include "platform/crypto/Aead.h"
#include "platform/crypto/Hash.h"
#include "platform/crypto/StringCipher.h"
#include "platform/sys/Folders.h"

#include <QDir>

namespace qx::pacientes {

namespace {

const QLatin1String kPrefix("v1:");

// A null store or an item that does not load gives an empty text, so a missing setting looks the
// same as an empty one.
QString load(IPrefStore* store, const char* item)
{
    QString v;
    if (!store || !store->Load(QString::fromLatin1(kSmtpOwner), QString::fromLatin1(item), v)) return {};
    return v;
}

}  // namespace

QString SmtpKeyFile() { return QDir(UserConfigFolder()).filePath(QStringLiteral("smtp.key")); }

QString CifrarClaveSMTP(const QString& Clave)
{
    // No password is stored as an empty text, without a box; DescifrarClaveSMTP reads that back as
    // empty with Ok true.
    if (Clave.isEmpty()) return {};
    QByteArray key = crypto::LoadOrCreateKeyFile(SmtpKeyFile());
    QByteArray plain = Clave.toUtf8();
    const QByteArray box = crypto::SealAes256Gcm(key, plain);
    crypto::SecureWipe(plain);
    crypto::SecureWipe(key);
    return kPrefix + QString::fromLatin1(box.toBase64());
}

QString DescifrarClaveSMTP(const QString& Guardada, const QString& Usuario, bool* Ok)
{
    if (Ok) *Ok = true;
    if (Guardada.isEmpty()) return {};
    auto failed = [Ok] {
        if (Ok) *Ok = false;
        return QString();
    };
    try {
        if (Guardada.startsWith(kPrefix)) {
            const QByteArray box = QByteArray::fromBase64(Guardada.mid(kPrefix.size()).toLatin1());
            QByteArray key = crypto::LoadOrCreateKeyFile(SmtpKeyFile());
            QByteArray plain;
            const bool opened = crypto::OpenAes256Gcm(key, box, plain);
            crypto::SecureWipe(key);
            // GCM checks its tag on opening, so a different key or an altered box ends here.
            if (!opened) return failed();
            const QString clave = QString::fromUtf8(plain);
            crypto::SecureWipe(plain);
            return clave;
        }
        crypto::StringCipher cipher(crypto::CipherAlgorithm::ThinIce);
        cipher.InitStr(Usuario, crypto::HashAlgorithm::Sha256, crypto::TextEncoding::Windows1252);
        const QString clave = cipher.DecryptString(Guardada, crypto::TextEncoding::Windows1252);
        cipher.Burn();
        return clave;
    } catch (const std::exception&) {
        return failed();
    }
}

SmtpSettings LeerAjustesSMTP(IPrefStore* Store)
{
    SmtpSettings s;
    s.host = load(Store, "Host");
    s.port = load(Store, "Port");
    // Read before the password, because a value in the older form is deciphered with the user name
    // as its key.
    s.user = load(Store, "User");
    bool ok = true;
    s.password = DescifrarClaveSMTP(load(Store, "Pass"), s.user, &ok);
    if (!ok) EntityLog(QStringLiteral("[SMTP] no se pudo descifrar la clave guardada"));
    s.senderName = load(Store, "Sender");
    s.senderAddress = load(Store, "Address");
    s.caFile = load(Store, "CAFile");
    return s;
}

}  // namespace qx::pacientes
