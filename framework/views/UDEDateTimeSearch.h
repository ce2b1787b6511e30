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

class ENTITYVIEWS_EXPORT TDEDateTimeSearch : public qx::SearchControl<QWidget> {
    Q_OBJECT
    Q_INTERFACES(IDESearch)
public:
    enum class TDateTimeKind { dtkDate, dtkTime };

    explicit TDEDateTimeSearch(QWidget* AOwner = nullptr);
    ~TDEDateTimeSearch() override;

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

    qx::Variant GetValue() override;
    void Clear() override { SetDateTime(0); }

private:
    void changed();
    TDateTimeKind FKind = TDateTimeKind::dtkDate;
    QCheckBox* FCheck;
    QDateTimeEdit* FPicker;
    bool FLoading = true;
};
