#pragma once
// TDEComboBoxFrame: a caption and a combo box whose text is the field's, centred vertically.
// Esc stays with the combo box.

#include "framework/frames/UDEFrame.h"

namespace qx {
class TDBComboBox;
}

class ENTITYFRAMES_EXPORT TDEComboBoxFrame : public TDEFrame {
    Q_OBJECT
public:
    explicit TDEComboBoxFrame(QWidget* parent = nullptr);

    qx::TDBComboBox* DBComboBox1;

    void SetDataSource(qx::DataSource* Source) override;
    void SetDataField(int Index, const QString& Name) override;
    qx::Field* getField(int Index) override;
    QString getDataField(int Index) override;
    qx::TColor getFieldColor() override;
    void setFieldColor(qx::TColor Color) override;
    void FrameResize() override;
};
