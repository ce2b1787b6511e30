#pragma once
// TDERadioSearch: a criterion chosen among items; the value is the Values entry of the chosen
// item (Null when none is chosen or the item has no value). Every click fires OnSearch.

#include "entityviews_export.h"

#include "framework/views/SearchSupport.h"

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QVBoxLayout;

class ENTITYVIEWS_EXPORT TDERadioSearch : public qx::SearchControl<QGroupBox> {
    Q_OBJECT
    Q_INTERFACES(IDESearch)
public:
    explicit TDERadioSearch(QWidget* AOwner = nullptr);
    ~TDERadioSearch() override;

    QStringList Items() const { return FItems; }
    void SetItems(const QStringList& Items);
    const QStringList& Values() const { return FValues; }
    void SetValues(const QStringList& Values) { FValues = Values; }
    int ItemIndex() const;  // -1 when none is chosen
    void SetItemIndex(int Index);

    qx::Variant GetValue() override;
    void Clear() override { SetItemIndex(-1); }

private:
    void updateState();
    QStringList FItems;
    QStringList FValues;
    QButtonGroup* FGroup;
    QVBoxLayout* FLayout;
};
