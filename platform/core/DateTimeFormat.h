#pragma once
// Date-time values to text and back, with the pattern letters the system's formats use:
//   d dd            day without / with leading zero     ddd dddd   short / long day name
//   ddddd dddddd    short / long date format            aaa aaaa   short / long day name
//   m mm            month (minute right after h or hh)   mmm mmmm   short / long month name
//   yy yyyy         year in two / four digits
//   h hh            hour (12-hour clock when am/pm, a/p or ampm follows)
//   n nn            minute                              s ss       second
//   z zzz           millisecond                         t tt       short / long time format
//   am/pm a/p       half of the day in the case given    ampm       TimeAMString / TimePMString
//   c               short date, then long time unless the time is midnight
//   /  :            the date and time separators of the settings
//   "text" 'text'   literal text
// Letters are case-insensitive; other characters are copied. An empty pattern means "c".

#include "qxcore_export.h"

#include "platform/core/DateTime.h"
#include "platform/core/FormatSettings.h"

#include <QString>

namespace qx {

QXCORE_EXPORT QString FormatDateTime(const QString& pattern, TDateTime value);
QXCORE_EXPORT QString FormatDateTime(const QString& pattern, TDateTime value, const TFormatSettings& settings);

// ShortDateFormat, LongTimeFormat, and "c".
QXCORE_EXPORT QString DateToStr(TDateTime value);
QXCORE_EXPORT QString DateToStr(TDateTime value, const TFormatSettings& settings);
QXCORE_EXPORT QString TimeToStr(TDateTime value);
QXCORE_EXPORT QString TimeToStr(TDateTime value, const TFormatSettings& settings);
QXCORE_EXPORT QString DateTimeToStr(TDateTime value);
QXCORE_EXPORT QString DateTimeToStr(TDateTime value, const TFormatSettings& settings);

// Database literals are written with "/" and ":" whatever the regional settings say.
// The results carry no quotes: quoting belongs to the caller that builds the statement.
QXCORE_EXPORT QString FormatSqlDateTime(const QString& pattern, TDateTime value);
QXCORE_EXPORT QString SqlDate(TDateTime value);      // yyyy/mm/dd
QXCORE_EXPORT QString SqlTime(TDateTime value);      // hh:nn:ss, 24-hour
QXCORE_EXPORT QString SqlDateTime(TDateTime value);  // yyyy/mm/dd hh:nn:ss

// Text to date-time. A date is up to three numbers split by the date separator, in the order
// of day, month and year in ShortDateFormat; two numbers take the current year; a year of one
// or two digits falls in the window of TwoDigitYearCenturyWindow. A time is hours, then
// optional minutes, seconds (time separator) and milliseconds (decimal separator), and an
// optional AM/PM or TimeAMString/TimePMString. Blanks around the parts are skipped.
// The Str... forms raise EConvertError with a Spanish message.
QXCORE_EXPORT bool TryStrToDate(const QString& text, TDateTime& out, const TFormatSettings& settings);
QXCORE_EXPORT bool TryStrToTime(const QString& text, TDateTime& out, const TFormatSettings& settings);
// A date, a date followed by a time, or a time alone.
QXCORE_EXPORT bool TryStrToDateTime(const QString& text, TDateTime& out, const TFormatSettings& settings);
QXCORE_EXPORT bool TryStrToDate(const QString& text, TDateTime& out);
QXCORE_EXPORT bool TryStrToTime(const QString& text, TDateTime& out);
QXCORE_EXPORT bool TryStrToDateTime(const QString& text, TDateTime& out);

QXCORE_EXPORT TDateTime StrToDate(const QString& text);
QXCORE_EXPORT TDateTime StrToDate(const QString& text, const TFormatSettings& settings);
QXCORE_EXPORT TDateTime StrToTime(const QString& text);
QXCORE_EXPORT TDateTime StrToTime(const QString& text, const TFormatSettings& settings);
QXCORE_EXPORT TDateTime StrToDateTime(const QString& text);
QXCORE_EXPORT TDateTime StrToDateTime(const QString& text, const TFormatSettings& settings);

}  // namespace qx
