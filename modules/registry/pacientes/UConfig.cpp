/*
 * Builds the settings page for outgoing mail and moves its values between the line edits and the
 * preference store. LoadConfig and SaveConfig use the same owner and item names, so what one
 * stores the other finds. The password is encrypted on its way to the store and decrypted on its
 * way back, while the other values pass as plain text. Without a preference store both methods do
 * nothing.
 */
#include "modules/registry/pacientes/UConfig.h"

#include "modules/registry/pacientes/USMTP.h"

#include "framework/core/EntityClass.h"

#include "platform/ui/AlignLayout.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using namespace qx;

TConfiguracionSMTP* ConfiguracionSMTP = nullptr;

namespace {

QLineEdit* edit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

const QString owner() { return QString::fromLatin1(pacientes::kSmtpOwner); }

}  // namespace

TConfiguracionSMTP::TConfiguracionSMTP(QWidget* owner) : TConfiguracionModuloForm(owner)
{
    setObjectName(QStringLiteral("ConfiguracionSMTP"));
    setWindowTitle(QStringLiteral("Correo Electrónico"));
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Panel2"));
    AlignLayout::SetAlign(client, TAlign::alClient);
    auto* box = new QVBoxLayout(client);

    auto* server = new QFormLayout;
    EServidor = edit(client, "EServidor");
    EPuerto = edit(client, "EPuerto");
    // The pattern takes digits alone and also an empty text, so the port may be left blank. The
    // line edit is the validator's parent and deletes it.
    EPuerto->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), EPuerto));
    EUsuario = edit(client, "EUsuario");
    EClave = edit(client, "EClave");
    EClave->setEchoMode(QLineEdit::Password);
    // Masked with "*" as the page always showed it, whatever the style's own character.
    EClave->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    server->addRow(QStringLiteral("Servidor SMTP"), EServidor);
    server->addRow(QStringLiteral("Puerto SMTP"), EPuerto);
    server->addRow(QStringLiteral("Usuario SMTP"), EUsuario);
    server->addRow(QStringLiteral("Clave SMTP"), EClave);
    box->addLayout(server);

    GBRemitente = new QGroupBox(QStringLiteral("Remitente"), client);
    GBRemitente->setObjectName(QStringLiteral("GBRemitente"));
    auto* sender = new QFormLayout(GBRemitente);
    ENombre = edit(GBRemitente, "ENombre");
    EDireccion = edit(GBRemitente, "EDireccion");
    sender->addRow(QStringLiteral("Nombre"), ENombre);
    sender->addRow(QStringLiteral("Dirección"), EDireccion);
    box->addWidget(GBRemitente);
    box->addStretch(1);
}

TConfiguracionSMTP::~TConfiguracionSMTP()
{
    // Clears the global pointer only when it refers to this page, so destroying another instance
    // does not lose the current one.
    if (ConfiguracionSMTP == this) ConfiguracionSMTP = nullptr;
}

void TConfiguracionSMTP::LoadConfig()
{
    if (!FPrefS) return;
    auto load = [this](const char* item) {
        QString v;
        FPrefS->Load(owner(), QString::fromLatin1(item), v);
        return v;
    };
    EServidor->setText(load("Host"));
    EPuerto->setText(load("Port"));
    // The user has to be filled in before the password is loaded, because the decryption below
    // takes the name from this edit.
    EUsuario->setText(load("User"));
    bool ok = true;
    EClave->setText(pacientes::DescifrarClaveSMTP(load("Pass"), EUsuario->text(), &ok));
    // A password that cannot be decrypted is only logged; the sender's fields are still loaded.
    if (!ok) EntityLog(QStringLiteral("[SMTP] no se pudo descifrar la clave guardada"));
    ENombre->setText(load("Sender"));
    EDireccion->setText(load("Address"));
}

void TConfiguracionSMTP::SaveConfig()
{
    if (!FPrefS) return;
    const QString o = owner();
    FPrefS->Save(o, QStringLiteral("Host"), EServidor->text());
    FPrefS->Save(o, QStringLiteral("Port"), EPuerto->text());
    FPrefS->Save(o, QStringLiteral("User"), EUsuario->text());
    FPrefS->Save(o, QStringLiteral("Pass"), pacientes::CifrarClaveSMTP(EClave->text()));
    FPrefS->Save(o, QStringLiteral("Sender"), ENombre->text());
    FPrefS->Save(o, QStringLiteral("Address"), EDireccion->text());
}
