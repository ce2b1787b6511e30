#pragma once
// TFContraClaveRSA: asks for a key's password ("Contraseña"); what is typed is masked.

#include "einvoicekit_export.h"

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

class EINVOICEKIT_EXPORT TFContraClaveRSA : public QDialog {
    Q_OBJECT
public:
    explicit TFContraClaveRSA(QWidget* parent = nullptr);

    // Shows the window; when accepted, clave gets what was typed. The field is cleared on
    // every exit, so the password does not stay in the window.
    bool obtenerClave(QString& clave);

    QLineEdit* EClave;
    QPushButton* BAceptar;
    QPushButton* BCancelar;
};
