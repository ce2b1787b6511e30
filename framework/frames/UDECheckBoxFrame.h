#pragma once
// TDECheckBoxFrame: a caption and a check box (checked value "True", unchecked "False") centred
// vertically. Esc goes to the frame unless the check box was changed.

#include "framework/frames/UDEControlFrame.h"

namespace qx {
class TDEDBCheckBox;
}

class ENTITYFRAMES_EXPORT TDECheckBoxFrame : public TDEControlFrame {
    Q_OBJECT
public:
    explicit TDECheckBoxFrame(QWidget* parent = nullptr);

    qx::TDEDBCheckBox* DBCheckBox1;

    void FrameResize() override;
};
