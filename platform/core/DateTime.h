#pragma once
// Date-time values as the system stores and computes them: a double counting days since
// 1899-12-30, the fraction being the time of day. For negative values the integral part is
// the day and the absolute fraction the time, so -1.25 is 1899-12-29 06:00.

#include "qxcore_export.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace qx {

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;
constexpr double MinsPerDay = 1440.0;

// Whole day number of 0001-01-01 .. 9999-12-31 outside of which no value converts.
QXCORE_EXPORT QDate DateTimeOrigin();  // 1899-12-30

QXCORE_EXPORT TDateTime Now();
QXCORE_EXPORT TDateTime Date();  // today, no time
QXCORE_EXPORT TDateTime Time();  // time of day only

// Raise EConvertError on a date or time that does not exist.
QXCORE_EXPORT TDateTime EncodeDate(int year, int month, int day);
QXCORE_EXPORT TDateTime EncodeTime(int hour, int min, int sec, int msec = 0);
QXCORE_EXPORT bool TryEncodeDate(int year, int month, int day, TDateTime& out);
QXCORE_EXPORT bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
QXCORE_EXPORT void DecodeDate(TDateTime value, int& year, int& month, int& day);
QXCORE_EXPORT void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);

QXCORE_EXPORT TDateTime DateOf(TDateTime value);  // the day, time dropped
QXCORE_EXPORT TDateTime TimeOf(TDateTime value);  // the time of day, day dropped
// 1 = Sunday .. 7 = Saturday.
QXCORE_EXPORT int DayOfWeek(TDateTime value);
QXCORE_EXPORT TDateTime IncMonth(TDateTime value, int months = 1);
QXCORE_EXPORT bool IsLeapYear(int year);
QXCORE_EXPORT int DaysInMonth(int year, int month);

// Conversions to and from Qt's types. Local time, no time zone arithmetic.
QXCORE_EXPORT QDateTime ToQDateTime(TDateTime value);
QXCORE_EXPORT QDate ToQDate(TDateTime value);
QXCORE_EXPORT QTime ToQTime(TDateTime value);
QXCORE_EXPORT TDateTime FromQDateTime(const QDateTime& value);
QXCORE_EXPORT TDateTime FromQDate(const QDate& value);
QXCORE_EXPORT TDateTime FromQTime(const QTime& value);

}  // namespace qx
