/*
 * Pins down how a Variant converts, compares and prints. Texts such as "2,5" and "21/12/2026"
 * depend on the process-wide format settings, so these tests share that state: the last one
 * replaces the settings and must put them back for whatever runs after it.
 */
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/Variant.h"

#include "TestPrint.h"

#include <gtest/gtest.h>

using namespace qx;

TEST(Variant, NullAndUnassignedAreDifferent)
{
    Variant unassigned;
    Variant null = Variant::Null();
    EXPECT_TRUE(unassigned.isUnassigned());
    EXPECT_FALSE(unassigned.isNull());
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(null.isUnassigned());
    // Neither state may equal the other, although isEmptyOrNull is true for both.
    EXPECT_NE(unassigned, null);
    EXPECT_EQ(null, Variant::Null());
    EXPECT_TRUE(unassigned.isEmptyOrNull() && null.isEmptyOrNull());
    EXPECT_EQ(null.toString(), QString());
    EXPECT_THROW(null.toInt(), EConvertError);
}

TEST(Variant, ConversionsTable)
{
    // Each row gives a value, its text and its number. True counts as -1 when read as a number,
    // and 1 shifted left by 40 is 1099511627776, which a double holds exactly.
    struct Case {
        Variant v;
        QString text;
        double number;
    } cases[] = {
        {Variant(42), "42", 42},           {Variant(qint64(1) << 40), "1099511627776", 1099511627776.0},
        {Variant(2.5), "2,5", 2.5},  // as the regional settings write numbers         {Variant(" 17 "), " 17 ", 17},
        {Variant("3,25"), "3,25", 3.25},    {Variant(true), "True", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.v.toString(), c.text);
        EXPECT_DOUBLE_EQ(c.v.toDouble(), c.number) << c.text.toStdString();
    }
    EXPECT_EQ(Variant(2.5).toInt(), 2);  // half to even
    EXPECT_EQ(Variant(3.5).toInt(), 4);
    EXPECT_THROW(Variant("abc").toInt(), EConvertError);
    EXPECT_THROW(Variant("12x").toDouble(), EConvertError);
    // The same value that converts to a double above is beyond the range of a 32-bit int, so it
    // must throw rather than be cut down.
    EXPECT_THROW(Variant(qint64(1) << 40).toInt(), EConvertError);
}

TEST(Variant, ArraysIndexAndCompare)
{
    Variant a = Variant::Array({Variant(1), Variant("x"), Variant::Null()});
    ASSERT_TRUE(a.isArray());
    EXPECT_EQ(a.arrayLength(), 3);
    EXPECT_EQ(a[1].toString(), "x");
    EXPECT_TRUE(a[2].isNull());
    // Valid indexes run from 0 to arrayLength() - 1, here 2.
    EXPECT_THROW(a[3], EListError);
    EXPECT_EQ(a, Variant::Array({Variant(1), Variant("x"), Variant::Null()}));
}

TEST(Variant, NumbersCompareAcrossKinds)
{
    EXPECT_EQ(Variant(3), Variant(3.0));
    EXPECT_EQ(Variant(3), Variant(qint64(3)));
    EXPECT_LT(CompareVariants(Variant(2), Variant(2.5)), 0);
    // Null has a place in the order, below zero, instead of raising an error as null.toInt() does.
    EXPECT_LT(CompareVariants(Variant::Null(), Variant(0)), 0);
    // The third argument set to true makes the comparison ignore case.
    EXPECT_EQ(CompareVariants(Variant("abc"), Variant("ABC"), true), 0);
    EXPECT_NE(CompareVariants(Variant("abc"), Variant("ABC"), false), 0);
}

TEST(Variant, DateTimeAndQVariantRoundTrip)
{
    // The fraction is the part of the day, so 0.5 is noon. A whole number prints as a date alone,
    // as the check without the fraction shows.
    const Variant d = Variant::FromDateTime(EncodeDate(2026, 12, 21) + 0.5);
    EXPECT_EQ(d.type(), VarType::DateTime);
    EXPECT_EQ(d.toString(), "21/12/2026 12:00:00");
    EXPECT_EQ(Variant::FromDateTime(EncodeDate(2026, 12, 21)).toString(), "21/12/2026");
    EXPECT_EQ(Variant::fromQVariant(d.toQVariant()).toDateTime(), d.toDateTime());
    EXPECT_TRUE(Variant::fromQVariant(Variant::Null().toQVariant()).isNull());
    // An invalid QVariant comes back as unassigned, while a null Variant stays null through the
    // trip.
    EXPECT_TRUE(Variant::fromQVariant(QVariant()).isUnassigned());
    EXPECT_DOUBLE_EQ(Variant("21/12/2026").toDateTime(), EncodeDate(2026, 12, 21));
}

TEST(Variant, TextFollowsTheRegionalSettings)
{
    // A copy, restored further down. Keep EXPECT between the two points: a failing ASSERT would
    // return early and leave the changed settings to later tests.
    const TFormatSettings saved = *GlobalFormatSettings();
    UpdateGlobalFormatSettings([](TFormatSettings& fs) {
        fs.DateSeparator = QLatin1Char('-');
        // The slashes stand for DateSeparator, which is why the expected text has dashes.
        fs.ShortDateFormat = QStringLiteral("yyyy/mm/dd");
        fs.LongTimeFormat = QStringLiteral("hh:nn");
        fs.DecimalSeparator = QLatin1Char('.');
    });
    const TDateTime v = EncodeDate(2026, 12, 21) + EncodeTime(8, 30, 0);
    EXPECT_EQ(Variant::FromDateTime(v).toString(), "2026-12-21 08:30");
    EXPECT_DOUBLE_EQ(Variant("2026-12-21 08:30").toDateTime(), v);
    EXPECT_EQ(Variant(2.5).toString(), "2.5");
    EXPECT_EQ(Variant::FromCurrency(10.25).toString(), "10.25");
    EXPECT_DOUBLE_EQ(Variant("2,5").toDouble(), 2.5);  // either separator still reads
    SetGlobalFormatSettings(saved);
    // A date kept as its serial number in text reads back to the same millisecond (15
    // significant digits: not always the same double).
    const Variant key(Variant::FromDateTime(v).toDouble());
    EXPECT_EQ(ToQDateTime(Variant(key.toString()).toDouble()), ToQDateTime(v));
}
