#pragma once
// Outgoing mail over SMTP (libcurl, loaded on the first message), always over verified TLS: port 465 is implicit TLS, any
// other port STARTTLS, which is required (an empty port is 587). The server's certificate is
// checked against the system's store plus an optional CA file, and must name the host. A login
// is sent only when a user is set, and only once TLS is up.
//
// The operations follow the order a caller fills a message in: Vaciar, setDestino, setCorreoD,
// setAsunto, setMensaje, then Enviar. The server and the sender are asked of the settings
// provider at each Enviar, so changed settings apply to the next message.
//
//     MailSender mail([] { return settingsFromSomewhere(); });
//     mail.setDestino("Pérez, Ana"); mail.setCorreoD("ana@example.com");
//     mail.setAsunto("Turno"); mail.setMensaje("Su turno es mañana.");
//     if (!mail.Enviar()) log(mail.LastError());

#include "qxnet_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>

namespace qx {

struct SmtpSettings {
    QString host;
    QString port;  // digits; empty means 587
    QString user;
    QString password;
    QString senderName;
    QString senderAddress;
    QString caFile;  // extra trusted CA certificates (PEM), beside the system's
};

// One ASCII local@domain without blanks, control characters, quotes, "<", ">", "," or ";".
QXNET_EXPORT bool IsMailAddress(const QString& address);

// The message as it goes to the server: CRLF lines, Date, From, To, Subject, Message-ID,
// MIME-Version, UTF-8 plain text in quoted-printable. Names and subject lose CR and LF (blanks
// instead) and go as RFC 2047 encoded words when they are not plain ASCII; names are otherwise
// quoted.
struct MailMessage {
    QString fromName, fromAddress, toName, toAddress, subject, body;
    QDateTime date;
    QString messageId;  // without the angle brackets
};
QXNET_EXPORT QByteArray ComposeMail(const MailMessage& message);

class QXNET_EXPORT MailSender {
public:
    using SettingsProvider = std::function<SmtpSettings()>;
    explicit MailSender(SettingsProvider settings);
    virtual ~MailSender();
    MailSender(const MailSender&) = delete;
    MailSender& operator=(const MailSender&) = delete;

    virtual void Vaciar();
    virtual void setDestino(const QString& name);
    virtual void setCorreoD(const QString& address);
    virtual void setAsunto(const QString& subject);
    virtual void setMensaje(const QString& text);
    // Sends the message filled in; false with LastError set when anything failed.
    virtual bool Enviar();

    // Why the last Enviar failed, for the log; never holds the password.
    QString LastError() const { return FLastError; }

    // The file of the SMTP library in use (for the list of files a module needs), and its
    // version as it reports it.
    static QString LibraryFile();
    static QString LibraryVersion();

protected:
    // The SMTP library to load by its file name, instead of the system's libcurl.
    MailSender(SettingsProvider settings, const char* library);

    SettingsProvider FSettings;
    QString FDestino, FCorreoD, FAsunto, FMensaje;
    QString FLastError;

private:
    const char* FLibrary;
};

}  // namespace qx
