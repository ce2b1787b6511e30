#include "framework/frames/UDERadioGroupFrame.h"

#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"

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

