#pragma once
// TDECheckBoxFrame: a caption and a check box (checked value "True", unchecked "False") centred
// vertically. Esc goes to the frame unless the check box was changed.

#include "framework/frames/UDEFrame.h"

namespace qx {
class TDEDBCheckBox;
}

class ENTITYFRAMES_EXPORT TDECheckBoxFrame : public TDEFrame {
    Q_OBJECT
public:
    explicit TDECheckBoxFrame(QWidget* parent = nullptr);

    qx::TDEDBCheckBox* DBCheckBox1;

    void SetDataSource(qx::DataSource* Source) override;
    void SetDataField(int Index, const QString& Name) override;
    qx::Field* getField(int Index) override;
    QString getDataField(int Index) override;
    qx::TColor getFieldColor() override;
    void setFieldColor(qx::TColor Color) override;
    void FrameResize() override;
};
