#pragma once
// TDEComboBoxFrame: a caption and a combo box whose text is the field's, centred vertically.
// Esc stays with the combo box.

#include "framework/frames/UDEControlFrame.h"

namespace qx {
class TDBComboBox;
}

class ENTITYFRAMES_EXPORT TDEComboBoxFrame : public TDEControlFrame {
    Q_OBJECT
public:
    explicit TDEComboBoxFrame(QWidget* parent = nullptr);

    qx::TDBComboBox* DBComboBox1;

    void FrameResize() override;
};
