/*
 * Asks for a password in a modal window and hands it to the caller. The constructor lays out the
 * masked field and wires the two buttons to the dialog's accept and reject; obtenerClave then runs
 * the window and turns its result into a bool.
 */
#include "billing/einvoicekit/UFContraClaveRSA.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFContraClaveRSA::TFContraClaveRSA(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FContraClaveRSA"));
    setWindowTitle(QStringLiteral("Contraseña"));
    EClave = new QLineEdit(this);
    EClave->setObjectName(QStringLiteral("EClave"));
    EClave->setEchoMode(QLineEdit::Password);
    EClave->setMinimumWidth(260);
    BAceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    BAceptar->setObjectName(QStringLiteral("BAceptar"));
    BAceptar->setDefault(true);
    BCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));
    auto* botones = new QHBoxLayout;
    botones->addStretch();
    botones->addWidget(BAceptar);
    botones->addWidget(BCancelar);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(EClave);
    layout->addLayout(botones);
    connect(BAceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    setFixedHeight(sizeHint().height());
}

bool TFContraClaveRSA::obtenerClave(QString& clave)
{
    EClave->setFocus();
    const bool aceptado = exec() == QDialog::Accepted;
    if (aceptado) clave = EClave->text();
    // Clearing must come after the copy, or the caller would get an empty password. It runs on
    // cancel too, so a rejected entry does not show up at the next call.
    EClave->clear();
    return aceptado;
}
