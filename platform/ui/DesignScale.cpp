/*
 * Scales design pixels by measuring the widget's font: the mean advance of the letters a to z
 * gives the horizontal factor, the font's height the vertical one, and neither drops below 1.0. DX
 * and DY multiply and round to the nearest pixel.
 */
#include "platform/ui/DesignScale.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace qx {

namespace {
constexpr double kDesignLetterWidth = 5.0;
constexpr double kDesignTextHeight = 13.0;
}  // namespace

double DesignScaleX(const QFont& font)
{
    // Measured on ordinary words, not on the widest glyph.
    const QFontMetricsF fm(font);
    const double letter = fm.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyz")) / 26.0;
    return std::max(1.0, letter / kDesignLetterWidth);
}

double DesignScaleY(const QFont& font) { return std::max(1.0, QFontMetricsF(font).height() / kDesignTextHeight); }

double DefaultFontGrowth(const QFont& font)
{
    // Computed once, on the first call, and kept. The one-pixel image only lends its resolution:
    // 3780 dots per metre is about 96 per inch.
    static const double base = [] {
        QImage at96(1, 1, QImage::Format_RGB32);
        at96.setDotsPerMeterX(3780);
        at96.setDotsPerMeterY(3780);
        return QFontMetricsF(QFontDatabase::systemFont(QFontDatabase::GeneralFont), &at96).averageCharWidth();
    }();
    return base > 0 ? std::max(1.0, QFontMetricsF(font).averageCharWidth() / base) : 1.0;
}

// Letters 7 pixels wide give 7 / 5 = 1.4, so 100 becomes 140.
int DX(const QWidget* w, int designPixels) { return int(std::lround(designPixels * DesignScaleX(w->font()))); }

int DY(const QWidget* w, int designPixels) { return int(std::lround(designPixels * DesignScaleY(w->font()))); }

}  // namespace qx
