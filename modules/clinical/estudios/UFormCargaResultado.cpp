/*
 * Takes a single result as text, with a label and caption that the caller sets before showing the
 * dialog. The group and study names are kept apart and joined anew whenever one of them changes.
 * Whether only numbers are accepted is left to the helpers shared with the result frames, which
 * work on the edit itself.
 */
#include "modules/clinical/estudios/UFormCargaResultado.h"

#include "modules/clinical/estudios/UFrameResultado.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TCargaResultadoForm::TCargaResultadoForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("CargaResultadoForm"));
    setWindowTitle(QStringLiteral("Resultado Estudio"));
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("Resultado"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(80);
    Label1->setBuddy(Edit1);
    layout->addWidget(Label1);
    layout->addWidget(Edit1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    Button1 = new QPushButton(QStringLiteral("&Aceptar"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("&Cancelar"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    // The height comes from the finished layout, so this has to follow the adding of all the
    // widgets.
    resize(320, sizeHint().height());
}

void TCargaResultadoForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Done at showing time, when the size is settled; without an owner the position is left alone.
    if (QWidget* owner = parentWidget()) move(owner->window()->geometry().center() - rect().center());
    Edit1->setFocus();
}

void TCargaResultadoForm::SetEstudioSuperior(const QString& Value)
{
    FTitulo = Value;
    setWindowTitle(QStringLiteral("Resultados %1").arg(FTitulo));
}

void TCargaResultadoForm::SetEstudio(const QString& Value)
{
    FEstudio = Value;
    relabel();
}

// May be called before or after SetEstudio, as relabel uses both stored names.
void TCargaResultadoForm::SetAgrupador(const QString& Value)
{
    FAgrupador = Value;
    relabel();
}

void TCargaResultadoForm::relabel()
{
    // Group "Orina" and study "pH" give "(Orina) pH"; without a group the label is "pH". Both
    // names go in with one arg call, so a "%2" inside the group's name is not replaced.
    Label1->setText(FAgrupador.isEmpty() ? FEstudio : QStringLiteral("(%1) %2").arg(FAgrupador, FEstudio));
}

QString TCargaResultadoForm::Resultado() const { return Edit1->text(); }

// The leading :: reaches the free function, which this method's own name would otherwise hide.
void TCargaResultadoForm::SetCuantitativo(bool Value) { ::SetCuantitativo(Edit1, Value); }

// Read back from the edit, as the form keeps no copy of the setting.
bool TCargaResultadoForm::GetCuantitativo() const { return Cuantitativo(Edit1); }
