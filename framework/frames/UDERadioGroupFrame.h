#pragma once
// TDERadioGroupFrame: a caption and a radio group filling the rest of the frame. Every radio
// button takes the frame's key handler; Esc goes to the frame unless the group was changed.

#include "framework/frames/UDEControlFrame.h"

namespace qx {
class TDEDBRadioGroup;
}

class ENTITYFRAMES_EXPORT TDERadioGroupFrame : public TDEControlFrame {
    Q_OBJECT
public:
    explicit TDERadioGroupFrame(QWidget* parent = nullptr);

    qx::TDEDBRadioGroup* DBRadioGroup1;
    void FrameResize() override;
};
