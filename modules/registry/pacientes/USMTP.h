#pragma once
// The outgoing-mail settings of owner "SMTP" as the mail page stores them and the patients'
// mail reads them. The password is kept as "v1:" + Base64 of an AES-256-GCM box under a random
// key in the user's configuration folder (smtp.key, mode 0600); a value in the older form
// (Thin ICE keyed by the SHA-256 of the user name) is still read, and rewritten in the new
// form at the next save.

#include "platform/net/MailSender.h"

#include <QString>

class IPrefStore;

namespace qx::pacientes {

inline constexpr const char* kSmtpOwner = "SMTP";

QString SmtpKeyFile();
QString CifrarClaveSMTP(const QString& Clave);
// Ok false (and an empty text) when the stored value cannot be deciphered.
QString DescifrarClaveSMTP(const QString& Guardada, const QString& Usuario, bool* Ok = nullptr);
// Everything the sender needs, read now; the password deciphered (empty when it cannot be).
SmtpSettings LeerAjustesSMTP(IPrefStore* Store);

}  // namespace qx::pacientes
