#pragma once
// IDESearch: the contract of every search and filter criterion control. A criterion is bound
// to one field of a data source, gives an operation and a value, and fires OnSearch when the
// user asks for the search. Windows find it on their widgets with qobject_cast<IDESearch*>.
//
// GetValue answers Null when the control holds no criterion. A value that holds one is
// already of the field's type: what does not convert gives Null (and a beep), so no text
// reaches a criterion unchecked, whether it was typed or pasted.

#include "platform/core/Variant.h"

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace qx {
class DataSource;
class Field;
}  // namespace qx

using TSearchEvent = std::function<void(QObject* Sender)>;

class IDESearch {
public:
    virtual ~IDESearch() = default;

    virtual void SetDataField(const QString& Value) = 0;
    virtual void SetDataSource(qx::DataSource* Value) = 0;
    virtual void SetOnSearch(TSearchEvent Value) = 0;
    virtual void SetVisible(bool Value) = 0;
    virtual bool GetVisible() const = 0;
    virtual TSearchEvent GetOnSearch() const = 0;
    virtual QWidget* GetParent() const = 0;
    virtual QString GetDataField() const = 0;
    virtual qx::DataSource* GetDataSource() const = 0;
    // The field named by the data field in the data source's dataset; nil without one.
    virtual qx::Field* GetField() const = 0;
    virtual qx::Variant GetValue() = 0;
    virtual QString GetOperation() const = 0;
    virtual void Clear() = 0;
};

#define IDESearch_iid "org.quelvix.entityviews.IDESearch"
Q_DECLARE_INTERFACE(IDESearch, IDESearch_iid)
