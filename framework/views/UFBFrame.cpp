/*
 * Collects the criteria found in a panel and gives out those that hold a value as field matches.
 * SetControlsPanel() builds the list that SearchCtrl() and GetCriteria() then read. The strip also
 * switches between its minimum and maximum height: the two buttons call setHeight(), and
 * updateButtons() shows the one that fits the current height.
 */
#include "framework/views/UFBFrame.h"

#include "framework/views/DERadioSearch.h"
#include "framework/views/DESearchEdit.h"
#include "framework/views/UDESearchCheckBoxFrame.h"
#include "framework/views/UDESearchDateTimeFrame.h"
#include "framework/views/UDESearchEditFrame.h"
#include "framework/views/UDESearchLookupFrame.h"

#include "framework/core/UDataEntity.h"

#include <QLabel>
#include <QLayout>
#include <QToolButton>

namespace {

// "No constraint", as Qt marks it.
constexpr int Unbounded = QWIDGETSIZE_MAX;

QToolButton* stripButton(QWidget* parent, const char* name, Qt::ArrowType arrow)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setArrowType(arrow);
    b->setFixedSize(16, 16);
    b->hide();
    return b;
}

}  // namespace

TFilBusFrame::TFilBusFrame(QWidget* AOwner)
    : QFrame(AOwner), ExpandButton(stripButton(this, "ExpandButton", Qt::DownArrow)),
      CollapseButton(stripButton(this, "CollapseButton", Qt::UpArrow)),
      StaticText1(new QLabel(QStringLiteral("Filtrar/Buscar:"), this))
{
    setObjectName(QStringLiteral("FilBusFrame"));
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->move(4, 4);
    resize(126, 94);
    connect(ExpandButton, &QToolButton::clicked, this, [this] { setHeight(maximumHeight()); });
    connect(CollapseButton, &QToolButton::clicked, this, [this] { setHeight(minimumHeight()); });
}

TFilBusFrame::~TFilBusFrame() = default;

void TFilBusFrame::SetControlsPanel(QWidget* Value)
{
    FControlsPanel = Value;
    if (!Value) {
        FSearchCtrls.reset();
        return;
    }
    StaticText1->setBuddy(Value);
    if (FSearchCtrls) FSearchCtrls->clear();
    else FSearchCtrls = std::make_unique<QList<IDESearch*>>();
    // The list is a snapshot in child order, not in screen order, and holds plain pointers: call
    // this again after criteria are added to the panel or removed from it. Only direct children
    // are looked at.
    for (QObject* child : Value->children()) {
        if (auto* f = qobject_cast<TDESearchLookupFrame*>(child)) {
            FSearchCtrls->append(f->SearchLookup);
        } else if (auto* f = qobject_cast<TDESearchEditFrame*>(child)) {
            FSearchCtrls->append(f->SearchEdit);
        } else if (auto* f = qobject_cast<TDESearchCheckBoxFrame*>(child)) {
            FSearchCtrls->append(f->SearchCheckBox);
        } else if (auto* f = qobject_cast<TDESearchDateTimeFrame*>(child)) {
            FSearchCtrls->append(f->DEDateTimeSearch1);
            FSearchCtrls->append(f->DEDateTimeSearch2);
        } else if (auto* s = qobject_cast<IDESearch*>(child)) {
            FSearchCtrls->append(s);  // a criterion control placed in the panel itself
        }
    }
    // No list and an empty list mean the same, since GetSCount() answers 0 without one.
    if (FSearchCtrls->isEmpty()) FSearchCtrls.reset();
    updateButtons();
}

IDESearch* TFilBusFrame::SearchCtrl(int Index) const
{
    return Index >= 0 && Index < GetSCount() ? FSearchCtrls->at(Index) : nullptr;
}

int TFilBusFrame::GetCriteria(TFieldMatchList& List) const
{
    int added = 0;
    for (int i = 0; i < GetSCount(); ++i) {
        IDESearch* s = FSearchCtrls->at(i);
        const qx::Variant v = s->GetValue();
        // An empty text counts as no value, so a blank edit adds no condition.
        if (v.isEmptyOrNull() || v.toString().isEmpty()) continue;
        List.Add(s->GetField(), s->GetOperation(), v);
        ++added;
    }
    return added;
}

bool TFilBusFrame::ExpandCollapse()
{
    // isHidden() tells whether the button itself was hidden, so this also works while the window
    // around it isn't shown.
    if (!ExpandButton->isHidden()) {
        ExpandButton->click();
        return true;
    }
    if (!CollapseButton->isHidden()) {
        CollapseButton->click();
        return true;
    }
    return false;
}

void TFilBusFrame::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    updateButtons();
}

void TFilBusFrame::updateButtons()
{
    const int h = contentsRect().height();
    const bool expand = maximumHeight() != Unbounded && h < maximumHeight();
    // Expanding comes first. With a minimum of 30 and a maximum of 90, a height of 60 or 30 offers
    // the expand button and 90 the collapse button. Without a maximum there is nothing to expand
    // to.
    const bool collapse = !expand && h > minimumHeight();
    ExpandButton->setVisible(expand);
    CollapseButton->setVisible(collapse);
    // The buttons sit 20 from the right edge, but never over the caption when the strip is narrow.
    const int x = std::max(StaticText1->geometry().right() + 2, width() - 20);
    ExpandButton->move(x, 2);
    CollapseButton->move(x, 2);
}

// A strip laid out in its parent sets the parent's client height (the parent keeps it against
// its own layout); a free strip sets its own.
void TFilBusFrame::setHeight(int h)
{
    QWidget* parent = parentWidget();
    if (parent && parent->layout() && parent->layout()->indexOf(this) >= 0) {
        // The parent's own borders are added: if it is 100 high with 96 inside, a strip of 30
        // needs 34.
        parent->setFixedHeight(h + parent->height() - parent->contentsRect().height());
        // The layout is applied at once, so that updateButtons() below measures the new height.
        parent->layout()->activate();
    } else {
        resize(width(), h + height() - contentsRect().height());
    }
    updateButtons();
}
