// A window's outer bounds kept as text and given back: the same rectangle again, a title no
// screen shows brought back onto the screen.
#include "platform/ui/WindowBounds.h"

#include "platform/ui/tests/TestSupport.h"

#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace qx;

TEST(WindowBounds, ARestoredWindowStandsWhereItWasAndComesBackOnScreen)
{
    EnsureApp();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        QRect stored;
        QRect expected;
    };
    const Case cases[] = {
        {"inside the screen", QRect(area.left() + 30, area.top() + 40, 400, 300),
         QRect(area.left() + 30, area.top() + 40, 400, 300)},
        {"partly off to the right, title reachable", QRect(area.right() - 200, area.top() + 10, 400, 300),
         QRect(area.right() - 200, area.top() + 10, 400, 300)},
        {"off every screen", QRect(area.right() + 500, area.bottom() + 500, 400, 300),
         QRect(area.right() - 399, area.bottom() - 299, 400, 300)},
        {"title above the screen", QRect(area.left() + 10, area.top() - 300, 400, 280),
         QRect(area.left() + 10, area.top(), 400, 280)},
        {"larger than the screen and off it", QRect(-5000, -5000, area.width() + 50, area.height() + 50), area},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget w;
        SetFrameBounds(&w, BoundsFromText(BoundsText(c.stored), QRect()));
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        QTest::qWait(20);
        EXPECT_EQ(FrameBounds(&w), c.expected);
        // Saved and restored again, nothing moves.
        const QString saved = BoundsText(FrameBounds(&w));
        QWidget again;
        SetFrameBounds(&again, BoundsFromText(saved, QRect()));
        again.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
        QTest::qWait(20);
        EXPECT_EQ(BoundsText(FrameBounds(&again)), saved);
    }
    // A value that is not a number keeps the current one.
    EXPECT_EQ(BoundsFromText(QStringLiteral("10,x,800"), QRect(1, 2, 3, 4)), QRect(10, 2, 800, 4));
}
