/*
 * Turns a string of digits into bar and space widths and paints them to fill a rectangle.
 * PaintI2of5() takes its widths from I2of5Pattern(), so the same checks and the same minimum ratio
 * apply, and bad text throws before the painter is touched. Widths count in narrow modules; the
 * module size follows from the rectangle's width.
 */
#include "platform/report/Barcode.h"

#include "platform/core/Exceptions.h"

#include <QPainter>

namespace qx {

namespace {
// Wide elements of each digit, five elements each.
constexpr const char* kDigits[10] = {"nnwwn", "wnnnw", "nwnnw", "wwnnn", "nnwnw",
                                     "wnwnn", "nwwnn", "nnnww", "wnnwn", "nwnwn"};
}

std::vector<double> I2of5Pattern(const QString& digits, double ratio)
{
    if (digits.isEmpty()) throw EConvertError(QStringLiteral("El código de barras está vacío"));
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            throw EConvertError(QStringLiteral("El código de barras admite solo dígitos: %1").arg(digits));
    if (ratio < 2.0) ratio = 2.0;  // below 2:1 readers confuse narrow and wide
    const QString d = digits.size() % 2 ? QLatin1Char('0') + digits : digits;
    std::vector<double> out = {1, 1, 1, 1};
    out.reserve(4 + d.size() * 5 + 3);
    for (int i = 0; i < d.size(); i += 2) {
        const char* bars = kDigits[d[i].unicode() - '0'];
        const char* spaces = kDigits[d[i + 1].unicode() - '0'];
        for (int k = 0; k < 5; ++k) {
            out.push_back(bars[k] == 'w' ? ratio : 1);
            out.push_back(spaces[k] == 'w' ? ratio : 1);
        }
    }
    out.push_back(ratio);
    out.push_back(1);
    out.push_back(1);
    return out;
}

void PaintI2of5(QPainter& p, const QRectF& rect, const QString& digits, double ratio)
{
    const std::vector<double> pattern = I2of5Pattern(digits, ratio);
    double total = 0;
    for (double w : pattern) total += w;
    // At ratio 3, "12" takes 4 for the start, 9 for each digit and 5 for the stop: 27 modules, so
    // 270 units give a module of 10.
    const double module = rect.width() / total;
    double x = rect.left();
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (size_t i = 0; i < pattern.size(); ++i) {
        const double w = pattern[i] * module;
        // The start has four elements and each pair ten, so even positions are bars up to the
        // stop.
        if (i % 2 == 0) p.drawRect(QRectF(x, rect.top(), w, rect.height()));
        x += w;
    }
    p.restore();
}

}  // namespace qx
