/*
 * Turns the three states of a check box into a search criterion. A state change asks for a search
 * at once, and the value is worked out from the current state only when it is requested.
 */
#include "framework/views/DECheckBoxSearch.h"

using namespace qx;

TDECheckBoxSearch::TDECheckBoxSearch(QWidget* AOwner) : SearchControl<QCheckBox>(AOwner)
{
    connect(this, &QCheckBox::stateChanged, this, [this](int) { DoSearch(); });
    // Disabled while the entity's row is edited.
    FDataLink.OnStateChange = [this] { setEnabled(!FDataLink.SourceEditing()); };
}

TDECheckBoxSearch::~TDECheckBoxSearch() = default;

Variant TDECheckBoxSearch::GetValue()
{
    const Qt::CheckState s = checkState();
    if (s == Qt::PartiallyChecked) return Variant::Null();
    const QString& v = s == Qt::Checked ? FTrueValue : FFalseValue;
    if (v.isEmpty()) return Variant::Null();
    return SearchValue(GetField(), Variant(v));
}
