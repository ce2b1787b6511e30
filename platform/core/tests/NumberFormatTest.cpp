/*
 * Exercises conversion between floating-point numbers and text in both directions. Pattern
 * formatting is driven through one table helper, which uses Spanish separators unless a case
 * passes others; the precision-based and currency functions have their own tables. The parsing
 * cases then cover what is accepted and refused, and finally read back formatted output. Many rows
 * are about values at a boundary: exact halves, results that round to zero, and magnitudes where
 * the output changes to exponent form.
 */
#include "platform/core/Exceptions.h"
#include "platform/core/NumberFormat.h"

#include "TestPrint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qx;

namespace {

struct FloatCase {
    const char* pattern;
    double value;
    const char* expected;
};

// Rows are compared as whole strings, so a wrong sign, separator or blank fails just as a wrong
// digit does.
void expectTable(std::initializer_list<FloatCase> cases, const TFormatSettings& fs = TFormatSettings())
{
    for (const FloatCase& c : cases) {
        const QString actual = FormatFloat(QString::fromUtf8(c.pattern), c.value, fs);
        EXPECT_EQ(actual, QString::fromUtf8(c.expected))
            << "pattern \"" << c.pattern << "\" value " << c.value << ": expected \"" << c.expected << "\" got \""
            << actual.toStdString() << "\"";
    }
}

}  // namespace

// Every display and edit format the system's fields and texts use, with Spanish separators.
TEST(FormatFloat, PatternsInUse)
{
    // A comma anywhere among the integer placeholders turns on grouping by three; its position
    // does not matter. "#" shows nothing for a missing digit while "0" forces one, so "####.##"
    // gives ",5" for 0.5 and an empty text for 0. Digits beyond the placeholders are kept, never
    // cut. A minus for a negative value goes before everything, including the "$", and the "-" at
    // the end of the pattern is plain text printed for positive values too.
    expectTable({
        {"#,0.00", 1234.5, "1.234,50"},
        {"#,0.00", 0, "0,00"},
        {"#,0.00", -1234.567, "-1.234,57"},
        {"#,0.00", 1234567.891, "1.234.567,89"},
        {"#,0.00", 0.5, "0,50"},
        {",#########0", 12345678, "12.345.678"},
        {",#########0", 123, "123"},
        {",#########0", 0, "0"},
        {",#########0", -1234, "-1.234"},
        {"#########0", 30123456, "30123456"},
        {"#########0", 12.6, "13"},
        {"#############0", 30123456, "30123456"},
        {"##0 minutos", 30, "30 minutos"},
        {"##0 minutos", 0, "0 minutos"},
        {"##0 minutos", 1500, "1500 minutos"},
        // "9" is no placeholder: it is copied after the digits.
        {"099 minutos", 30, "3099 minutos"},
        {"099 minutos", 5, "599 minutos"},
        {"##0.##", 21, "21"},
        {"##0.##", 10.5, "10,5"},
        {"##0.##", 3.333, "3,33"},
        {"##0.##", 12.999, "13"},
        {"##0.##", 0, "0"},
        {"#####0000000000", 42, "0000000042"},
        {"#####0000000000", 12345678901.0, "12345678901"},
        {"##,##########0", 12345678, "12.345.678"},
        {"##,##########0", 0, "0"},
        {"########0.###", 2.5, "2,5"},
        {"########0.###", 1, "1"},
        {"########0.###", 0.0005, "0,001"},
        {"########0.###", 3.14159, "3,142"},
        {"$ ######0.00-", 1234.5, "$ 1234,50-"},
        {"$ ######0.00-", 0, "$ 0,00-"},
        {"$ ######0.00-", -12.5, "-$ 12,50-"},
        {"####.##", 1.5, "1,5"},
        {"####.##", 1234.567, "1234,57"},
        {"####.##", 0.5, ",5"},
        {"####.##", 0, ""},
        {"###", 45, "45"},
        {"###", 99.5, "100"},
        {"###", 0, ""},
    });
}

TEST(FormatFloat, RoundsHalfAwayFromZeroOnTheDecimalDigits)
{
    // Rounding looks at the value the double really holds, not at the decimal text in the source.
    // 0.125 is an exact half and goes up, whereas 2.675 is stored slightly below the half and goes
    // down. A carry can lengthen the number and add a group: 999999.5 becomes "1.000.000".
    expectTable({
        {"0.00", 0.125, "0,13"},     // exactly half: away from zero
        {"0.00", -0.125, "-0,13"},
        {"0.00", 0.005, "0,01"},
        {"0.00", 2.675, "2,67"},     // the double is 2.67499999…
        {"0.00", 1.005, "1,00"},     // the double is 1.00499999…
        {"0.00", 999.995, "1000,00"},  // 999.99500000000000455
        {"0", 0.5, "1"},
        {"0", -0.5, "-1"},
        {"0", 1.5, "2"},
        {"0", 2.5, "3"},
        {"#,0", 999999.5, "1.000.000"},
        {"0.000", 0.1 + 0.2, "0,300"},
    });
}

TEST(FormatFloat, SectionsAndZero)
{
    // Sections are for positive, negative and zero values, in that order. The negative section
    // supplies its own sign, so -5 gives "(5,00)" with no added minus. The zero section is chosen
    // after rounding: -0.001 becomes 0.00 at two decimals and prints "cero". Without a third
    // section, zero uses the first.
    expectTable({
        {"0.00;(0.00);\"cero\"", 5, "5,00"},
        {"0.00;(0.00);\"cero\"", -5, "(5,00)"},
        {"0.00;(0.00);\"cero\"", 0, "cero"},
        // Shown as zero at two decimals: the zero section, and never "-0,00".
        {"0.00;(0.00);\"cero\"", -0.001, "cero"},
        {"0.00", -0.001, "0,00"},
        {"0.00;(0.00)", -0.004, "0,00"},
        {"#,##0;;\"nada\"", -1234, "-1.234"},  // empty negative section: the first, with "-"
        {"#,##0;;\"nada\"", 0, "nada"},
        {"0.0;-0.0", 0, "0,0"},
        {"0.0;-0.0", -2, "-2,0"},
        {"\"a;b\" 0;\"neg\" 0", -3, "neg 3"},  // ";" inside quotes does not split
    });
}

TEST(FormatFloat, LiteralsScientificAndFallbacks)
{
    const TFormatSettings fs;
    // In exponent patterns the zeros after E set the minimum exponent width, "E+" shows a sign for
    // both directions and "E-" only for negative exponents: 1234.5 gives "1,2E3" with "0.0E-0". An
    // empty pattern falls back to the general format. At 1e18 a plain pattern gives way to
    // exponent form, while 1e17 still prints in full.
    expectTable({
        {"\"N° \"0", 7, "N° 7"},
        {"'#'0", 5, "#5"},
        {"0-0", 123, "12-3"},  // extra integer digits go to the first placeholder
        {"[0]", 4, "[4]"},
        {"0.00E+00", 1234.5, "1,23E+03"},
        {"0.00E+00", 0, "0,00E+00"},
        {"0.00E-00", 0.00012345, "1,23E-04"},
        {"0.0E-0", 1234.5, "1,2E3"},
        {"0.###E+0", -0.5, "-5E-1"},
        {"", 1.5, "1,5"},
        {"", 1e20, "1E20"},
        {"0", 1e18, "1E18"},
        {"0.0", 1e17, "100000000000000000,0"},
    });
    // Values that are not finite skip the pattern altogether, so no decimals or padding are added.
    EXPECT_EQ(FormatFloat("0.00", std::numeric_limits<double>::quiet_NaN(), fs), "NAN");
    EXPECT_EQ(FormatFloat("0.00", -std::numeric_limits<double>::infinity(), fs), "-INF");
}

TEST(FormatFloat, OtherSeparators)
{
    TFormatSettings us;
    us.DecimalSeparator = QLatin1Char('.');
    us.ThousandSeparator = QLatin1Char(',');
    expectTable({{"#,0.00", 1234567.5, "1,234,567.50"}, {"##0.##", 10.25, "10.25"}, {"$ ######0.00-", 3, "$ 3.00-"}},
                us);
    TFormatSettings blank;
    blank.ThousandSeparator = QLatin1Char(' ');
    expectTable({{"#,0.00", -1234567.5, "-1 234 567,50"}}, blank);
    TFormatSettings none;
    // A null character as separator switches grouping off; inserting it would put an invisible
    // character between the groups. The pattern and the ffNumber paths must both honour this.
    none.ThousandSeparator = QChar();  // a setting left empty
    expectTable({{"#,0.00", 1234567.5, "1234567,50"}}, none);
    EXPECT_EQ(FloatToStrF(1234567.5, TFloatFormat::ffNumber, 15, 1, none), "1234567,5");
}

TEST(FloatToStr, GeneralFormatWithFifteenDigits)
{
    // Fifteen significant digits hide binary noise, so 0.1 + 0.2 prints "0,3". The largest plain
    // integers have fifteen digits: 123456789012345 is written out, while 1e15 needs a sixteenth
    // and becomes "1E15". On the small side 0.0001 stays plain and 0.00001 turns into "1E-5".
    const TFormatSettings fs;
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {0, "0"},
        {2.5, "2,5"},
        {-0.1, "-0,1"},
        {46377.5, "46377,5"},
        {0.1 + 0.2, "0,3"},
        {1.0 / 3, "0,333333333333333"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {-2.5e20, "-2,5E20"},
        {0.0001, "0,0001"},
        {0.00001, "1E-5"},
        {1.25e-7, "1,25E-7"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value, fs), QString::fromUtf8(c.expected)) << c.value;
}

TEST(FloatToStrF, FixedNumberExponentAndCurrency)
{
    // Precision counts significant digits, and the meaning of digits depends on the format:
    // decimals for fixed, number and currency, minimum exponent width for ffExponent. So 1234.5
    // with 4 and 2 gives four mantissa digits and two exponent digits, "1,235E+03". Precision is
    // applied first: 1234567.891 at 8 digits becomes 1234567.9, and the second decimal is filled
    // with a zero.
    const TFormatSettings fs;
    const struct {
        double value;
        TFloatFormat format;
        int precision, digits;
        const char* expected;
    } cases[] = {
        {1234.5678, TFloatFormat::ffFixed, 15, 2, "1234,57"},
        {-0.5, TFloatFormat::ffFixed, 15, 0, "-1"},
        {-0.001, TFloatFormat::ffFixed, 15, 2, "0,00"},
        {1234.5678, TFloatFormat::ffNumber, 15, 2, "1.234,57"},
        {1234.5, TFloatFormat::ffExponent, 4, 2, "1,235E+03"},
        {0.00012, TFloatFormat::ffExponent, 3, 0, "1,20E-4"},
        {123456789, TFloatFormat::ffFixed, 4, 2, "1,235E8"},  // integer part longer than the precision
        {1234.5, TFloatFormat::ffCurrency, 8, 2, "$ 1.234,50"},
        {-1234.5, TFloatFormat::ffCurrency, 8, 2, "$ -1.234,50"},
        {0, TFloatFormat::ffCurrency, 8, 2, "$ 0,00"},
        // Precision 8 keeps 8 significant digits: a cent goes above a million.
        {1234567.891, TFloatFormat::ffCurrency, 8, 2, "$ 1.234.567,90"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, fs), QString::fromUtf8(c.expected))
            << c.value << " format " << static_cast<int>(c.format);

    // Positive and negative layouts are chosen independently: here the symbol follows a positive
    // amount but comes before a negative one, where parentheses replace the minus.
    TFormatSettings other = fs;
    other.CurrencyString = QStringLiteral("U$S");
    other.CurrencyFormat = 3;
    other.NegCurrFormat = 14;
    EXPECT_EQ(FloatToStrF(5, TFloatFormat::ffCurrency, 15, 2, other), "5,00 U$S");
    EXPECT_EQ(FloatToStrF(-5, TFloatFormat::ffCurrency, 15, 2, other), "(U$S 5,00)");
}

TEST(CurrToStr, KeepsEveryIntegerDigitAndFourDecimals)
{
    // No precision argument limits the integer part here, so 1234567.891 keeps its cents, ",89",
    // where FloatToStrF at precision 8 gives ",90". CurrToStr rounds to four decimals, which turns
    // 1.23456 into "1,2346" and 0.00004 into "0".
    const TFormatSettings fs;
    EXPECT_EQ(CurrToStrF(1234567.891, TFloatFormat::ffCurrency, 2, fs), "$ 1.234.567,89");
    EXPECT_EQ(CurrToStrF(-0.005, TFloatFormat::ffCurrency, 2, fs), "$ -0,01");
    EXPECT_EQ(CurrToStr(2.5, fs), "2,5");
    EXPECT_EQ(CurrToStr(1.23456, fs), "1,2346");
    EXPECT_EQ(CurrToStr(0.00004, fs), "0");
}

TEST(StrToFloat, AcceptsPointCommaOrTheSettingsSeparator)
{
    TFormatSettings fs;
    // Either "." or "," works as the decimal mark, but grouping is not understood, so "1.234,5"
    // fails instead of being read as a thousand. Blanks are allowed around the number but not
    // within it, and an exponent mark needs digits after it.
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"2.5", true, 2.5},     {"2,5", true, 2.5},      {" -3,25 ", true, -3.25}, {"+7", true, 7},
        {"1e3", true, 1000},    {"1,5E-2", true, 0.015}, {".5", true, 0.5},        {"5.", true, 5},
        {"1.234,5", false, 0},  {"", false, 0},          {"abc", false, 0},        {"1e", false, 0},
        {"--1", false, 0},      {"1 000", false, 0},     {"12x", false, 0},        {"inf", false, 0},
    };
    for (const auto& c : cases) {
        double v = -99;
        EXPECT_EQ(TryStrToFloat(QString::fromUtf8(c.text), v, fs), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    // A configured separator that is neither point nor comma is accepted as well.
    fs.DecimalSeparator = QChar(0x00B7);  // middle dot
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral("4·75"), fs), 4.75);
    try {
        StrToFloat(QStringLiteral("12x"), fs);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'12x' no es un valor numérico válido");
    }
    EXPECT_DOUBLE_EQ(StrToFloatDef(QStringLiteral("nada"), 1.5), 1.5);
}

TEST(StrToFloat, ReadsBackWhatFloatToStrWrites)
{
    const TFormatSettings fs;
    for (double v : {46377.5, -0.1, 1.0 / 3, 1e15, 1.25e-7, 123456.789}) {
        const QString text = FloatToStr(v, fs);
        // Fifteen digits do not identify every double, so the comparison allows a relative error.
        // 1/3 comes back as 0.333333333333333, about 3.3e-16 away, well within the tolerance of
        // about 3.3e-15.
        EXPECT_NEAR(StrToFloat(text, fs), v, std::fabs(v) * 1e-14) << text.toStdString();
    }
}
