#pragma once
// Regional formats: separators, date and time patterns, month and day names, the two-digit
// year window and the currency layout. One process-wide copy serves every formatting call
// that is given no settings object; a caller that needs fixed formats (a peer's date layout,
// SQL literals) passes its own TFormatSettings instead of touching the global one.

#include "qxcore_export.h"

#include "platform/core/Exceptions.h"

#include <QChar>
#include <QString>
#include <array>
#include <functional>
#include <memory>

class QLocale;

namespace qx {

// A fixed-size array indexed from 1, as the month (1..12) and weekday (1 = Sunday .. 7) names
// are. An index outside 1..N raises EListError.
template <int N>
class OneBasedNames {
public:
    QString& operator[](int i) { return names_[check(i)]; }
    const QString& operator[](int i) const { return names_[check(i)]; }
    static constexpr int size() { return N; }
    bool operator==(const OneBasedNames&) const = default;

private:
    static std::size_t check(int i)
    {
        if (i < 1 || i > N) throw EListError(QStringLiteral("Índice de nombre fuera de límites (%1)").arg(i));
        return static_cast<std::size_t>(i - 1);
    }
    std::array<QString, N> names_;
};

struct QXCORE_EXPORT TFormatSettings {
    // Positive currency layout: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
    int CurrencyFormat = 2;
    // Negative currency layout 0..15: "($1)", "-$1", "$-1", "$1-", "(1$)", "-1$", "1-$", "1$-",
    // "-1 $", "-$ 1", "1 $-", "$ 1-", "$ -1", "1- $", "($ 1)", "(1 $)".
    int NegCurrFormat = 12;
    QString CurrencyString = QStringLiteral("$");
    int CurrencyDecimals = 2;
    QChar ThousandSeparator = QLatin1Char('.');
    QChar DecimalSeparator = QLatin1Char(',');
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    QChar ListSeparator = QLatin1Char(';');
    QString ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString LongDateFormat = QStringLiteral("dddd, d' de 'mmmm' de 'yyyy");
    QString TimeAMString = QStringLiteral("a.m.");
    QString TimePMString = QStringLiteral("p.m.");
    QString ShortTimeFormat = QStringLiteral("hh:nn");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    OneBasedNames<12> ShortMonthNames;
    OneBasedNames<12> LongMonthNames;
    OneBasedNames<7> ShortDayNames;  // 1 = Sunday
    OneBasedNames<7> LongDayNames;   // 1 = Sunday
    // A two-digit year falls in the hundred years that end this many years after the current
    // year; 0 puts it in the current century.
    int TwoDigitYearCenturyWindow = 50;

    // Spanish (Argentina): the formats the suite is written for.
    TFormatSettings();
    static TFormatSettings SpanishArgentina() { return {}; }
    // Separators, names and patterns of a Qt locale, patterns translated to this notation.
    static TFormatSettings FromLocale(const QLocale& locale);

    bool operator==(const TFormatSettings&) const = default;
};

// The process-wide settings. Reading is safe from any thread: each call answers the copy
// current at that moment, and a change never alters a copy already handed out. Keep the
// pointer, not a reference to what it points at, while using the settings.
QXCORE_EXPORT std::shared_ptr<const TFormatSettings> GlobalFormatSettings();
QXCORE_EXPORT void SetGlobalFormatSettings(const TFormatSettings& settings);
// Changes some values: the edit runs on a copy that then replaces the global settings.
QXCORE_EXPORT void UpdateGlobalFormatSettings(const std::function<void(TFormatSettings&)>& edit);

// Whether the global settings follow the system's regional settings. While on (the start
// state), ApplySystemFormatSettings replaces them by the system locale's; the program turns
// it off when it sets its own formats, and from then on system changes are ignored.
QXCORE_EXPORT bool FollowsSystemFormatSettings();
QXCORE_EXPORT void SetFollowSystemFormatSettings(bool follow);
// The host calls it at start-up and when the system's locale changes; does nothing once
// following is off.
QXCORE_EXPORT void ApplySystemFormatSettings();

}  // namespace qx
