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

// The IDESearch plumbing every criterion control shares, over its Qt widget: the field link,
// the operation (SearchCriteria, or the control's default when empty) and OnSearch. A control
// derives from SearchControl<its widget>, implements GetValue and Clear, and follows the
// entity's state through FDataLink.OnStateChange (also run when it is bound).
template <class Widget>
class SearchControl : public Widget, public IDESearch {
public:
    explicit SearchControl(QWidget* parent, QString defaultOperation = QStringLiteral("="))
        : Widget(parent), defaultOperation_(std::move(defaultOperation))
    {
    }
    ~SearchControl() override
    {
        FDataLink.OnStateChange = nullptr;
        FDataLink.SetDataSource(nullptr);
    }

    QString SearchField() const { return GetDataField(); }
    void SetSearchField(const QString& v) { SetDataField(v); }
    const QString& SearchCriteria() const { return FSearchCriteria; }
    void SetSearchCriteria(const QString& v) { FSearchCriteria = v; }
    TSearchEvent OnSearch;

    void SetDataField(const QString& Value) override
    {
        FDataLink.SetFieldName(Value);
        if (FDataLink.OnStateChange) FDataLink.OnStateChange();
    }
    void SetDataSource(DataSource* Value) override
    {
        FDataLink.SetDataSource(Value);
        if (FDataLink.OnStateChange) FDataLink.OnStateChange();
    }
    void SetOnSearch(TSearchEvent Value) override { OnSearch = std::move(Value); }
    void SetVisible(bool Value) override { this->setVisible(Value); }
    bool GetVisible() const override { return !this->isHidden(); }
    TSearchEvent GetOnSearch() const override { return OnSearch; }
    QWidget* GetParent() const override { return this->parentWidget(); }
    QString GetDataField() const override { return FDataLink.FieldName(); }
    DataSource* GetDataSource() const override { return FDataLink.GetDataSource(); }
    Field* GetField() const override { return FDataLink.FindField(); }
    QString GetOperation() const override { return FSearchCriteria.isEmpty() ? defaultOperation_ : FSearchCriteria; }

protected:
    // Fires OnSearch inside the event-loop guard.
    void DoSearch();

    SearchLink FDataLink;
    QString FSearchCriteria;

private:
    QString defaultOperation_;
};

// Runs OnSearch(sender) inside the event-loop guard.
ENTITYVIEWS_EXPORT void FireSearch(const TSearchEvent& event, QObject* sender);

template <class Widget>
void SearchControl<Widget>::DoSearch()
{
    FireSearch(OnSearch, this);
}

}  // namespace qx
