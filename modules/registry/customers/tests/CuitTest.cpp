// The CUIT value: the modulo-11 check on the digits of any text, and the formatted number.
#include "modules/registry/customers/UCUIT.h"
#include "modules/registry/customers/UDEDBCUITFrame.h"

#include <gtest/gtest.h>

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to sit in the
// namespace QString comes from; the Qt macros open that namespace when Qt was built inside one.
// With it, a failed comparison prints readable quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// One row of the table below. For an invalid text digits is empty, because Numeros() is expected
// to keep nothing unless the whole check passes; why only explains a failing row.
struct CuitCase {
    const char* text;
    bool valid;
    const char* digits;  // the eleven digits kept for a valid text
    const char* why;
};

// 20-12345678-6: 2·5 + 0·4 + 1·3 + 2·2 + 3·7 + 4·6 + 5·5 + 6·4 + 7·3 + 8·2 = 148, and
// 148 + 6 = 154 = 14·11. The first ten digits 20-99999999 leave a remainder of 1: no check digit
// makes them a multiple of 11.
const CuitCase kCases[] = {
    {"20123456786", true, "20123456786", "digits only"},
    {"20-12345678-6", true, "20123456786", "written with dashes"},
    {" 20.12345678/6 ", true, "20123456786", "any other character is skipped"},
    {"30-71234567-1", true, "30712345671", "a company"},
    {"27-28033514-8", true, "27280335148", "another kind"},
    {"20-12345670-0", true, "20123456700", "check digit 0"},
    {"20123456785", false, "", "the check digit one less"},
    {"20123456787", false, "", "the check digit one more"},
    {"20-99999999-0", false, "", "remainder 1, check digit 0"},
    {"20-99999999-1", false, "", "remainder 1, check digit 1"},
    {"20-99999999-9", false, "", "remainder 1, check digit 9"},
    {"2012345678", false, "", "ten digits"},
    {"2012345678-", false, "", "eleven characters, ten digits"},
    {"20-1234567-6", false, "", "twelve characters, ten digits"},
    {"201234567860", false, "", "a twelfth digit"},
    {"20-12345678-60", false, "", "a twelfth digit after the dashes"},
    {"", false, "", "empty"},
    {"abcdefghijk", false, "", "eleven characters, no digits"},
    {"٢٠١٢٣٤٥٦٧٨٦", false, "", "digits of another script are no decimal digits here"},
};

}  // namespace

// Each row checks the verdict, the digits kept and that Original() returns the text untouched,
// blanks and signs included. For 30-71234567-1 the weighted sum is 15 + 0 + 21 + 2 + 14 + 18 + 20
// + 20 + 18 + 14 = 142, and 142 + 1 = 143 = 13·11, so it is valid.
TEST(Cuit, ChecksTheDigitsOfAnyTextWithModulo11)
{
    for (const CuitCase& c : kCases) {
        // Decoded as UTF-8 because one row holds non-ASCII digits, which Latin-1 would turn into
        // other characters.
        const tCUIT cuit(QString::fromUtf8(c.text));
        EXPECT_EQ(cuit.Valido(), c.valid) << c.text << " (" << c.why << ")";
        EXPECT_EQ(cuit.Numeros(), QString::fromLatin1(c.digits)) << c.text;
        EXPECT_EQ(cuit.Original(), QString::fromUtf8(c.text));
    }
}

TEST(Cuit, FormatsWithTheSeparatorSet)
{
    tCUIT cuit(QStringLiteral("20 12345678 6"));
    EXPECT_EQ(cuit.separador(), QChar());  // nothing formatted yet
    EXPECT_EQ(cuit.Formato(), QString());
    cuit.setSeparador(QLatin1Char('-'));
    EXPECT_EQ(cuit.Formato(), "20-12345678-6");
    EXPECT_EQ(cuit.separador(), QLatin1Char('-'));
    // A second separator replaces the first: the result has slashes only, with no dash left over.
    cuit.setSeparador(QLatin1Char('/'));
    EXPECT_EQ(cuit.Formato(), "20/12345678/6");
    EXPECT_EQ(cuit.separador(), QLatin1Char('/'));
    EXPECT_EQ(cuit.Original(), "20 12345678 6");

    // The sum 148 + 5 = 153 is no multiple of 11, so setting a separator formats nothing and
    // separador() stays null.
    tCUIT invalid(QStringLiteral("20-12345678-5"));
    invalid.setSeparador(QLatin1Char('-'));
    EXPECT_EQ(invalid.Formato(), QString());
    EXPECT_EQ(invalid.separador(), QChar());
}

TEST(Cuit, FrameShowsElevenCharactersWithDashesAndAnyOtherTextAsItIs)
{
    // The length alone decides: eleven characters are split 2-8-1 without checking the digit,
    // while eight, ten or twelve come back unchanged.
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"20123456786", "20-12345678-6"},
        {"20123456785", "20-12345678-5"},  // shown with dashes though invalid
        {"12345678", "12345678"},          // a DNI
        {"2012345678", "2012345678"},
        {"201234567860", "201234567860"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TDEDBCUITFrame::ConGuiones(QString::fromLatin1(c.stored)), QString::fromLatin1(c.shown)) << c.stored;
}
