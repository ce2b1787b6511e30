#pragma once
// TDERadioGroupFrame: a caption and a radio group filling the rest of the frame. Every radio
// button takes the frame's key handler; Esc goes to the frame unless the group was changed.

#include "framework/frames/UDEFrame.h"

namespace qx {
class TDEDBRadioGroup;
}

class ENTITYFRAMES_EXPORT TDERadioGroupFrame : public TDEFrame {
    Q_OBJECT
public:
    explicit TDERadioGroupFrame(QWidget* parent = nullptr);

    qx::TDEDBRadioGroup* DBRadioGroup1;

    void SetDataSource(qx::DataSource* Source) override;
    void SetDataField(int Index, const QString& Name) override;
    qx::Field* getField(int Index) override;
    QString getDataField(int Index) override;
    qx::TColor getFieldColor() override;
    void setFieldColor(qx::TColor Color) override;
};
