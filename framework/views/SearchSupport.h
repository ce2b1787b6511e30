#pragma once
// What every criterion control shares: the link to its field (whose editing state makes the
// control unusable while the entity's row is inserted or edited), its OnSearch event, and the
// conversion of a criterion's value to the field's type.

#include "entityviews_export.h"

#include "framework/views/IDESearch.h"

#include "platform/db/DataSource.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace qx {

// The value converted to the field's type: Null for an empty or null value, and Null with a
// beep when it does not convert. Text fields keep the text as it is (patterns included).
ENTITYVIEWS_EXPORT Variant SearchValue(const Field* field, const Variant& value);

// The link of one criterion control. The control sets OnEditingChange to follow the state.
class ENTITYVIEWS_EXPORT SearchLink : public FieldLink {
public:
    SearchLink() = default;
    // The field by name in the source's dataset (not only while the link is active).
    Field* FindField() const;
    // Whether the bound dataset is inserting or editing a row.
    bool SourceEditing() const;
    std::function<void()> OnStateChange;

protected:
    void EditingChanged() override;
    void ActiveChanged() override;
};

}  // namespace qx
