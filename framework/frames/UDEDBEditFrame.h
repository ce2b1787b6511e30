#pragma once
// TDEDBEditFrame: the plain single-line frame the base edit form makes for ordinary fields.
// Its edit is as wide as the frame allows, but no wider than the field's display width in
// digits of the edit's font.

#include "framework/frames/UDEControlFrame.h"

namespace qx {
class TDBEdit;
}

class ENTITYFRAMES_EXPORT TDEDBEditFrame : public TDEControlFrame {
    Q_OBJECT
public:
    explicit TDEDBEditFrame(QWidget* parent = nullptr);

    qx::TDBEdit* DBEdit1;

    void SetEntity(TDataEntity* Entity) override;
    void FrameResize() override;

    // The edit's widest width, 0 for none.
    int EditMaxWidth() const { return FMaxWidth; }

protected:
    // A read-only field's edit is no tab stop.
    void ControlBound() override;
    int FMaxWidth = 0;
};

// The widest width an edit needs for width characters: digits of its font, plus its margins.
ENTITYFRAMES_EXPORT int EditWidthForDigits(const QWidget* edit, int width);
