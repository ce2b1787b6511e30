#pragma once
// What a line edit shows whole, for the tests that look at windows at a larger font.

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

namespace qx::test {

// The digits a line edit's text area holds whole (the edit keeps 2 pixels free on each side).
inline int DigitsShown(QLineEdit* e)
{
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.rect = e->rect();
    opt.lineWidth = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e);
    const QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).marginsRemoved(e->textMargins());
    int n = 0;
    while (n < 40 && e->fontMetrics().horizontalAdvance(QString(n + 1, QLatin1Char('8'))) <= r.width() - 4) ++n;
    return n;
}

}  // namespace qx::test
