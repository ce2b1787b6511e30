/*
 * Keeps one process-wide set of format settings and builds such sets, from Spanish defaults or
 * from a Qt locale. Readers get a shared pointer to an immutable copy; a change builds a new copy
 * and swaps the pointer under the mutex. A separate atomic flag decides whether
 * ApplySystemFormatSettings loads the system locale, whose patterns fromQtPattern rewrites in the
 * letters that DateFormatter reads.
 */
#include "platform/core/FormatSettings.h"

#include <QLocale>
#include <atomic>
#include <mutex>

namespace qx {

namespace {

struct Global {
    std::mutex lock;
    std::shared_ptr<const TFormatSettings> current = std::make_shared<const TFormatSettings>();
    std::atomic<bool> followSystem{true};
};

Global& global()
{
    static Global g;
    return g;
}

// Qt's date-time pattern letters to ours: M is the month, m the minute (our n), AP/ap the
// half of the day; quoted text stays quoted.
QString fromQtPattern(const QString& qt)
{
    QString out;
    for (qsizetype i = 0; i < qt.size(); ++i) {
        const QChar c = qt[i];
        if (c == QLatin1Char('\'')) {
            // Copied with both quotes; an open quote takes the rest of the pattern and gets its
            // closing quote added.
            const qsizetype end = qt.indexOf(QLatin1Char('\''), i + 1);
            const qsizetype stop = end < 0 ? qt.size() - 1 : end;
            out += qt.mid(i, stop - i + 1);
            if (end < 0) out += QLatin1Char('\'');
            i = stop;
        } else if (c == QLatin1Char('M')) {
            out += QLatin1Char('m');
        } else if (c == QLatin1Char('m')) {
            out += QLatin1Char('n');
        } else if (c == QLatin1Char('H')) {
            out += QLatin1Char('h');
        } else if (c == QLatin1Char('A') || c == QLatin1Char('a')) {
            // AP takes two letters and a lone A one; "h:mm AP" becomes "h:nn ampm".
            if (i + 1 < qt.size() && qt[i + 1].toLower() == QLatin1Char('p')) ++i;
            out += QStringLiteral("ampm");
        } else if (c == QLatin1Char('t')) {
            // time zone: not shown
        } else if (c == QLatin1Char('n') || c == QLatin1Char('c')) {
            // Letters that mean something to us but are plain text to Qt.
            out += QLatin1Char('"');
            // Unquoted, c would expand to a date and n to the minutes.
            out += c;
            out += QLatin1Char('"');
        } else {
            out += c;
        }
    }
    // Dropping the zone letter can leave a blank at the end: "HH:mm:ss t" becomes "hh:nn:ss".
    return out.trimmed();
}

// Takes the first character that is no letter, single quote or blank, so "dd/MM/yyyy" gives the
// slash, while "d 'de' MMMM" has none and yields the fallback.
QChar firstSeparator(const QString& pattern, QChar fallback)
{
    for (const QChar c : pattern)
        if (!c.isLetter() && c != QLatin1Char('\'') && !c.isSpace()) return c;
    return fallback;
}

}  // namespace

TFormatSettings::TFormatSettings()
{
    static const char* const longMonths[] = {"enero",  "febrero", "marzo",     "abril",   "mayo",      "junio",
                                             "julio",  "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
    static const char* const shortMonths[] = {"ene", "feb", "mar", "abr", "may", "jun",
                                              "jul", "ago", "sep", "oct", "nov", "dic"};
    static const char* const longDays[] = {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"};
    static const char* const shortDays[] = {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"};
    // The names are indexed from 1 and the tables from 0, hence the shift; fromUtf8 keeps the
    // accents.
    for (int m = 1; m <= 12; ++m) {
        LongMonthNames[m] = QString::fromUtf8(longMonths[m - 1]);
        ShortMonthNames[m] = QString::fromUtf8(shortMonths[m - 1]);
    }
    for (int d = 1; d <= 7; ++d) {
        LongDayNames[d] = QString::fromUtf8(longDays[d - 1]);
        ShortDayNames[d] = QString::fromUtf8(shortDays[d - 1]);
    }
}

TFormatSettings TFormatSettings::FromLocale(const QLocale& locale)
{
    // Starts from the defaults, so what is not set below stays as the constructor left it:
    // currency layout and decimals, list separator and century window.
    TFormatSettings fs;
    const QString decimal = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    // A QChar holds one UTF-16 unit, so a separator of any other length keeps the default.
    if (decimal.size() == 1) fs.DecimalSeparator = decimal[0];
    if (group.size() == 1) fs.ThousandSeparator = group[0];
    fs.ShortDateFormat = fromQtPattern(locale.dateFormat(QLocale::ShortFormat));
    fs.LongDateFormat = fromQtPattern(locale.dateFormat(QLocale::LongFormat));
    fs.ShortTimeFormat = fromQtPattern(locale.timeFormat(QLocale::ShortFormat));
    fs.LongTimeFormat = fromQtPattern(locale.timeFormat(QLocale::LongFormat));
    fs.DateSeparator = firstSeparator(locale.dateFormat(QLocale::ShortFormat), fs.DateSeparator);
    fs.TimeSeparator = firstSeparator(locale.timeFormat(QLocale::ShortFormat), fs.TimeSeparator);
    fs.TimeAMString = locale.amText();
    fs.TimePMString = locale.pmText();
    fs.CurrencyString = locale.currencySymbol();
    for (int m = 1; m <= 12; ++m) {
        fs.LongMonthNames[m] = locale.standaloneMonthName(m, QLocale::LongFormat);
        fs.ShortMonthNames[m] = locale.standaloneMonthName(m, QLocale::ShortFormat);
    }
    for (int d = 1; d <= 7; ++d) {
        const int qtDay = d == 1 ? 7 : d - 1;  // Qt counts from Monday = 1 to Sunday = 7
        fs.LongDayNames[d] = locale.standaloneDayName(qtDay, QLocale::LongFormat);
        fs.ShortDayNames[d] = locale.standaloneDayName(qtDay, QLocale::ShortFormat);
    }
    return fs;
}

std::shared_ptr<const TFormatSettings> GlobalFormatSettings()
{
    Global& g = global();
    std::lock_guard guard(g.lock);
    return g.current;
}

void SetGlobalFormatSettings(const TFormatSettings& settings)
{
    // Copied before the lock is taken, so the lock is held only for the swap.
    auto next = std::make_shared<const TFormatSettings>(settings);
    Global& g = global();
    std::lock_guard guard(g.lock);
    g.current = std::move(next);
}

void UpdateGlobalFormatSettings(const std::function<void(TFormatSettings&)>& edit)
{
    Global& g = global();
    // The lock spans copy, edit and swap, so two updates at once cannot lose each other's changes.
    // The edit must not read or set the global settings itself, as that would lock this mutex
    // again on the same thread. If it throws, the old settings stay.
    std::lock_guard guard(g.lock);
    auto next = std::make_shared<TFormatSettings>(*g.current);
    edit(*next);
    g.current = std::move(next);
}

bool FollowsSystemFormatSettings() { return global().followSystem.load(); }

// Turning it on loads nothing by itself; the next ApplySystemFormatSettings does.
void SetFollowSystemFormatSettings(bool follow) { global().followSystem.store(follow); }

void ApplySystemFormatSettings()
{
    if (!FollowsSystemFormatSettings()) return;
    SetGlobalFormatSettings(TFormatSettings::FromLocale(QLocale::system()));
}

}  // namespace qx
