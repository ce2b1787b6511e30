/*
 * Shows a list of items as radio buttons in one exclusive group, where a button's id is its
 * position and so also its index into the separate list of values. A click asks for a search,
 * while choosing an index from code does not, because setChecked emits no idClicked.
 */
#include "framework/views/DERadioSearch.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace qx;

TDERadioSearch::TDERadioSearch(QWidget* AOwner)
    : SearchControl<QGroupBox>(AOwner), FGroup(new QButtonGroup(this)), FLayout(new QVBoxLayout(this))
{
    FLayout->setContentsMargins(6, 2, 6, 2);
    FLayout->setSpacing(0);
    connect(FGroup, &QButtonGroup::idClicked, this, [this](int) { DoSearch(); });
    FDataLink.OnStateChange = [this] { updateState(); };
}

TDERadioSearch::~TDERadioSearch() = default;

void TDERadioSearch::SetItems(const QStringList& Items)
{
    FItems = Items;
    // buttons() returns its own list, so the group can shrink during the loop.
    for (QAbstractButton* b : FGroup->buttons()) {
        FGroup->removeButton(b);
        delete b;
    }
    for (int i = 0; i < Items.size(); ++i) {
        auto* b = new QRadioButton(Items.at(i), this);
        FGroup->addButton(b, i);
        FLayout->addWidget(b);
    }
    // New buttons start enabled, so items replaced during an edit must be disabled here.
    updateState();
}

int TDERadioSearch::ItemIndex() const { return FGroup->checkedId(); }

void TDERadioSearch::SetItemIndex(int Index)
{
    if (QAbstractButton* b = FGroup->button(Index)) {
        b->setChecked(true);
        return;
    }
    // No item: the exclusive group would keep one checked.
    if (QAbstractButton* b = FGroup->checkedButton()) {
        FGroup->setExclusive(false);
        b->setChecked(false);
        FGroup->setExclusive(true);
    }
}

// While the entity's row is edited the choice cannot change.
void TDERadioSearch::updateState()
{
    const bool editing = FDataLink.SourceEditing();
    for (QAbstractButton* b : FGroup->buttons()) b->setEnabled(!editing);
}

Variant TDERadioSearch::GetValue()
{
    const int i = ItemIndex();
    // The values may be fewer than the items: with three items and two values, index 2 gives Null.
    if (i < 0 || i >= FValues.size() || FValues.at(i).isEmpty()) return Variant::Null();
    return SearchValue(GetField(), Variant(FValues.at(i)));
}
