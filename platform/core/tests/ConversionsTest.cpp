/*
 * Runs integer parsing and hexadecimal printing over tables of literal inputs and expected
 * results. Each parsing row goes through both the Try form and the Def form, so the two have to
 * agree on what counts as a number. The final check feeds printed hex back to the parser behind a
 * "$", tying the two directions together.
 */
#include "platform/core/Color.h"
#include "platform/core/Conversions.h"
#include "platform/core/Exceptions.h"

#include "TestPrint.h"

#include <gtest/gtest.h>

using namespace qx;

TEST(StrToInt, Table)
{
    // Hex may fill all 32 bits, so "$FFFFFFFF" wraps to -1, while "$100000000" needs a 33rd bit
    // and fails. Decimal stops at the signed limits. Blanks pass in front of a number but not
    // behind it.
    const struct {
        const char* text;
        bool ok;
        std::int32_t value;
    } cases[] = {
        {"42", true, 42},
        {" 42", true, 42},
        {"-17", true, -17},
        {"+5", true, 5},
        {"007", true, 7},
        {"$FF", true, 255},
        {"0x1f", true, 31},
        {"-$10", true, -16},
        {"$FFFFFFFF", true, -1},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"$100000000", false, 0},
        {"42 ", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"4.5", false, 0},
        {"1e3", false, 0},
        {"abc", false, 0},
        {"12abc", false, 0},
    };
    for (const auto& c : cases) {
        std::int32_t v = -99;
        EXPECT_EQ(TryStrToInt(QString::fromUtf8(c.text), v), c.ok) << "\"" << c.text << "\"";
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
        // No row expects -7, so a failed parse that returned zero or a partial result would show
        // up here.
        EXPECT_EQ(StrToIntDef(QString::fromUtf8(c.text), -7), c.ok ? c.value : -7) << c.text;
    }
}

TEST(StrToInt, RaisesASpanishConversionError)
{
    try {
        StrToInt(QStringLiteral("0001x"));
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'0001x' no es un valor entero válido");
    }
    EXPECT_EQ(StrToInt64(QStringLiteral("9223372036854775807")), std::numeric_limits<qint64>::max());
    EXPECT_THROW(StrToInt64(QStringLiteral("9223372036854775808")), EConvertError);
    EXPECT_EQ(StrToInt64Def(QStringLiteral("30000000000"), 0), 30000000000LL);
}

TEST(IntToHex, UpperCasePaddedTwosComplement)
{
    // The digit count is a minimum width: 0xABCDEF asked for 4 digits still prints all six.
    const struct {
        std::int32_t value;
        int digits;
        const char* expected;
    } cases[] = {
        {255, 8, "000000FF"}, {clBtnFace, 8, "FF00000F"}, {clNone, 8, "1FFFFFFF"},
        {-1, 8, "FFFFFFFF"},  {255, 1, "FF"},             {0, 2, "00"},
        {0xABCDEF, 4, "ABCDEF"},
    };
    for (const auto& c : cases) EXPECT_EQ(IntToHex(c.value, c.digits), QString::fromUtf8(c.expected)) << c.value;
    EXPECT_EQ(IntToHex(qint64(-1), 8), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(IntToHex(qint64(0x1234567890), 12), "001234567890");
    // The text is "$FF00000F", above the largest positive 32-bit value, so reading it back depends
    // on the wrap to a negative number.
    EXPECT_EQ(StrToInt("$" + IntToHex(clBtnFace, 8)), clBtnFace);
}
