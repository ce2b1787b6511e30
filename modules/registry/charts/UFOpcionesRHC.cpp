/*
 * Builds a small modal dialog with two radio buttons and returns the choice as a number. The
 * constructor gives each button its position as id, so ItemIndex and Seleccionar hand back the
 * caption's index without a table. The title is settled when the dialog is shown, not when it is
 * built.
 */
#include "modules/registry/charts/UFOpcionesRHC.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// Kept as UTF-8 bytes because of the accent; showEvent decodes it with fromUtf8.
const char* const kOpcionesImpresion = "Opciones de Impresión";
}

TOpcionesRHC::TOpcionesRHC(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("OpcionesRHC"));
    // The object name serves as a mark for "no title yet", which showEvent looks for. A title set
    // before showing is kept.
    setWindowTitle(objectName());
    auto* layout = new QHBoxLayout(this);
    RadioGroup1 = new QGroupBox(QStringLiteral("Imprimir"), this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    auto* items = new QVBoxLayout(RadioGroup1);
    FButtons = new QButtonGroup(this);
    const QStringList captions{QStringLiteral("Todo"), QStringLiteral("Elemento seleccionado")};
    for (int i = 0; i < captions.size(); ++i) {
        auto* b = new QRadioButton(captions.at(i), RadioGroup1);
        items->addWidget(b);
        // The explicit id makes checkedId() return the caption's index; left to itself,
        // QButtonGroup would hand out negative ids.
        FButtons->addButton(b, i);
    }
    SetItemIndex(0);
    layout->addWidget(RadioGroup1, 1);
    auto* buttons = new QVBoxLayout;
    Button1 = new QPushButton(QStringLiteral("&Aceptar"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("&Cancelar"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

int TOpcionesRHC::ItemIndex() const { return FButtons->checkedId(); }

void TOpcionesRHC::SetItemIndex(int Index)
{
    // An index without a button leaves the current choice as it was.
    if (QAbstractButton* b = FButtons->button(Index)) b->setChecked(true);
}

void TOpcionesRHC::showEvent(QShowEvent* e)
{
    // A caption the design left as the component's name gets the resource text.
    if (windowTitle() == objectName()) setWindowTitle(QString::fromUtf8(kOpcionesImpresion));
    // Centres the dialog on its owner: with the owner's centre at (500, 400) and a dialog of 300
    // by 200, the corner goes to (351, 301).
    if (QWidget* owner = parentWidget()) move(owner->geometry().center() - rect().center());
    QDialog::showEvent(e);
}

int TOpcionesRHC::Seleccionar()
{
    if (exec() != QDialog::Accepted) return -1;
    return ItemIndex();
}
