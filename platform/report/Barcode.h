#pragma once
// Interleaved 2 of 5: digits in pairs, the first of each pair in the bars and the second in the
// spaces, between the start (narrow bar, space, bar, space) and stop (wide bar, narrow space,
// narrow bar) patterns. An odd number of digits gets a leading "0".

#include "qxreport_export.h"

#include <QRectF>
#include <QString>
#include <vector>

class QPainter;

namespace qx {

// Element widths in narrow modules, alternating bar and space and starting with a bar.
// EConvertError when the text holds anything but digits or is empty.
QXREPORT_EXPORT std::vector<double> I2of5Pattern(const QString& digits, double ratio = 3.0);

// Draws the bars filling `rect` (no quiet zone is added).
QXREPORT_EXPORT void PaintI2of5(QPainter& p, const QRectF& rect, const QString& digits, double ratio = 3.0);

}  // namespace qx
