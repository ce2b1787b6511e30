/*
 * Converts 32-bit colour values to and from QColor and text, with two constant tables as the only
 * shared data. ColorToRGB is the step that turns a system colour into a plain one, and ToQColor
 * goes through it before splitting the bytes. The way back through FromQColor yields plain RGB or
 * clNone, so a system colour does not survive the round trip. On the text side, ColorToString and
 * IdentToColor search the same name table, and StringToColor adds an exception to IdentToColor's
 * false result.
 */
#include "platform/core/Color.h"

#include "platform/core/Exceptions.h"

#include <array>
#include <utility>

namespace qx {

namespace {

struct NamedColor {
    TColor value;
    const char* name;
};

// The count has to match the list. A larger one would leave trailing entries with value 0 and a
// null name, which the name search would still visit. System index 25 has no name here, so
// SystemColor(25) is written as "$FF000019".
constexpr std::array<NamedColor, 52> kNames{{
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
    {clScrollBar, "clScrollBar"},
    {clBackground, "clBackground"},
    {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"},
    {clMenu, "clMenu"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clMenuText, "clMenuText"},
    {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"},
    {clActiveBorder, "clActiveBorder"},
    {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"},
    {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"},
    {clHotLight, "clHotLight"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuBar, "clMenuBar"},
}};

// Classic desktop defaults for the system colour indexes 0..30.
constexpr std::array<TColor, 31> kSystemRGB{{
    RGBColor(200, 200, 200),  // scroll bar
    RGBColor(0, 0, 0),        // background
    RGBColor(153, 180, 209),  // active caption
    RGBColor(191, 205, 219),  // inactive caption
    RGBColor(240, 240, 240),  // menu
    RGBColor(255, 255, 255),  // window
    RGBColor(100, 100, 100),  // window frame
    RGBColor(0, 0, 0),        // menu text
    RGBColor(0, 0, 0),        // window text
    RGBColor(0, 0, 0),        // caption text
    RGBColor(180, 180, 180),  // active border
    RGBColor(244, 247, 252),  // inactive border
    RGBColor(171, 171, 171),  // app workspace
    RGBColor(51, 153, 255),   // highlight
    RGBColor(255, 255, 255),  // highlight text
    RGBColor(240, 240, 240),  // button face
    RGBColor(160, 160, 160),  // button shadow
    RGBColor(109, 109, 109),  // grey text
    RGBColor(0, 0, 0),        // button text
    RGBColor(67, 78, 84),     // inactive caption text
    RGBColor(255, 255, 255),  // button highlight
    RGBColor(105, 105, 105),  // 3D dark shadow
    RGBColor(227, 227, 227),  // 3D light
    RGBColor(0, 0, 0),        // info text
    RGBColor(255, 255, 225),  // info background
    RGBColor(0, 0, 0),        // (unused index 25)
    RGBColor(0, 102, 204),    // hot light
    RGBColor(185, 209, 234),  // gradient active caption
    RGBColor(215, 228, 242),  // gradient inactive caption
    RGBColor(51, 153, 255),   // menu highlight
    RGBColor(240, 240, 240),  // menu bar
}};

}  // namespace

TColor ColorToRGB(TColor c)
{
    if (IsSystemColor(c)) {
        // The low byte picks the table row: clBtnFace is $FF00000F, so row 15 gives 240, 240, 240.
        // An index from 31 to 255 has no row and falls back to black instead of reading past the
        // end.
        const auto index = static_cast<std::uint32_t>(c) & 0xFFu;
        return index < kSystemRGB.size() ? kSystemRGB[index] : clBlack;
    }
    // This test must come before the mask below, which would turn clNone ($1FFFFFFF) into $FFFFFF,
    // white.
    if (c == clNone || c == clDefault) return clBlack;
    return static_cast<TColor>(static_cast<std::uint32_t>(c) & 0x00FFFFFFu);
}

QColor ToQColor(TColor c)
{
    // Handled first because ColorToRGB would return black for clNone. clDefault gets no such case
    // and is drawn as opaque black.
    if (c == clNone) return QColor(Qt::transparent);
    const auto rgb = static_cast<std::uint32_t>(ColorToRGB(c));
    // Red sits in the lowest byte, so clMaroon ($000080) becomes QColor(128, 0, 0).
    return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>((rgb >> 16) & 0xFF));
}

TColor FromQColor(const QColor& c)
{
    // Full transparency maps to clNone, which mirrors ToQColor. Partial alpha is dropped and the
    // colour is kept as opaque.
    if (!c.isValid() || c.alpha() == 0) return clNone;
    return RGBColor(c.red(), c.green(), c.blue());
}

QString ColorToString(TColor c)
{
    for (const NamedColor& n : kNames)
        if (n.value == c) return QString::fromLatin1(n.name);
    // The unsigned cast keeps values with the top bit set as eight hex digits rather than a signed
    // number.
    return QStringLiteral("$%1").arg(static_cast<std::uint32_t>(c), 8, 16, QLatin1Char('0')).toUpper();
}

// Tries names first, then hexadecimal, then decimal. On failure `out` keeps the value the caller
// gave it.
bool IdentToColor(const QString& text, TColor& out)
{
    const QString t = text.trimmed();
    for (const NamedColor& n : kNames) {
        if (t.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            out = n.value;
            return true;
        }
    }
    bool ok = false;
    if (t.startsWith(QLatin1Char('$'))) {
        const uint v = t.mid(1).toUInt(&ok, 16);
        // The digits are the bit pattern, so "$FF00000F" gives clBtnFace. Text over 32 bits fails
        // in toUInt, and so does a lone "$".
        if (ok && t.size() > 1) out = static_cast<TColor>(v);
        return ok && t.size() > 1;
    }
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const uint v = t.mid(2).toUInt(&ok, 16);
        if (ok) out = static_cast<TColor>(v);
        return ok;
    }
    // Read as 64 bits so that both spellings of a system colour pass the range check: -16777201
    // and 4278190095 each become $FF00000F.
    const qlonglong v = t.toLongLong(&ok);
    if (!ok || v < INT32_MIN || v > UINT32_MAX) return false;
    out = static_cast<TColor>(static_cast<std::uint32_t>(v));
    return true;
}

TColor StringToColor(const QString& text)
{
    TColor c = clBlack;
    // The message quotes the text as received, before trimming. Empty text ends up here too.
    if (!IdentToColor(text, c)) throw EConvertError(QStringLiteral("'%1' no es un color válido").arg(text));
    return c;
}

}  // namespace qx
