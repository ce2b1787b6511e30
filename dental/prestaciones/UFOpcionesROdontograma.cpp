#include "dental/prestaciones/UFOpcionesROdontograma.h"

#include "framework/core/UDataEntity.h"
#include "framework/views/UDESearchLookupFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace qx;

TOpcionesROdontograma::TOpcionesROdontograma(QWidget* owner) : TOpcionesRHC(owner)
{
    const QList<QRadioButton*> items = RadioGroup1->findChildren<QRadioButton*>();
    if (items.size() > 1) items[1]->setText(QStringLiteral("Obra Social:"));
    RadioGroup1->setMinimumWidth(360);

    // Beside the second item, not in the group's layout: placed on resizing.
    DESearchLookupFrame1 = new TDESearchLookupFrame(RadioGroup1);
    DESearchLookupFrame1->setObjectName(QStringLiteral("DESearchLookupFrame1"));
    DESearchLookupFrame1->Label1->hide();
    DESearchLookupFrame1->installEventFilter(this);
    DESearchLookupFrame1->SearchLookup->installEventFilter(this);
    DESearchLookupFrame1->SearchEdit->installEventFilter(this);
    // After the frame's own handler, which shows the insurer's name.
    DESearchLookupFrame1->SearchLookup->OnFound = [this, shown = DESearchLookupFrame1->SearchLookup->OnFound](
                                                      QObject* sender, const Variant& key, const Variant& search) {
        if (shown) shown(sender, key, search);
        DESearchLookupFrame1SearchLookupFound();
    };

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* p2 = new QVBoxLayout(Panel2);
    p2->setContentsMargins(8, 0, 8, 4);
    CheckBox1 = new QCheckBox(QStringLiteral("Incluir Observaciones"), Panel2);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    p2->addWidget(CheckBox1);
    // The base lays the group and the buttons side by side; the panel goes below both.
    QLayout* old = layout();
    auto* outer = new QVBoxLayout;
    auto* row = new QHBoxLayout;
    while (old->count() > 0) {
        QLayoutItem* it = old->takeAt(0);
        if (it->widget()) {
            row->addWidget(it->widget(), it->widget() == RadioGroup1 ? 1 : 0);
        } else if (QLayout* inner = it->layout()) {
            // Still a child of the old layout: re-added as it is, Qt would refuse it and the
            // old layout's deletion would take it along, leaving the buttons on top of each other.
            inner->setParent(nullptr);
            row->addLayout(inner);
            continue;  // the layout is its own item
        }
        delete it;
    }
    delete old;
    outer->addLayout(row);
    outer->addWidget(Panel2);
    setLayout(outer);
}

void TOpcionesROdontograma::SetObraSocial(TEntityLookup* Value)
{
    FLookData = Value;
    if (!Value) return;
    TDESearchLookup* s = DESearchLookupFrame1->SearchLookup;
    s->SetSearchField(Value->getFieldName(TLookupMember::lmMain, TLookupMember::lmMain));
    s->SetLookupEntity(Value->getEntity(TLookupMember::lmChild));
    s->SetLookupKeyField(Value->getFieldName(TLookupMember::lmChild, TLookupMember::lmMain));
    s->SetLookupSearchField(Value->getFieldName(TLookupMember::lmChild, TLookupMember::lmChild));
}

int TOpcionesROdontograma::Seleccionada() const
{
    if (ItemIndex() != 1) return -1;
    const Variant key = DESearchLookupFrame1->SearchLookup->KeyValue();
    if (key.isEmptyOrNull()) return 0;
    bool ok = false;
    const int v = key.toString().toInt(&ok);
    return ok ? v : 0;
}

bool TOpcionesROdontograma::Observaciones() const { return CheckBox1->isChecked(); }

void TOpcionesROdontograma::FormResize()
{
    const QList<QRadioButton*> items = RadioGroup1->findChildren<QRadioButton*>();
    QRadioButton* second = nullptr;
    for (QRadioButton* b : items)
        if (b->text() == QLatin1String("Obra Social:")) second = b;
    if (!second) return;
    const int left = second->x() + second->sizeHint().width() + 4;
    TDESearchLookupFrame* f = DESearchLookupFrame1;
    // The frame has no layout of its own: its height is the one it was made with.
    const int h = std::max(f->height(), f->SearchLookup->sizeHint().height() + 4);
    f->setGeometry(left, second->y() + second->height() - h, std::max(80, RadioGroup1->contentsRect().width() - left - 6), h);
    // Without its label the code and the name take the whole frame.
    const int code = std::min(f->SearchLookup->width(), f->width() / 3);
    const int eh = f->SearchLookup->sizeHint().height();
    f->SearchLookup->setGeometry(0, (h - eh) / 2, code, eh);
    f->SearchEdit->setGeometry(code + 4, (h - eh) / 2, std::max(20, f->width() - code - 6), eh);
    f->raise();
}

void TOpcionesROdontograma::resizeEvent(QResizeEvent* e)
{
    TOpcionesRHC::resizeEvent(e);
    FormResize();
}

void TOpcionesROdontograma::showEvent(QShowEvent* e)
{
    TOpcionesRHC::showEvent(e);
    FormResize();
}

// Enter in the search edits looks the insurer up instead of accepting the dialog.
void TOpcionesROdontograma::DESearchLookupFrame1Enter() { Button1->setDefault(false), Button1->setAutoDefault(false); }

void TOpcionesROdontograma::DESearchLookupFrame1Exit() { Button1->setDefault(true); }

void TOpcionesROdontograma::DESearchLookupFrame1SearchLookupFound() { SetItemIndex(1); }

bool TOpcionesROdontograma::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        DESearchLookupFrame1Enter();
    } else if (event->type() == QEvent::FocusOut && watched != DESearchLookupFrame1) {
        // Moving between the frame's own edits keeps Enter for the search.
        QWidget* to = QApplication::focusWidget();
        if (!to || !DESearchLookupFrame1->isAncestorOf(to)) DESearchLookupFrame1Exit();
    }
    return TOpcionesRHC::eventFilter(watched, event);
}
