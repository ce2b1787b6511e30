#pragma once
// TDEControlFrame: a frame whose main field (index 0) is edited by one data-aware control:
// binding, field, data field and colour all go to that control. Frames with more controls on
// the same field extend the steps.

#include "framework/frames/UDEFrame.h"

class ENTITYFRAMES_EXPORT TDEControlFrame : public TDEFrame {
    Q_OBJECT
public:
    void SetDataSource(qx::DataSource* Source) override;
    void SetDataField(int Index, const QString& Name) override;
    qx::Field* getField(int Index) override;
    QString getDataField(int Index) override;
    qx::TColor getFieldColor() override;
    void setFieldColor(qx::TColor Color) override;

protected:
    explicit TDEControlFrame(QWidget* parent = nullptr);
    // Set by the descendant's constructor.
    void SetControl(qx::TDBControl* Control) { FControl = Control; }
    // Plain Esc stays with the control while it holds a change; every other key goes to
    // ControlERKeyDown.
    void PassKeysUnlessChanged();
    // After the control was bound to a source or a field.
    virtual void ControlBound() {}

    qx::TDBControl* FControl = nullptr;
};
