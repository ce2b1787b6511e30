#pragma once
// Display formats of report values: date-time patterns ("dd/mm/yyyy", "hh:nn") and number
// patterns ("#,##0.00", sections "pos;neg;zero"), with the separators of the default locale.

#include "qxreport_export.h"

#include "platform/core/Variant.h"

namespace qx {

QXREPORT_EXPORT QString FormatReportDateTime(const QString& format, TDateTime value);
QXREPORT_EXPORT QString FormatReportNumber(const QString& format, double value);
// Dates and numbers go through the format when one is given; everything else as text.
QXREPORT_EXPORT QString FormatReportValue(const Variant& value, const QString& format);

}  // namespace qx
