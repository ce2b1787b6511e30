/*
 * Pins down the numeric model of a date-time value: days counted from 30 December 1899, with the
 * time of day as a fraction. It checks encoding against decoding, the Qt conversions in both
 * directions, and the calendar helpers for weekdays and months.
 */
#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"

#include "TestPrint.h"

#include <gtest/gtest.h>

using namespace qx;

TEST(DateTime, SerialNumbersMatchTheOriginDays)
{
    struct Case {
        int y, m, d;
        double serial;
    } cases[] = {
        {1899, 12, 30, 0}, {1899, 12, 31, 1}, {1900, 1, 1, 2}, {1899, 12, 29, -1},
        {2000, 1, 1, 36526}, {2024, 2, 29, 45351}, {2026, 12, 21, 46377},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
        // Starting from zeros means a decoder that wrote nothing would leave an invalid date,
        // which cannot equal the expected one.
        int y = 0, m = 0, d = 0;
        DecodeDate(c.serial, y, m, d);
        EXPECT_EQ(QDate(y, m, d), QDate(c.y, c.m, c.d)) << c.serial;
    }
}

TEST(DateTime, FractionIsTheTimeAlsoForNegativeValues)
{
    // -1.25: the day before the origin, at 06:00.
    EXPECT_EQ(ToQDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    // Two days after the origin is 1 January 1900, and 0.75 of a day is 18:00.
    EXPECT_EQ(ToQDateTime(2.75), QDateTime(QDate(1900, 1, 1), QTime(18, 0)));
    EXPECT_DOUBLE_EQ(FromQDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    EXPECT_DOUBLE_EQ(DateOf(-1.25), -1.0);
    // The time part stays positive below zero, so adding DateOf and TimeOf gives -0.75 here, not
    // the original -1.25.
    EXPECT_DOUBLE_EQ(TimeOf(-1.25), 0.25);
}

TEST(DateTime, RoundTripKeepsMilliseconds)
{
    const QDateTime dt(QDate(2026, 12, 21), QTime(23, 59, 59, 999));
    EXPECT_EQ(ToQDateTime(FromQDateTime(dt)), dt);
    // One minute later by the arithmetic the callers use.
    const TDateTime v = FromQDateTime(QDateTime(QDate(2026, 12, 21), QTime(10, 0)));
    // 1/1440 has no exact binary form, so the conversion must round to the nearest millisecond;
    // cutting off could give 10:00:59.999.
    EXPECT_EQ(ToQTime(v + 1.0 / 1440), QTime(10, 1));
}

TEST(DateTime, InvalidPartsRaise)
{
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0), EConvertError);
    EXPECT_NO_THROW(EncodeDate(2024, 2, 29));
}

TEST(DateTime, DayOfWeekStartsOnSunday)
{
    EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 20)), 1);  // Sunday
    EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 26)), 7);  // Saturday
}

TEST(DateTime, IncMonthClampsTheDayAndKeepsTheTime)
{
    const TDateTime v = EncodeDate(2024, 1, 31) + EncodeTime(8, 30, 0);
    EXPECT_EQ(ToQDateTime(IncMonth(v)), QDateTime(QDate(2024, 2, 29), QTime(8, 30)));
    // Two months back from 31 January is November, which has 30 days, so the day is clamped to 30.
    EXPECT_EQ(ToQDate(IncMonth(v, -2)), QDate(2023, 11, 30));
}
