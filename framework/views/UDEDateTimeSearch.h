#pragma once
// TDEDateTimeSearch: a date or time criterion (">=" unless SearchCriteria says otherwise),
// shown as a picker with a check box, unchecked and set to now at creation. It holds a
// criterion only while checked with a positive date-time: a date picker gives the whole days
// (an integer), a time picker the fraction of the day (a real). Every change of the date, the
// time or the check box fires OnSearch.

#include "entityviews_export.h"

#include "framework/views/SearchSupport.h"

#include "platform/core/DateTime.h"

#include <QWidget>

class QCheckBox;
class QDateTimeEdit;

class ENTITYVIEWS_EXPORT TDEDateTimeSearch : public QWidget, public IDESearch {
    Q_OBJECT
    Q_INTERFACES(IDESearch)
public:
    enum class TDateTimeKind { dtkDate, dtkTime };

    explicit TDEDateTimeSearch(QWidget* AOwner = nullptr);
    ~TDEDateTimeSearch() override;

    QString SearchField() const { return GetDataField(); }
    void SetSearchField(const QString& v) { SetDataField(v); }
    const QString& SearchCriteria() const { return FSearchCriteria; }
    void SetSearchCriteria(const QString& v) { FSearchCriteria = v; }
    TDateTimeKind Kind() const { return FKind; }
    void SetKind(TDateTimeKind k);
    // Qt's display format ("dd/MM/yyyy", "hh:mm").
    void SetFormat(const QString& format);
    bool Checked() const;
    void SetChecked(bool v);
    qx::TDateTime DateTime() const;
    void SetDateTime(qx::TDateTime v);
    QDateTimeEdit* Picker() const { return FPicker; }
    QCheckBox* CheckBox() const { return FCheck; }
    TSearchEvent OnSearch;

    void SetDataField(const QString& Value) override { FDataLink.SetFieldName(Value); }
    void SetDataSource(qx::DataSource* Value) override;
    void SetOnSearch(TSearchEvent Value) override { OnSearch = std::move(Value); }
    void SetVisible(bool Value) override { setVisible(Value); }
    bool GetVisible() const override { return !isHidden(); }
    TSearchEvent GetOnSearch() const override { return OnSearch; }
    QWidget* GetParent() const override { return parentWidget(); }
    QString GetDataField() const override { return FDataLink.FieldName(); }
    qx::DataSource* GetDataSource() const override { return FDataLink.GetDataSource(); }
    qx::Field* GetField() const override { return FDataLink.FindField(); }
    qx::Variant GetValue() override;
    QString GetOperation() const override;
    void Clear() override { SetDateTime(0); }

private:
    void changed();
    qx::SearchLink FDataLink;
    QString FSearchCriteria = QStringLiteral(">=");
    TDateTimeKind FKind = TDateTimeKind::dtkDate;
    QCheckBox* FCheck;
    QDateTimeEdit* FPicker;
    bool FLoading = true;
};
