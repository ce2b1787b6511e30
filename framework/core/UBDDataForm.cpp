/*
 * Builds the connection dialog in code and runs it in two modes that differ only in whether the
 * database entry is visible. Both modes end in the same accept check, which keeps the dialog open
 * while the user is blank. The entries keep their text after the dialog closes, so the caller
 * reads them first and calls Clear afterwards. The first living dialog is also reachable through a
 * process-wide pointer.
 */
#include "framework/core/UBDDataForm.h"

#include "framework/core/Udialogo.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPointer<TBDDataForm>& globalForm()
{
    // QPointer turns null by itself when the dialog is destroyed, so BDDataForm never returns a
    // dangling pointer.
    static QPointer<TBDDataForm> form;
    return form;
}

}  // namespace

TBDDataForm* BDDataForm() { return globalForm(); }

TBDDataForm::TBDDataForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("BDDataForm"));
    setWindowTitle(QStringLiteral("Conexión a la base de datos"));
    setModal(true);

    EUsuario = new QLineEdit(this);
    EUsuario->setObjectName(QStringLiteral("EUsuario"));
    EPassword = new QLineEdit(this);
    EPassword->setObjectName(QStringLiteral("EPassword"));
    EPassword->setEchoMode(QLineEdit::Password);
    CBRecordar = new QCheckBox(QStringLiteral("&Recordar usuario y contraseña"), this);
    CBRecordar->setObjectName(QStringLiteral("CBRecordar"));
    EBaseDatos = new QLineEdit(this);
    EBaseDatos->setObjectName(QStringLiteral("EBaseDatos"));
    EBaseDatos->setToolTip(QStringLiteral("Archivo de la base de datos, o servidor y alias separados por \":\""));

    auto* form = new QFormLayout;
    auto* lUsuario = new QLabel(QStringLiteral("&Usuario:"), this);
    lUsuario->setBuddy(EUsuario);
    auto* lPassword = new QLabel(QStringLiteral("&Contraseña:"), this);
    lPassword->setBuddy(EPassword);
    LBaseDatos = new QLabel(QStringLiteral("&Base de datos:"), this);
    LBaseDatos->setBuddy(EBaseDatos);
    form->addRow(lUsuario, EUsuario);
    form->addRow(lPassword, EPassword);
    // The empty label keeps the check box aligned with the entries.
    form->addRow(QString(), CBRecordar);
    form->addRow(LBaseDatos, EBaseDatos);

    BAceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    BAceptar->setObjectName(QStringLiteral("BAceptar"));
    BAceptar->setDefault(true);
    BCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));
    // accept is virtual, so this connection reaches the override below and its user check.
    connect(BAceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BAceptar);
    buttons->addWidget(BCancelar);

    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addLayout(buttons);

    // A second dialog made while the first lives is not registered, and it does not move up when
    // the first goes; the next one constructed takes the free slot.
    if (!globalForm()) globalForm() = this;
}

// The child editors still exist here, since the QObject base deletes them only after this body has
// run.
TBDDataForm::~TBDDataForm() { Clear(); }

void TBDDataForm::showDatabase(bool visible)
{
    // The label is hidden along with its entry, or it would stay behind alone.
    LBaseDatos->setVisible(visible);
    EBaseDatos->setVisible(visible);
}

bool TBDDataForm::GetBaseDatos()
{
    showDatabase(true);
    EUsuario->setFocus();
    // The qualified call bypasses the override below, which would hide the database entry again.
    return QDialog::exec() == QDialog::Accepted;
}

int TBDDataForm::exec()
{
    // Needed even on a fresh dialog, because the entry is visible by default and GetBaseDatos
    // leaves it so.
    showDatabase(false);
    EUsuario->setFocus();
    return QDialog::exec();
}

void TBDDataForm::accept()
{
    // Trimming serves the test alone: "   " is refused, while " x " is accepted and Usuario
    // returns it with its blanks.
    if (EUsuario->text().trimmed().isEmpty()) {
        MessageDlg(QStringLiteral("Debe especificar un usuario"), qx::TMsgDlgType::mtError, qx::mbOK);
        EUsuario->setFocus();
        return;
    }
    QDialog::accept();
}

void TBDDataForm::Clear()
{
    EUsuario->clear();
    // Overwrite before clearing so the text does not linger in the editor's buffer.
    EPassword->setText(QString(EPassword->text().size(), QLatin1Char(' ')));
    EPassword->clear();
    CBRecordar->setChecked(false);
    EBaseDatos->clear();
}

QString TBDDataForm::Usuario() const { return EUsuario->text(); }
QString TBDDataForm::Password() const { return EPassword->text(); }
bool TBDDataForm::Recordar() const { return CBRecordar->isChecked(); }
QString TBDDataForm::BaseDatos() const { return EBaseDatos->text(); }
void TBDDataForm::SetUsuario(const QString& v) { EUsuario->setText(v); }
void TBDDataForm::SetBaseDatos(const QString& v) { EBaseDatos->setText(v); }
