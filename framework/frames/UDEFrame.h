#pragma once
// TDEFrame: the labelled edit frame. Label1 on the left shows the main field's display name
// (underlined for a required field); the data-aware controls of a descendant edit one or more
// fields of an entity's data source. Field index 0 is the frame's main field.
//
// Enter and Esc without modifier keys in an inner control go to OnReturn and OnEscape
// (ControlERKeyDown); a frame whose handler is not set lets the key through. A double click runs
// FormAction, the action that shows the child window named by ChildEntity.

#include "entityframes_export.h"

#include "platform/core/Color.h"
#include "platform/ui/Actions.h"

#include <QFrame>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <functional>

class QLabel;
class TDataEntity;

namespace qx {
class DataSource;
class Field;
class TDBControl;
}  // namespace qx

class ENTITYFRAMES_EXPORT TDEFrame : public QFrame {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TDEFrame* Sender)>;

    explicit TDEFrame(QWidget* parent = nullptr);
    ~TDEFrame() override;

    QLabel* Label1;

    qx::TAction* FormAction() const { return FFormAction; }
    void SetFormAction(qx::TAction* a) { FFormAction = a; }
    const QString& ChildEntity() const { return FCEntity; }
    void SetChildEntity(const QString& c) { FCEntity = c; }
    TNotifyEvent OnEscape;
    TNotifyEvent OnReturn;
    // When the focus moves into the frame and out of it.
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

    void SetDataEntity(TDataEntity* Entity) { SetEntity(Entity); }
    int DataFieldCount() { return GetDataFieldCount(); }
    qx::TColor FieldColor() { return getFieldColor(); }
    void SetFieldColor(qx::TColor c) { setFieldColor(c); }
    // Label1's width follows its text instead of the fixed 60.
    bool LabelAutoSize() const { return FLabelAutoSize; }
    void SetLabelAutoSize(bool v);

    // Binds the frame to the entity's Source (none for nullptr), captions and sizes it.
    virtual void SetEntity(TDataEntity* Entity);
    virtual void SetDataSource(qx::DataSource* Source) = 0;
    virtual void SetDataField(int Index, const QString& Name) = 0;
    // The field of index Index, or nullptr.
    virtual qx::Field* getField(int Index) = 0;
    virtual QString getDataField(int Index) = 0;
    virtual qx::TColor getFieldColor();
    virtual int GetDataFieldCount() { return 1; }
    virtual void setFieldColor(qx::TColor) {}
    virtual void DoEscape(bool& Handled);
    virtual void DoReturn(bool& Handled);
    // Focuses the frame's first control that takes the focus.
    virtual void SetFocus();

    // The key handler of inner controls: plain Enter runs DoReturn, plain Esc DoEscape; a handled
    // key becomes 0.
    void ControlERKeyDown(int& Key, Qt::KeyboardModifiers Shift);
    virtual void FrameDblClick();
    // Places the controls for the frame's size.
    virtual void FrameResize() {}

protected:
    // The control's field, or, while its link has none, the field of that name in its source.
    static qx::Field* ControlField(const qx::TDBControl& control);
    // The label's width for the layout: its own when auto-sized, else 60.
    int LabelWidth() const;
    void resizeEvent(QResizeEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Double clicks on w run FrameDblClick.
    void ForwardDoubleClicks(QWidget* w);

    QPointer<qx::TAction> FFormAction;
    QString FCEntity;
    bool FLabelAutoSize = false;

private:
    void focusChanged(QWidget* old, QWidget* now);
    QMetaObject::Connection focusConnection_;
};
