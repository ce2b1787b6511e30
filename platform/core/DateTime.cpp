/*
 * Converts between Qt date types and a floating-point day count whose whole part is days from 30
 * December 1899 and whose fraction is the time of day. Decoding goes through split, which rounds
 * to milliseconds, so date and time parts taken from one value agree. join is its counterpart for
 * values that carry both parts. Before the origin the fraction still counts forward through the
 * day, which is why neither can use plain floor arithmetic.
 */
#include "platform/core/DateTime.h"

#include "platform/core/Exceptions.h"

#include <cmath>

namespace qx {

namespace {

constexpr qint64 kMsPerDay = 86400000;

// Splits a value into whole days from the origin and milliseconds of that day.
void split(TDateTime value, qint64& days, qint64& msOfDay)
{
    // The whole value is rounded before dividing, so a time within half a millisecond of midnight
    // carries into the next day.
    if (value >= 0) {
        const qint64 total = std::llround(value * MSecsPerDay);
        days = total / kMsPerDay;
        msOfDay = total % kMsPerDay;
        return;
    }
    // Truncation keeps the day and the fraction's size gives the time: -1.25 is day -1 at 06:00.
    // -0.25 and 0.25 both give day 0 at 06:00.
    days = static_cast<qint64>(std::trunc(value));
    msOfDay = std::llround(-(value - static_cast<double>(days)) * MSecsPerDay);
    // Rounding can reach a full day, as with -1.9999999999, which becomes day -2 at 00:00.
    if (msOfDay >= kMsPerDay) {
        msOfDay -= kMsPerDay;
        days -= 1;
    }
}

TDateTime join(qint64 days, qint64 msOfDay)
{
    // The time moves away from zero on negative days: day -1 at 06:00 is -1 - 0.25 = -1.25.
    const double frac = static_cast<double>(msOfDay) / MSecsPerDay;
    return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

}  // namespace

QDate DateTimeOrigin() { return QDate(1899, 12, 30); }

TDateTime Now() { return FromQDateTime(QDateTime::currentDateTime()); }

TDateTime Date() { return FromQDate(QDate::currentDate()); }

TDateTime Time() { return FromQTime(QTime::currentTime()); }

bool TryEncodeDate(int year, int month, int day, TDateTime& out)
{
    // The year limits are needed because QDate also accepts years before 1. `out` is left alone on
    // failure.
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day)) return false;
    out = static_cast<double>(DateTimeOrigin().daysTo(QDate(year, month, day)));
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out)
{
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        return false;
    // The result is at least 0 and below 1; 06:00 is 21600000 ms, or 0.25.
    out = (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime out = 0;
    if (!TryEncodeDate(year, month, day, out))
        throw EConvertError(QStringLiteral("Fecha no válida: %1/%2/%3").arg(day).arg(month).arg(year));
    return out;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    TDateTime out = 0;
    if (!TryEncodeTime(hour, min, sec, msec, out))
        throw EConvertError(QStringLiteral("Hora no válida: %1:%2:%3.%4").arg(hour).arg(min).arg(sec).arg(msec));
    return out;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    ToQDate(value).getDate(&year, &month, &day);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec)
{
    qint64 days = 0, ms = 0;
    split(value, days, ms);
    // For example, 45296789 ms decodes to 12:34:56.789.
    hour = static_cast<int>(ms / 3600000);
    min = static_cast<int>(ms / 60000 % 60);
    sec = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
}

TDateTime DateOf(TDateTime value)
{
    qint64 days = 0, ms = 0;
    split(value, days, ms);
    return static_cast<double>(days);
}

// Never negative, so adding it to DateOf does not rebuild a value before the origin: -1.25 gives
// -1 and 0.25.
TDateTime TimeOf(TDateTime value)
{
    qint64 days = 0, ms = 0;
    split(value, days, ms);
    return static_cast<double>(ms) / MSecsPerDay;
}

// Qt counts Monday as 1 to Sunday as 7; this gives Sunday 1 to Saturday 7.
int DayOfWeek(TDateTime value) { return ToQDate(value).dayOfWeek() % 7 + 1; }

TDateTime IncMonth(TDateTime value, int months)
{
    qint64 days = 0, ms = 0;
    split(value, days, ms);
    // addMonths shortens the day where needed, so 31 January plus one month is the last day of
    // February.
    const QDate moved = DateTimeOrigin().addDays(days).addMonths(months);
    // Going through join keeps the time when the move crosses the origin: 1.25 less one month is
    // -30.25.
    return join(DateTimeOrigin().daysTo(moved), ms);
}

bool IsLeapYear(int year) { return QDate::isLeapYear(year); }

// An invalid year or month gives 0.
int DaysInMonth(int year, int month) { return QDate(year, month, 1).daysInMonth(); }

QDateTime ToQDateTime(TDateTime value) { return QDateTime(ToQDate(value), ToQTime(value)); }

QDate ToQDate(TDateTime value)
{
    qint64 days = 0, ms = 0;
    split(value, days, ms);
    return DateTimeOrigin().addDays(days);
}

QTime ToQTime(TDateTime value)
{
    qint64 days = 0, ms = 0;
    split(value, days, ms);
    // split keeps ms below one day, so it fits an int and makes a valid QTime.
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
}

TDateTime FromQDateTime(const QDateTime& value)
{
    // An invalid input gives 0, which cannot be told apart from midnight on the origin date.
    if (!value.isValid()) return 0;
    return join(DateTimeOrigin().daysTo(value.date()), value.time().msecsSinceStartOfDay());
}

TDateTime FromQDate(const QDate& value)
{
    if (!value.isValid()) return 0;
    return static_cast<double>(DateTimeOrigin().daysTo(value));
}

TDateTime FromQTime(const QTime& value)
{
    if (!value.isValid()) return 0;
    return value.msecsSinceStartOfDay() / MSecsPerDay;
}

}  // namespace qx
