/*
 * Wraps a combo box as the frame's one control, passes its keys on except Esc, and centres it
 * whenever the frame is laid out.
 */
#include "framework/frames/UDEComboBoxFrame.h"

#include "platform/ui/DesignScale.h"
#include "platform/ui/DBControls.h"

using namespace qx;

TDEComboBoxFrame::TDEComboBoxFrame(QWidget* parent) : TDEControlFrame(parent), DBComboBox1(new TDBComboBox(this))
{
    setObjectName(QStringLiteral("DEComboBoxFrame"));
    resize(DX(this, 320), DY(this, 34));
    DBComboBox1->setObjectName(QStringLiteral("DBComboBox1"));
    DBComboBox1->setGeometry(DX(this, 66), DY(this, 6), DX(this, 145), DY(this, 21));
    SetControl(DBComboBox1);
    DBComboBox1->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) {
        // Returns with key untouched, so Esc is left for the combo box to handle.
        if (key == Qt::Key_Escape) return;
        ControlERKeyDown(key, shift);
    };
    FrameResize();
}

void TDEComboBoxFrame::FrameResize()
{
    // Unscaled, (34 - 21) / 2 gives 6, the design's top.
    DBComboBox1->move(DBComboBox1->x(), std::max(0, (height() - DBComboBox1->height()) / 2));
}
