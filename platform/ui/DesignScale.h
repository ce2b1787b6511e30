#pragma once
// The windows were designed in pixels for a small font (8 points at 96 dots per inch: text 13
// pixels high, letters about 5 pixels wide). A design size is scaled by how much larger the
// widget's own font is, across and down, so that texts fit at any font; never below the
// design size.

#include "qxui_export.h"

class QFont;
class QWidget;

namespace qx {

QXUI_EXPORT double DesignScaleX(const QFont& font);
QXUI_EXPORT double DesignScaleY(const QFont& font);
// How much larger the font shows than the platform's own font at 96 dots per inch (a larger
// font chosen for the program); 1 at the default font, never less.
QXUI_EXPORT double DefaultFontGrowth(const QFont& font);
// A design width or left position for the widget's font.
QXUI_EXPORT int DX(const QWidget* w, int designPixels);
// A design height or top position for the widget's font.
QXUI_EXPORT int DY(const QWidget* w, int designPixels);

}  // namespace qx
