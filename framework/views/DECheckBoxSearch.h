#pragma once
// TDECheckBoxSearch: TrueValue when checked, FalseValue when not, no criterion when greyed or
// when that value is empty. Every change of the check state fires OnSearch.

#include "entityviews_export.h"

#include "framework/views/SearchSupport.h"

#include <QCheckBox>

class ENTITYVIEWS_EXPORT TDECheckBoxSearch : public qx::SearchControl<QCheckBox> {
    Q_OBJECT
    Q_INTERFACES(IDESearch)
public:
    explicit TDECheckBoxSearch(QWidget* AOwner = nullptr);
    ~TDECheckBoxSearch() override;

    const QString& TrueValue() const { return FTrueValue; }
    void SetTrueValue(const QString& v) { FTrueValue = v; }
    const QString& FalseValue() const { return FFalseValue; }
    void SetFalseValue(const QString& v) { FFalseValue = v; }

    qx::Variant GetValue() override;
    void Clear() override { setCheckState(Qt::Unchecked); }

private:
    QString FTrueValue;
    QString FFalseValue;
};
