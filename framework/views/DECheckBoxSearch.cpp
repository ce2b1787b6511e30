#include "framework/views/DECheckBoxSearch.h"

#include "platform/ui/Guard.h"

using namespace qx;

TDECheckBoxSearch::TDECheckBoxSearch(QWidget* AOwner) : QCheckBox(AOwner)
{
    connect(this, &QCheckBox::stateChanged, this, [this](int) {
        if (OnSearch) Guarded([&] { OnSearch(this); });
    });
    // Disabled while the entity's row is edited.
    FDataLink.OnStateChange = [this] { setEnabled(!FDataLink.SourceEditing()); };
}

TDECheckBoxSearch::~TDECheckBoxSearch()
{
    FDataLink.OnStateChange = nullptr;
    FDataLink.SetDataSource(nullptr);
}

void TDECheckBoxSearch::SetDataSource(DataSource* Value)
{
    FDataLink.SetDataSource(Value);
    setEnabled(!FDataLink.SourceEditing());
}

Variant TDECheckBoxSearch::GetValue()
{
    const Qt::CheckState s = checkState();
    if (s == Qt::PartiallyChecked) return Variant::Null();
    const QString& v = s == Qt::Checked ? FTrueValue : FFalseValue;
    if (v.isEmpty()) return Variant::Null();
    return SearchValue(GetField(), Variant(v));
}

QString TDECheckBoxSearch::GetOperation() const
{
    return FSearchCriteria.isEmpty() ? QStringLiteral("=") : FSearchCriteria;
}
