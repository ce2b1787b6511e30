/*
 * Places a label, a date criterion and a time criterion side by side in a 261 by 30 frame, which
 * owns all three; the label's buddy is the date.
 */
#include "framework/views/UDESearchDateTimeFrame.h"

#include <QLabel>

TDESearchDateTimeFrame::TDESearchDateTimeFrame(QWidget* AOwner)
    : QFrame(AOwner), SearchLabel(new QLabel(QStringLiteral("Rótulo"), this)),
      DEDateTimeSearch1(new TDEDateTimeSearch(this)), DEDateTimeSearch2(new TDEDateTimeSearch(this))
{
    setObjectName(QStringLiteral("DESearchDateTimeFrame"));
    resize(261, 30);
    SearchLabel->setObjectName(QStringLiteral("SearchLabel"));
    SearchLabel->setGeometry(4, 8, 50, 16);
    SearchLabel->setBuddy(DEDateTimeSearch1);
    DEDateTimeSearch1->setObjectName(QStringLiteral("DEDateTimeSearch1"));
    // SetKind() also sets the display format of that kind, so SetFormat() has to come after it or
    // its format would be overwritten.
    DEDateTimeSearch1->SetKind(TDEDateTimeSearch::TDateTimeKind::dtkDate);
    DEDateTimeSearch1->SetFormat(QStringLiteral("dd/MM/yyyy"));
    DEDateTimeSearch1->SetSearchCriteria(QStringLiteral(">="));
    DEDateTimeSearch1->setGeometry(56, 4, 120, 22);
    DEDateTimeSearch2->setObjectName(QStringLiteral("DEDateTimeSearch2"));
    DEDateTimeSearch2->SetKind(TDEDateTimeSearch::TDateTimeKind::dtkTime);
    DEDateTimeSearch2->SetFormat(QStringLiteral("hh:mm"));
    DEDateTimeSearch2->SetSearchCriteria(QStringLiteral(">="));
    DEDateTimeSearch2->setGeometry(180, 4, 77, 22);
}
