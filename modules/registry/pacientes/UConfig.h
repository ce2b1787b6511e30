#pragma once
// TConfiguracionSMTP: the settings page "Correo Electrónico" of the outgoing mail: the server,
// its port, user and password, and the sender's name and address, under owner "SMTP". The
// password is masked on the page and never stored in the clear.

#include "framework/views/UModuloConfig.h"

class QGroupBox;
class QLineEdit;

class TConfiguracionSMTP : public TConfiguracionModuloForm {
    Q_OBJECT
public:
    explicit TConfiguracionSMTP(QWidget* owner = nullptr);
    ~TConfiguracionSMTP() override;

    void LoadConfig() override;
    void SaveConfig() override;

    QLineEdit* EServidor = nullptr;
    QLineEdit* EPuerto = nullptr;
    QLineEdit* EUsuario = nullptr;
    QLineEdit* EClave = nullptr;
    QGroupBox* GBRemitente = nullptr;
    QLineEdit* ENombre = nullptr;
    QLineEdit* EDireccion = nullptr;
};

// The one page of the process, made by the module that offers it.
extern TConfiguracionSMTP* ConfiguracionSMTP;
