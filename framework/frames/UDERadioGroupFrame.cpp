#include "framework/frames/UDERadioGroupFrame.h"

#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"

#include <algorithm>

using namespace qx;

TDERadioGroupFrame::TDERadioGroupFrame(QWidget* parent) : TDEControlFrame(parent), DBRadioGroup1(new TDEDBRadioGroup(this))
{
    setObjectName(QStringLiteral("DERadioGroupFrame"));
    DBRadioGroup1->setObjectName(QStringLiteral("DBRadioGroup1"));
    AlignLayout::SetAlign(DBRadioGroup1, TAlign::alClient);
    // The group hands the keys of its buttons to this handler.
    SetControl(DBRadioGroup1);
    PassKeysUnlessChanged();
}

void TDERadioGroupFrame::FrameResize()
{
    // Every item readable: the frame asks for the width of the group's columns and grows to
    // the height of its rows.
    DBRadioGroup1->ensurePolished();
    const QSize need = DBRadioGroup1->minimumSizeHint();
    setMinimumWidth(std::max(minimumWidth(), LabelWidth() + need.width()));
    if (height() < need.height()) resize(width(), need.height());
}

