/*
 * Offers a list of reports as radio buttons and creates the one picked. The constructor builds the
 * fixed frame, and Seleccionar fills it anew on each call, runs the dialog modally and calls
 * Create on the chosen entry. The button ids in FButtons equal the positions in the sorted list,
 * which ties the checked button to its report.
 */
#include "framework/views/UFSelInforme.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TSelReportForm::TSelReportForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("SelReportForm"));
    setWindowTitle(QStringLiteral("Elija el informe a utilizar"));
    resize(313, 93);
    setMinimumHeight(120);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedWidth(4);
    layout->addWidget(Panel2);
    RadioGroup1 = new QGroupBox(this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    new QVBoxLayout(RadioGroup1);
    layout->addWidget(RadioGroup1, 1);
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedWidth(107);
    auto* buttons = new QVBoxLayout(Panel1);
    Button1 = new QPushButton(QStringLiteral("&Aceptar"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("&Cancelar"), Panel1);
    Button2->setObjectName(QStringLiteral("Button2"));
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addStretch();
    layout->addWidget(Panel1);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    FButtons = new QButtonGroup(this);
}

int TSelReportForm::ItemIndex() const { return FButtons->checkedId(); }

void TSelReportForm::setItemIndex(int index)
{
    // An index without a button, such as 0 for an empty list, changes nothing.
    if (QAbstractButton* b = FButtons->button(index)) b->setChecked(true);
}

std::unique_ptr<TFRBaseReport> TSelReportForm::Seleccionar(TReportList& Lista)
{
    // Adjacent exchanges keep equal names in their order of arrival.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i + 1 < Lista.size(); ++i)
            if (Lista[i].first.compare(Lista[i + 1].first, Qt::CaseInsensitive) > 0) {
                Lista.swapItemsAt(i, i + 1);
                swapped = true;
                // Each exchange restarts the scan, and a pass without one ends the loop. "b", "a",
                // "A" becomes "a", "b", "A" and then "a", "A", "b".
                break;
            }
    }
    // Clears the names of an earlier call. buttons() returns a list of its own, so deleting a
    // button, which also leaves the group, does not disturb the loop.
    for (QAbstractButton* b : FButtons->buttons()) delete b;
    for (int i = 0; i < Lista.size(); ++i) {
        auto* b = new QRadioButton(Lista[i].first, RadioGroup1);
        RadioGroup1->layout()->addWidget(b);
        FButtons->addButton(b, i);
    }
    setItemIndex(0);
    // Five names give a height of 140; three would give 100, but the minimum height of 120 holds.
    resize(width(), 20 * int(Lista.size()) + 40);
    if (QWidget* owner = parentWidget()) move(owner->geometry().center() - rect().center());
    if (exec() != QDialog::Accepted) return nullptr;
    const int chosen = ItemIndex();
    // No checked button (-1) or an entry without a class also answers nullptr.
    if (chosen < 0 || chosen >= Lista.size() || !Lista[chosen].second) return nullptr;
    return Lista[chosen].second->Create();
}
