#pragma once
// The bounds of a top-level window as the user sees them: the outer rectangle, frame included.
// Windows keep these bounds between sessions; a rectangle that no screen shows any more (a
// monitor removed, a resolution lowered) is brought back inside the nearest screen.

#include "qxui_export.h"

#include <QRect>
#include <QString>

class QWidget;

namespace qx {

// The window's outer rectangle in its normal state (also while minimised or maximised).
QXUI_EXPORT QRect FrameBounds(const QWidget* window);
// Whether a window at r can still be reached: enough of its top edge lies on some screen.
QXUI_EXPORT bool TitleReachable(const QRect& r);
// Gives the window the outer rectangle r; one whose title no screen shows is brought inside the
// available area of the primary screen. Before the window is first shown the frame is not known yet: the rectangle is applied again once the
// window manager has framed it.
QXUI_EXPORT void SetFrameBounds(QWidget* window, const QRect& r);
// r moved, and made smaller when it is larger, into area.
QXUI_EXPORT QRect FitInto(const QRect& r, const QRect& area);
// The available area (without panels and docks) of the screen showing most of r, or of the
// primary screen when none shows it.
QXUI_EXPORT QRect AvailableAreaFor(const QRect& r);

// "left,top,width,height" and back; a value that is not a number keeps the one of current.
QXUI_EXPORT QString BoundsText(const QRect& r);
QXUI_EXPORT QRect BoundsFromText(const QString& text, const QRect& current);

}  // namespace qx
