/*
 * Lets the user paste or read multi-line text in a modal window and returns it as lines. The
 * constructor builds the memo and its buttons; obtenerCertificado runs the window and copies the
 * text out before emptying the memo.
 */
#include "billing/einvoicekit/UFPegarCertificado.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFPegarCertificado::TFPegarCertificado(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FPegarCertificado"));
    setWindowTitle(QStringLiteral("Pegue el certificado"));
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A certificate has no tabs: Tab goes on to the buttons.
    Memo->setTabChangesFocus(true);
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
    layout->addWidget(Memo);
    layout->addLayout(botones);
    connect(BAceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 420);
}

bool TFPegarCertificado::obtenerCertificado(QStringList& Lineas)
{
    Memo->setFocus();
    const bool aceptado = exec() == QDialog::Accepted;
    // Empty lines are kept: a text ending in a line break gives a last empty entry, and an empty
    // memo gives a list with one empty string, not an empty list. On cancel Lineas keeps what the
    // caller had in it.
    if (aceptado) Lineas = Memo->toPlainText().split(QLatin1Char('\n'));
    Memo->clear();
    return aceptado;
}
