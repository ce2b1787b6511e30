/*
 * Checks both directions between date-time values and text: formatting by pattern, and parsing by
 * the field order and separators in a settings object. Two fixed moments feed the formatting
 * tables, and a shared helper prints the pattern of a row that fails. Most calls receive their
 * settings explicitly; one case replaces the process-wide settings to show which functions follow
 * them, and puts them back at the end. The last case joins both directions by parsing what the
 * same settings have written.
 */
#include "platform/core/DateTimeFormat.h"
#include "platform/core/Exceptions.h"

#include "TestPrint.h"

#include <gtest/gtest.h>

using namespace qx;

namespace {

// Monday 21 December 2026, 09:05:07.045, and Friday 4 March 2022, 21:30.
const TDateTime kMorning = EncodeDate(2026, 12, 21) + EncodeTime(9, 5, 7, 45);
// Whole numbers count days and the fraction is the share of a day, so a date and a time can simply
// be added: 21:30 contributes 21.5 / 24, about 0.896.
const TDateTime kEvening = EncodeDate(2022, 3, 4) + EncodeTime(21, 30, 0);

struct DateCase {
    const char* pattern;
    TDateTime value;
    const char* expected;
};

// The settings are a required argument here, so no row depends on the process-wide ones. EXPECT
// lets the loop go on after a mismatch, which is why the message has to name the pattern.
void expectTable(std::initializer_list<DateCase> cases, const TFormatSettings& fs)
{
    for (const DateCase& c : cases) {
        const QString actual = FormatDateTime(QString::fromUtf8(c.pattern), c.value, fs);
        EXPECT_EQ(actual, QString::fromUtf8(c.expected))
            << "pattern \"" << c.pattern << "\": expected \"" << c.expected << "\" got \"" << actual.toStdString()
            << "\"";
    }
}

}  // namespace

TEST(FormatDateTime, PatternsInUse)
{
    // Letter case makes no difference to the date and time letters. In "DD/MM/YYYY HH:MM" the
    // first MM is the month, 12, and the second follows the hour and so gives the minutes, 05.
    // Text with no special meaning, such as the brackets in the last row, is copied through.
    expectTable(
        {
            {"dd/mm/yyyy", kMorning, "21/12/2026"},
            {"dd/mm/yyyy hh:nn:ss", kMorning, "21/12/2026 09:05:07"},
            {"hh:nn", kMorning, "09:05"},
            {"yyyy/mm/dd", kMorning, "2026/12/21"},
            {"HH:mm:ss", kMorning, "09:05:07"},  // mm right after hh: minutes
            {"DD/MM/YYYY HH:MM", kMorning, "21/12/2026 09:05"},
            {"hh:mm dd/mm/yy", kMorning, "09:05 21/12/26"},
            {"dd/mm/yyyy  HH:MM", kMorning, "21/12/2026  09:05"},
            {"dd/mm/YYYY", kMorning, "21/12/2026"},
            {"dd/mm/YYYY HH:nn", kEvening, "04/03/2022 21:30"},
            {"yyyy/mm/dd hh:mm", kEvening, "2022/03/04 21:30"},
            {"dd-mm-yyyy hh:nn:ss", kMorning, "21-12-2026 09:05:07"},
            {"yyyymmdd", kEvening, "20220304"},
            {"DD/MM/YYYY", kMorning, "21/12/2026"},
            {"dd/mm/yyyy hh:mm", kEvening, "04/03/2022 21:30"},
            {"dd/mm/yyyy hh:nn", kMorning, "21/12/2026 09:05"},
            {"H:mm", kMorning, "9:05"},
            {"[yyyy-mm-dd hh:mm:ss] ", kMorning, "[2026-12-21 09:05:07] "},
        },
        TFormatSettings());
}

TEST(FormatDateTime, Specifiers)
{
    // The number of letters selects the form: d gives 4, ddd a short day name, dddd the full one,
    // and ddddd the whole short date. An am/pm marker anywhere in the pattern switches h to the
    // 12-hour clock, so 00:10 shows hour 12. "c" leaves out the time when the value has no
    // fraction, and an empty pattern gives the same result as "c". A quote left open runs to the
    // end of the pattern.
    expectTable(
        {
            {"d/m/yy", kEvening, "4/3/22"},
            {"y yyy", kEvening, "22 2022"},
            {"ddd dddd", kMorning, "lun lunes"},
            {"aaa aaaa", kEvening, "vie viernes"},
            {"mmm mmmm", kMorning, "dic diciembre"},
            {"mm", kMorning, "12"},  // month when no hour comes before
            {"hh 'x' mm", kMorning, "09 x 05"},
            {"hh d mm", kMorning, "09 21 12"},  // another letter in between: month again
            {"h:nn am/pm", kEvening, "9:30 pm"},
            {"h:nn AM/PM", kMorning, "9:05 AM"},
            {"hh a/p", kEvening, "09 p"},
            {"h ampm", kEvening, "9 p.m."},
            {"h ampm", EncodeTime(0, 10, 0), "12 a.m."},
            {"h:n:s.z", kMorning, "9:5:7.45"},
            {"hh:nn:ss.zzz", kMorning, "09:05:07.045"},
            {"c", kMorning, "21/12/2026 09:05:07"},
            {"c", EncodeDate(2026, 12, 21), "21/12/2026"},
            {"", kMorning, "21/12/2026 09:05:07"},
            {"ddddd", kMorning, "21/12/2026"},
            {"dddddd", kMorning, "lunes, 21 de diciembre de 2026"},
            {"t", kMorning, "09:05"},
            {"tt", kMorning, "09:05:07"},
            {"'Hoy es' dddd", kMorning, "Hoy es lunes"},
            {"\"h\"hh", kMorning, "h09"},
            {"'sin cierre", kMorning, "sin cierre"},
            {"dd/mm/yyyy hh:nn", -1.25, "29/12/1899 06:00"},
        },
        TFormatSettings());
}

TEST(FormatDateTime, SeparatorsComeFromTheSettings)
{
    TFormatSettings fs;
    fs.DateSeparator = QLatin1Char('-');
    fs.TimeSeparator = QLatin1Char('.');
    // In a pattern "/" and ":" are placeholders for the configured separators, not literal
    // characters, so the same pattern gives "21-12-2026 09.05" here.
    expectTable({{"dd/mm/yyyy hh:nn", kMorning, "21-12-2026 09.05"}, {"c", kEvening, "04-03-2022 21.30.00"}}, fs);
    // Database literals keep "/" and ":".
    TFormatSettings saved = *GlobalFormatSettings();
    // The calls below pass no settings and therefore read the process-wide ones. Failed EXPECT
    // checks do not leave the test, so the restoring call at the end is still reached.
    SetGlobalFormatSettings(fs);
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy", kMorning), "21-12-2026");
    EXPECT_EQ(SqlDate(kMorning), "2026/12/21");
    EXPECT_EQ(SqlTime(kEvening), "21:30:00");
    EXPECT_EQ(SqlDateTime(kMorning), "2026/12/21 09:05:07");
    // The caller chooses the pattern here, yet the separators stay fixed: "/" survives although
    // the process-wide date separator is now "-".
    EXPECT_EQ(FormatSqlDateTime("yyyy/mm/dd hh:nn", kEvening), "2022/03/04 21:30");
    SetGlobalFormatSettings(saved);
}

TEST(FormatDateTime, StrConversionsFollowTheFormats)
{
    TFormatSettings fs;
    fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    EXPECT_EQ(DateToStr(kMorning, fs), "21/12/2026");
    EXPECT_EQ(TimeToStr(kMorning, fs), "09:05:07");
    EXPECT_EQ(DateTimeToStr(kMorning, fs), "21/12/2026 09:05:07");
    // A value without a fraction is written as a date alone, so midnight and "no time given" look
    // the same in the text.
    EXPECT_EQ(DateTimeToStr(EncodeDate(2026, 12, 21), fs), "21/12/2026");
}

TEST(StrToDateTime, ReadsByTheSettings)
{
    TFormatSettings dmy;
    TFormatSettings ymd;  // the format a peer writes its times in
    ymd.DateSeparator = QLatin1Char('-');
    ymd.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    ymd.LongTimeFormat = QStringLiteral("hh:mm:ss");
    TFormatSettings mdy;
    mdy.ShortDateFormat = QStringLiteral("mm/dd/yyyy");
    // "21/12" carries no year and takes the current one, so the expected value has to be computed
    // when the test runs.
    const int year = QDate::currentDate().year();
    // The short date format sets the field order: "12/21/2026" is valid for mdy, while
    // "21/12/2026" fails there because it would need a month 21. The date separator must match, so
    // dmy refuses "21-12-2026". A lone number is an hour, making "7" 07:00, and an hour of 13 is
    // refused once a PM marker is present. Text left over after a complete value makes the whole
    // parse fail.
    const struct {
        const TFormatSettings* fs;
        const char* text;
        bool ok;
        TDateTime expected;
    } cases[] = {
        {&dmy, "21/12/2026", true, EncodeDate(2026, 12, 21)},
        {&dmy, " 21 / 12 / 2026 ", true, EncodeDate(2026, 12, 21)},
        {&dmy, "4/3/2022", true, EncodeDate(2022, 3, 4)},
        {&dmy, "21/12", true, EncodeDate(year, 12, 21)},
        {&dmy, "21/12/2026 10:30", true, EncodeDate(2026, 12, 21) + EncodeTime(10, 30, 0)},
        {&dmy, "21/12/2026 10:30:15,250", true, EncodeDate(2026, 12, 21) + EncodeTime(10, 30, 15, 250)},
        {&dmy, "21/12/2026 10:30 p.m.", true, EncodeDate(2026, 12, 21) + EncodeTime(22, 30, 0)},
        {&dmy, "10:30 PM", true, EncodeTime(22, 30, 0)},
        {&dmy, "12:00 AM", true, 0},
        {&dmy, "AM 9:15", true, EncodeTime(9, 15, 0)},
        {&dmy, "13:00 PM", false, 0},
        {&dmy, "10:30", true, EncodeTime(10, 30, 0)},
        {&dmy, "7", true, EncodeTime(7, 0, 0)},
        {&dmy, "31/02/2026", false, 0},
        {&dmy, "21-12-2026", false, 0},
        {&dmy, "21/12/2026x", false, 0},
        {&dmy, "21/12/2026 10:30xyz", false, 0},
        {&dmy, "21/12/2026 25:00", false, 0},
        {&dmy, "", false, 0},
        {&dmy, "21/12/99999", false, 0},
        {&ymd, "2026-12-21 18:45:00", true, EncodeDate(2026, 12, 21) + EncodeTime(18, 45, 0)},
        {&ymd, "21/12/2026", false, 0},
        {&mdy, "12/21/2026", true, EncodeDate(2026, 12, 21)},
        {&mdy, "21/12/2026", false, 0},
    };
    for (const auto& c : cases) {
        TDateTime v = -999;
        const bool ok = TryStrToDateTime(QString::fromUtf8(c.text), v, *c.fs);
        EXPECT_EQ(ok, c.ok) << "\"" << c.text << "\" gave " << v;
        // The value is compared only when success was both expected and reported; a wrong outcome
        // has already been recorded by the check above.
        if (ok && c.ok) {
            EXPECT_DOUBLE_EQ(v, c.expected) << "\"" << c.text << "\"";
        }
    }
    // A day before the origin with a time: the fraction counts away from zero.
    EXPECT_DOUBLE_EQ(StrToDateTime("29/12/1899 06:00", dmy), -1.25);
}

TEST(StrToDateTime, TwoDigitYearsFollowTheCenturyWindow)
{
    // Relative to the current year so that the cases hold in any year of this century.
    const int year = QDate::currentDate().year();
    TFormatSettings fs;
    fs.TwoDigitYearCenturyWindow = 0;  // the current century
    // Integer division drops the last two digits of the year: in 2026 that leaves 2000, and adding
    // 5 gives 2005.
    EXPECT_DOUBLE_EQ(StrToDate("1/1/05", fs), EncodeDate(year / 100 * 100 + 5, 1, 1));
    fs.TwoDigitYearCenturyWindow = 50;
    // A window of 50 opens the hundred-year range 50 years before the current year, so 30 years
    // either way falls inside it. In 2026 the two texts end in 96 and 56 and must read as 1996 and
    // 2056.
    const int past = (year - 30) % 100, future = (year + 30) % 100;
    EXPECT_DOUBLE_EQ(StrToDate(QStringLiteral("1/1/%1").arg(past), fs), EncodeDate(year - 30, 1, 1));
    EXPECT_DOUBLE_EQ(StrToDate(QStringLiteral("1/1/%1").arg(future), fs), EncodeDate(year + 30, 1, 1));
    // Four digits are taken as they are, even a small year.
    EXPECT_DOUBLE_EQ(StrToDate("1/1/0030", fs), EncodeDate(30, 1, 1));
}

TEST(StrToDateTime, ErrorsAreSpanishConversionErrors)
{
    const TFormatSettings fs;
    // The three parsers share this signature, so one loop can drive them all. Each has its own
    // wording for the kind of value it expected.
    const struct {
        TDateTime (*fn)(const QString&, const TFormatSettings&);
        const char* text;
        const char* message;
    } cases[] = {
        {&StrToDate, "32/01/2026", "'32/01/2026' no es una fecha válida"},
        {&StrToTime, "10:61", "'10:61' no es una hora válida"},
        {&StrToDateTime, "ayer", "'ayer' no es una fecha y hora válida"},
    };
    for (const auto& c : cases) {
        try {
            c.fn(QString::fromUtf8(c.text), fs);
            // ADD_FAILURE records the problem and lets the remaining rows run, where FAIL would
            // leave the test.
            ADD_FAILURE() << c.text << " converted";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
        }
    }
    EXPECT_THROW(StrToDate("21/12/2026 10:00", fs), EConvertError);  // a date alone, no time
    EXPECT_THROW(StrToTime("21/12/2026", fs), EConvertError);
}

TEST(StrToDateTime, ReadsBackWhatItsFormatsWrite)
{
    TFormatSettings fs;
    // With these separators the text is "09-07-2031 23.59.58", so the parser must take "." as a
    // time separator and not as a decimal point.
    fs.DateSeparator = QLatin1Char('-');
    fs.TimeSeparator = QLatin1Char('.');
    fs.DecimalSeparator = QLatin1Char(',');
    // The value has no milliseconds because the long time format does not write them, and a
    // fraction of a second would be lost on the way back.
    const TDateTime v = EncodeDate(2031, 7, 9) + EncodeTime(23, 59, 58);
    EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(v, fs), fs), v);
    EXPECT_DOUBLE_EQ(StrToDate(DateToStr(v, fs), fs), DateOf(v));
    EXPECT_DOUBLE_EQ(StrToTime(TimeToStr(v, fs), fs), TimeOf(v));
}
