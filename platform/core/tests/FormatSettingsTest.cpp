/*
 * Checks where formatting settings come from and how they are shared: built-in Spanish defaults,
 * values translated from a Qt locale, and one process-wide instance. Readers obtain that instance
 * as a snapshot, and writers replace or update it without altering snapshots already handed out.
 * Cases that change it use a fixture that saves and restores it, since tests in one process would
 * otherwise affect each other. A threaded case checks that replacement is never seen half done.
 */
#include "platform/core/DateTimeFormat.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/NumberFormat.h"

#include "TestPrint.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace qx;

namespace {

// Restores the process-wide settings after each case.
class GlobalSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pointed-to settings are copied by value, so the saved state does not depend on what
        // a test installs later.
        saved_ = *GlobalFormatSettings();
        follow_ = FollowsSystemFormatSettings();
    }
    // The framework also calls this after a failed assertion in the test body, so a failing case
    // does not pass its settings on to the next one.
    void TearDown() override
    {
        SetGlobalFormatSettings(saved_);
        SetFollowSystemFormatSettings(follow_);
    }

private:
    TFormatSettings saved_;
    bool follow_ = true;
};

}  // namespace

TEST(FormatSettings, SpanishArgentinaDefaults)
{
    const TFormatSettings fs = TFormatSettings::SpanishArgentina();
    EXPECT_EQ(fs.DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(fs.ThousandSeparator, QLatin1Char('.'));
    EXPECT_EQ(fs.DateSeparator, QLatin1Char('/'));
    EXPECT_EQ(fs.TimeSeparator, QLatin1Char(':'));
    EXPECT_EQ(fs.ShortDateFormat, "dd/mm/yyyy");
    EXPECT_EQ(fs.CurrencyString, "$");
    EXPECT_EQ(fs.CurrencyDecimals, 2);
    EXPECT_EQ(fs.LongMonthNames[1], "enero");
    EXPECT_EQ(fs.LongMonthNames[12], "diciembre");
    EXPECT_EQ(fs.LongDayNames[1], "domingo");  // Sunday first
    EXPECT_EQ(fs.LongDayNames[4], QString::fromUtf8("miércoles"));
    EXPECT_EQ(fs.ShortDayNames[7], QString::fromUtf8("sáb"));
    // Name tables count from 1 to match month and weekday numbers. Index 0 and the first index
    // past the end raise instead of giving an empty name.
    EXPECT_THROW(fs.LongMonthNames[0], EListError);
    EXPECT_THROW(fs.LongMonthNames[13], EListError);
    EXPECT_THROW(fs.ShortDayNames[8], EListError);
}

TEST(FormatSettings, FromLocaleTranslatesQtPatterns)
{
    const TFormatSettings us = TFormatSettings::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(us.DecimalSeparator, QLatin1Char('.'));
    EXPECT_EQ(us.ThousandSeparator, QLatin1Char(','));
    EXPECT_EQ(us.LongMonthNames[1], "January");
    EXPECT_EQ(us.LongDayNames[1], "Sunday");
    EXPECT_EQ(us.DateSeparator, QLatin1Char('/'));
    // Qt writes "M/d/yy" and "h:mm AP": month first, minutes as n, 12-hour clock.
    EXPECT_EQ(us.ShortDateFormat, "m/d/yy");
    EXPECT_EQ(us.ShortTimeFormat, "h:nn ampm");
    const TDateTime v = EncodeDate(2026, 12, 21) + EncodeTime(15, 4, 0);
    EXPECT_EQ(DateToStr(v, us), "12/21/26");
    EXPECT_EQ(FormatDateTime("t", v, us), "3:04 PM");
    // The format has only "yy", but reading still accepts a four-digit year and takes it as
    // written.
    EXPECT_DOUBLE_EQ(StrToDate("12/21/2026", us), EncodeDate(2026, 12, 21));
    const TFormatSettings es = TFormatSettings::FromLocale(QLocale(QLocale::Spanish, QLocale::Argentina));
    EXPECT_EQ(es.DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(es.LongMonthNames[3], "marzo");
}

TEST_F(GlobalSettings, ChangesReachLaterCallsOnly)
{
    const auto before = GlobalFormatSettings();
    // The callback edits the current settings in place of a full replacement, so fields it does
    // not touch keep their values.
    UpdateGlobalFormatSettings([](TFormatSettings& fs) {
        fs.DateSeparator = QLatin1Char('-');
        fs.DecimalSeparator = QLatin1Char('.');
    });
    EXPECT_EQ(before->DateSeparator, QLatin1Char('/'));  // a copy handed out stays as it was
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy", EncodeDate(2026, 12, 21)), "21-12-2026");
    EXPECT_EQ(FormatFloat("0.00", 2.5), "2.50");
    EXPECT_EQ(FloatToStr(2.5), "2.5");
    EXPECT_DOUBLE_EQ(StrToDate("21-12-2026"), EncodeDate(2026, 12, 21));
}

TEST_F(GlobalSettings, SystemSettingsApplyOnlyWhileFollowed)
{
    TFormatSettings mine;
    mine.ShortDateFormat = QStringLiteral("yyyy.mm.dd");
    // Following is switched off first, so applying the system settings must leave the custom date
    // format untouched; once it is on again, the same call replaces everything.
    SetFollowSystemFormatSettings(false);
    SetGlobalFormatSettings(mine);
    ApplySystemFormatSettings();
    EXPECT_EQ(*GlobalFormatSettings(), mine);
    SetFollowSystemFormatSettings(true);
    ApplySystemFormatSettings();
    EXPECT_EQ(*GlobalFormatSettings(), TFormatSettings::FromLocale(QLocale::system()));
}

TEST_F(GlobalSettings, ReadersOnOtherThreadsSeeWholeSettings)
{
    // Writers switch between two complete settings; a reader must never see a mixture.
    TFormatSettings a, b;
    // The two settings differ in both date and decimal separator, so a pair of formatted texts
    // reveals its source: "21/12/2026" belongs with "1,5", and "21-12-2026" with "1.5". A crossed
    // pair counts as bad.
    b.DateSeparator = QLatin1Char('-');
    b.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    b.DecimalSeparator = QLatin1Char('.');
    const TDateTime v = EncodeDate(2026, 12, 21);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!stop) {
                // One snapshot serves both texts. Fetching it twice could straddle a write and
                // report a mixture even though each snapshot was whole.
                const auto fs = GlobalFormatSettings();
                const QString d = DateToStr(v, *fs), n = FormatFloat("0.0", 1.5, *fs);
                const bool isA = d == "21/12/2026" && n == "1,5", isB = d == "21-12-2026" && n == "1.5";
                if (!isA && !isB) ++bad;
            }
        });
    // Readers may run before the first write, so the settings in force at that moment must also
    // format like one of the two.
    for (int i = 0; i < 2000; ++i) SetGlobalFormatSettings(i % 2 ? a : b);
    // The flag has to be set before joining, because the readers loop until they see it. Joining
    // here also keeps them from outliving the locals they captured by reference.
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
}
