/*
 * Places a label and a text criterion side by side in a 192 by 30 frame that owns both, with the
 * edit as the label's buddy.
 */
#include "framework/views/UDESearchEditFrame.h"

#include <QLabel>

TDESearchEditFrame::TDESearchEditFrame(QWidget* AOwner)
    : QFrame(AOwner), SearchLabel(new QLabel(QStringLiteral("Rótulo"), this)), SearchEdit(new TDESearchEdit(this))
{
    setObjectName(QStringLiteral("DESearchEditFrame"));
    resize(192, 30);
    SearchLabel->setObjectName(QStringLiteral("SearchLabel"));
    SearchLabel->setGeometry(4, 8, 60, 16);
    SearchLabel->setBuddy(SearchEdit);
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    SearchEdit->setGeometry(68, 4, 120, 22);
}
