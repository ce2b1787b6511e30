#include "framework/frames/UDEDBMemoFrame.h"

#include "platform/ui/DesignScale.h"
#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"

#include <QLabel>

using namespace qx;

TDEDBMemoFrame::TDEDBMemoFrame(QWidget* parent) : TDEControlFrame(parent), DBMemo1(new TDBMemo(this))
{
    setObjectName(QStringLiteral("DEDBMemoFrame"));
    Label1->resize(Label1->width(), DY(this, 22));
    AlignLayout::SetAlign(Label1, TAlign::alTop);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    // Tab goes on to the next field, as in every other frame of the edit area.
    DBMemo1->setTabChangesFocus(true);
    AlignLayout::SetAlign(DBMemo1, TAlign::alClient);
    SetControl(DBMemo1);
    PassKeysUnlessChanged();
}

