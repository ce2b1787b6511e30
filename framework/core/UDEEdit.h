#pragma once
// TDEEdit: a data-aware edit bound to a data entity. Every change goes into the field and the
// entity checks it at once (ValidFieldContent without posting), so the entity's invalid-field
// list follows the typing. While focused it takes the tooltip background.
//
// IDEControl: what windows ask of entity-bound controls (entity and enabled state); found with
// qobject_cast<IDEControl*>.

#include "entitycore_export.h"

#include "platform/ui/DBControls.h"

#include <QObject>
#include <QPointer>

class TDataEntity;

class IDEControl {
public:
    virtual ~IDEControl() = default;
    virtual TDataEntity* GetDataEntity() const = 0;
    virtual void SetDataEntity(TDataEntity* Value) = 0;
    virtual bool GetEnabled() const = 0;
    virtual void SetEnabled(bool Value) = 0;
};

#define IDEControl_iid "org.quelvix.entitycore.IDEControl"
Q_DECLARE_INTERFACE(IDEControl, IDEControl_iid)

class ENTITYCORE_EXPORT TDEEdit : public qx::TDBEdit, public IDEControl {
    Q_OBJECT
    Q_INTERFACES(IDEControl)
public:
    explicit TDEEdit(QWidget* AOwner = nullptr);

    TDataEntity* GetDataEntity() const override { return FEntity; }
    void SetDataEntity(TDataEntity* Value) override;
    TDataEntity* DataEntity() const { return FEntity; }
    bool GetEnabled() const override { return isEnabled(); }
    void SetEnabled(bool Value) override { setEnabled(Value); }

protected:
    virtual void Change();
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    QPointer<TDataEntity> FEntity;
};
