/*
 * Wraps a check box as the frame's one control and lays it out again on each FrameResize: the
 * width follows the room left, the height stays and the box is centred.
 */
#include "framework/frames/UDECheckBoxFrame.h"

#include "platform/ui/DesignScale.h"
#include "platform/ui/DBControls.h"

using namespace qx;

TDECheckBoxFrame::TDECheckBoxFrame(QWidget* parent) : TDEControlFrame(parent), DBCheckBox1(new TDEDBCheckBox(this))
{
    setObjectName(QStringLiteral("DECheckBoxFrame"));
    resize(DX(this, 320), DY(this, 34));
    DBCheckBox1->setObjectName(QStringLiteral("DBCheckBox1"));
    DBCheckBox1->ValueChecked = QStringLiteral("True");
    DBCheckBox1->ValueUnchecked = QStringLiteral("False");
    DBCheckBox1->setGeometry(DX(this, 72), DY(this, 8), DX(this, 97), DY(this, 17));
    SetControl(DBCheckBox1);
    // Needs SetControl first, because it puts the key handler on that control.
    PassKeysUnlessChanged();
    FrameResize();
}

void TDECheckBoxFrame::FrameResize()
{
    // The design's width while the frame has room for it; never less than the box and its text.
    const int room = width() - DBCheckBox1->x();
    DBCheckBox1->resize(std::max(DBCheckBox1->sizeHint().width(), std::min(DX(this, 97), room)), DBCheckBox1->height());
    // In the design's height of 34 a box 17 high lands at (34 - 17) / 2 = 8; a frame lower than
    // the box puts it at 0.
    DBCheckBox1->move(DBCheckBox1->x(), std::max(0, (height() - DBCheckBox1->height()) / 2));
}
