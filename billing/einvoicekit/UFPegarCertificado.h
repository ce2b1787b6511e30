#pragma once
// TFPegarCertificado: the small window where a certificate is pasted ("Pegue el certificado");
// the settings page also shows a generated request in it under another caption.

#include "einvoicekit_export.h"

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;

class EINVOICEKIT_EXPORT TFPegarCertificado : public QDialog {
    Q_OBJECT
public:
    explicit TFPegarCertificado(QWidget* parent = nullptr);

    // Shows the window; when accepted, Lineas gets the memo's lines. The memo is cleared on
    // every exit.
    bool obtenerCertificado(QStringList& Lineas);

    QPlainTextEdit* Memo;
    QPushButton* BAceptar;
    QPushButton* BCancelar;
};
