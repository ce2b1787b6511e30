#pragma once
// TDERadioSearch: a criterion chosen among items; the value is the Values entry of the chosen
// item (Null when none is chosen or the item has no value). Every click fires OnSearch.

#include "entityviews_export.h"

#include "framework/views/SearchSupport.h"

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QVBoxLayout;

class ENTITYVIEWS_EXPORT TDERadioSearch : public QGroupBox, public IDESearch {
    Q_OBJECT
    Q_INTERFACES(IDESearch)
public:
    explicit TDERadioSearch(QWidget* AOwner = nullptr);
    ~TDERadioSearch() override;

    QString SearchField() const { return GetDataField(); }
    void SetSearchField(const QString& v) { SetDataField(v); }
    const QString& SearchCriteria() const { return FSearchCriteria; }
    void SetSearchCriteria(const QString& v) { FSearchCriteria = v; }
    QStringList Items() const { return FItems; }
    void SetItems(const QStringList& Items);
    const QStringList& Values() const { return FValues; }
    void SetValues(const QStringList& Values) { FValues = Values; }
    int ItemIndex() const;  // -1 when none is chosen
    void SetItemIndex(int Index);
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
    void Clear() override { SetItemIndex(-1); }

private:
    void updateState();
    qx::SearchLink FDataLink;
    QString FSearchCriteria;
    QStringList FItems;
    QStringList FValues;
    QButtonGroup* FGroup;
    QVBoxLayout* FLayout;
};
