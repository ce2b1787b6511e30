/*
 * Holds what the search controls share: bringing a value to the field's type, firing the search
 * event under a guard, and telling whether the source is being edited. SearchLink reports active
 * and editing changes through one callback, after the base class has handled them.
 */
#include "framework/views/SearchSupport.h"

#include "platform/core/Exceptions.h"
#include "platform/db/Field.h"
#include "platform/ui/Guard.h"

#include <QApplication>

namespace qx {

Variant SearchValue(const Field* field, const Variant& value)
{
    if (value.isEmptyOrNull() || value.toString().isEmpty()) return Variant::Null();
    if (!field) return value;
    // Text skips Convert, so a pattern such as "ab%" reaches the criterion whole.
    if (IsStringType(field->DataType()) || IsBlobType(field->DataType())) return Variant(value.toString());
    try {
        Variant v = field->Convert(value);
        if (!v.isEmptyOrNull()) return v;
    } catch (const std::exception&) {
    }
    // A conversion that throws and one that yields nothing end alike here.
    QApplication::beep();
    return Variant::Null();
}

void FireSearch(const TSearchEvent& event, QObject* sender)
{
    if (event) Guarded([&] { event(sender); });
}

Field* SearchLink::FindField() const
{
    DataSet* ds = GetDataSet();
    return ds && !FieldName().isEmpty() ? ds->FindField(FieldName()) : nullptr;
}

bool SearchLink::SourceEditing() const
{
    DataSource* s = GetDataSource();
    if (!s) return false;
    const DataSetState st = s->State();
    return st == DataSetState::Edit || st == DataSetState::Insert;
}

void SearchLink::EditingChanged()
{
    FieldLink::EditingChanged();
    if (OnStateChange) OnStateChange();
}

void SearchLink::ActiveChanged()
{
    FieldLink::ActiveChanged();
    if (OnStateChange) OnStateChange();
}

}  // namespace qx
