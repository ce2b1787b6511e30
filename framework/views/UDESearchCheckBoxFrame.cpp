/*
 * Gives the check-box criterion a fixed place in a 348 by 30 frame that owns it.
 */
#include "framework/views/UDESearchCheckBoxFrame.h"

TDESearchCheckBoxFrame::TDESearchCheckBoxFrame(QWidget* AOwner)
    : QFrame(AOwner), SearchCheckBox(new TDECheckBoxSearch(this))
{
    setObjectName(QStringLiteral("DESearchCheckBoxFrame"));
    resize(348, 30);
    SearchCheckBox->setObjectName(QStringLiteral("SearchCheckBox"));
    SearchCheckBox->setGeometry(4, 6, 340, 18);
}
