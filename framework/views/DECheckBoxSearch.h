#pragma once
// TDECheckBoxSearch: TrueValue when checked, FalseValue when not, no criterion when greyed or
// when that value is empty. Every change of the check state fires OnSearch.

#include "entityviews_export.h"

#include "framework/views/SearchSupport.h"

#include <QCheckBox>

class ENTITYVIEWS_EXPORT TDECheckBoxSearch : public QCheckBox, public IDESearch {
    Q_OBJECT
    Q_INTERFACES(IDESearch)
public:
    explicit TDECheckBoxSearch(QWidget* AOwner = nullptr);
    ~TDECheckBoxSearch() override;

    QString SearchField() const { return GetDataField(); }
    void SetSearchField(const QString& v) { SetDataField(v); }
    const QString& SearchCriteria() const { return FSearchCriteria; }
    void SetSearchCriteria(const QString& v) { FSearchCriteria = v; }
    const QString& TrueValue() const { return FTrueValue; }
    void SetTrueValue(const QString& v) { FTrueValue = v; }
    const QString& FalseValue() const { return FFalseValue; }
    void SetFalseValue(const QString& v) { FFalseValue = v; }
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
    void Clear() override { setCheckState(Qt::Unchecked); }

private:
    qx::SearchLink FDataLink;
    QString FSearchCriteria;
    QString FTrueValue;
    QString FFalseValue;
};
