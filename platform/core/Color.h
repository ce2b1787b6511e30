#pragma once
// Colours as the system stores them: a 32-bit value with blue, green and red in the low three
// bytes ($0000FF is red), system colours as $FF0000nn (nn = the system colour index) and the
// special values clNone and clDefault. Conversion to QColor happens only when drawing.

#include "qxcore_export.h"

#include <QColor>
#include <QString>
#include <cstdint>

namespace qx {

using TColor = std::int32_t;

constexpr TColor RGBColor(int r, int g, int b)
{
    return static_cast<TColor>((static_cast<std::uint32_t>(b & 0xFF) << 16) |
                               (static_cast<std::uint32_t>(g & 0xFF) << 8) | static_cast<std::uint32_t>(r & 0xFF));
}
constexpr TColor SystemColor(int index) { return static_cast<TColor>(0xFF000000u | static_cast<std::uint32_t>(index)); }

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                 clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF, clMedGray = 0xA4A0A0;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

constexpr TColor clScrollBar = SystemColor(0), clBackground = SystemColor(1), clActiveCaption = SystemColor(2),
                 clInactiveCaption = SystemColor(3), clMenu = SystemColor(4), clWindow = SystemColor(5),
                 clWindowFrame = SystemColor(6), clMenuText = SystemColor(7), clWindowText = SystemColor(8),
                 clCaptionText = SystemColor(9), clActiveBorder = SystemColor(10),
                 clInactiveBorder = SystemColor(11), clAppWorkSpace = SystemColor(12),
                 clHighlight = SystemColor(13), clHighlightText = SystemColor(14), clBtnFace = SystemColor(15),
                 clBtnShadow = SystemColor(16), clGrayText = SystemColor(17), clBtnText = SystemColor(18),
                 clInactiveCaptionText = SystemColor(19), clBtnHighlight = SystemColor(20),
                 cl3DDkShadow = SystemColor(21), cl3DLight = SystemColor(22), clInfoText = SystemColor(23),
                 clInfoBk = SystemColor(24), clHotLight = SystemColor(26),
                 clGradientActiveCaption = SystemColor(27), clGradientInactiveCaption = SystemColor(28),
                 clMenuHighlight = SystemColor(29), clMenuBar = SystemColor(30);

constexpr bool IsSystemColor(TColor c) { return (static_cast<std::uint32_t>(c) & 0xFF000000u) == 0xFF000000u; }

// The RGB a colour stands for. System colours resolve to fixed values (the classic desktop
// defaults) so that drawings are the same on every machine; clNone and clDefault give an
// invalid or transparent QColor as noted.
QXCORE_EXPORT TColor ColorToRGB(TColor c);
QXCORE_EXPORT QColor ToQColor(TColor c);  // clNone: Qt::transparent
QXCORE_EXPORT TColor FromQColor(const QColor& c);

// Names as "clRed", "clBtnFace"; anything else as "$00BBGGRR".
QXCORE_EXPORT QString ColorToString(TColor c);
// Accepts a colour name, "$" hex digits or a decimal number (negative for system colours).
QXCORE_EXPORT bool IdentToColor(const QString& text, TColor& out);
QXCORE_EXPORT TColor StringToColor(const QString& text);  // EConvertError when it is neither

}  // namespace qx
