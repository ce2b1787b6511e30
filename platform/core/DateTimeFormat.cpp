/*
 * Turns day-count date-times into text by walking a pattern of letters, and reads text back by
 * scanning numbers split by the separators of a settings object. Every formatter here ends in
 * FormatDateTime, which runs one DateFormatter over the pattern; the short and long formats are
 * patterns themselves and expand by recursion. For input, a Scanner moves along the text while
 * scanDate and scanTime take parts from it and leave the range check to TryEncodeDate and
 * TryEncodeTime. The Try forms answer false on failure; the Str forms wrap them and raise
 * EConvertError.
 */
#include "platform/core/DateTimeFormat.h"

#include "platform/core/Exceptions.h"

namespace qx {

namespace {

QChar upperAscii(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ? QChar(c.unicode() - 32) : c;
}

bool isAsciiLetter(QChar c) { return upperAscii(c) >= QLatin1Char('A') && upperAscii(c) <= QLatin1Char('Z'); }

bool startsWithNoCase(const QString& s, qsizetype at, QLatin1String what)
{
    return QStringView(s).mid(at).startsWith(what, Qt::CaseInsensitive);
}

class DateFormatter {
public:
    DateFormatter(TDateTime value, const TFormatSettings& fs) : value_(value), fs_(fs)
    {
        DecodeDate(value, year_, month_, day_);
        DecodeTime(value, hour_, minute_, second_, msec_);
    }

    void append(const QString& pattern)
    {
        // Nested formats (ddddd, t, c) expand one level deep, so a format cannot loop on itself.
        if (level_ >= 2) return;
        ++level_;
        QChar lastToken = QLatin1Char(' ');
        qsizetype i = 0;
        const qsizetype n = pattern.size();
        // The first letter is already consumed, so counting starts at 1. The match is exact in
        // case: "dD" makes two runs of one, not a run of two.
        auto countRun = [&](QChar starter) {
            int count = 1;
            while (i < n && pattern[i] == starter) {
                ++i;
                ++count;
            }
            return count;
        };
        while (i < n) {
            const QChar starter = pattern[i++];
            QChar token = upperAscii(starter);
            // Only letters update lastToken, so in "hh:mm" the colon leaves H in place and mm
            // becomes minutes. The token stored is then N, so a further m would be the month
            // again.
            if (isAsciiLetter(starter)) {
                if (token == QLatin1Char('M') && lastToken == QLatin1Char('H')) token = QLatin1Char('N');
                lastToken = token;
            }
            switch (token.unicode()) {
            case 'Y': {
                const int count = countRun(starter);
                if (count <= 2)
                    number(year_ % 100, 2);
                else
                    number(year_, 4);
                break;
            }
            case 'M': {
                // Month 0 has no name: the tests on month_ keep index 0 from OneBasedNames, which
                // would raise EListError.
                const int count = countRun(starter);
                if (count <= 2)
                    number(month_, count);
                else if (month_ >= 1 && count == 3)
                    out_ += fs_.ShortMonthNames[month_];
                else if (month_ >= 1)
                    out_ += fs_.LongMonthNames[month_];
                break;
            }
            case 'D': {
                const int count = countRun(starter);
                if (count <= 2)
                    number(day_, count);
                else if (count == 3)
                    out_ += fs_.ShortDayNames[DayOfWeek(value_)];
                else if (count == 4)
                    out_ += fs_.LongDayNames[DayOfWeek(value_)];
                else if (count == 5)
                    append(fs_.ShortDateFormat);
                else
                    append(fs_.LongDateFormat);
                break;
            }
            case 'H': {
                const int count = countRun(starter);
                int h = hour_;
                // The search starts after the whole run of h, so those letters do not end it. On
                // the 12-hour clock 0 shows as 12 and 15 as 3.
                if (twelveHourClockAhead(pattern, i)) h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
                number(h, std::min(count, 2));
                break;
            }
            case 'N': number(minute_, std::min(countRun(starter), 2)); break;
            case 'S': number(second_, std::min(countRun(starter), 2)); break;
            case 'Z': number(msec_, std::min(countRun(starter), 3)); break;
            case 'T':
                append(countRun(starter) == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat);
                break;
            case 'C':
                countRun(starter);
                append(fs_.ShortDateFormat);
                if (hour_ != 0 || minute_ != 0 || second_ != 0) {
                    out_ += QLatin1Char(' ');
                    append(fs_.LongTimeFormat);
                }
                break;
            case 'A': {
                // i is already past the a, so the markers are matched from one place back. aaaa is
                // tried before aaa, which would also match it and leave a stray a.
                const qsizetype at = i - 1;
                if (startsWithNoCase(pattern, at, QLatin1String("am/pm"))) {
                    // Copies the half from the pattern and so keeps its case: at 15:00 "AM/PM"
                    // takes two letters from offset 3, "PM".
                    out_ += pattern.mid(at + (hour_ >= 12 ? 3 : 0), 2);
                    i = at + 5;
                } else if (startsWithNoCase(pattern, at, QLatin1String("a/p"))) {
                    out_ += pattern.mid(at + (hour_ >= 12 ? 2 : 0), 1);
                    i = at + 3;
                } else if (startsWithNoCase(pattern, at, QLatin1String("ampm"))) {
                    out_ += hour_ < 12 ? fs_.TimeAMString : fs_.TimePMString;
                    i = at + 4;
                } else if (startsWithNoCase(pattern, at, QLatin1String("aaaa"))) {
                    out_ += fs_.LongDayNames[DayOfWeek(value_)];
                    i = at + 4;
                } else if (startsWithNoCase(pattern, at, QLatin1String("aaa"))) {
                    out_ += fs_.ShortDayNames[DayOfWeek(value_)];
                    i = at + 3;
                } else {
                    out_ += starter;
                }
                break;
            }
            case '/':
                if (!fs_.DateSeparator.isNull()) out_ += fs_.DateSeparator;
                break;
            case ':':
                if (!fs_.TimeSeparator.isNull()) out_ += fs_.TimeSeparator;
                break;
            case '\'':
            case '"': {
                const qsizetype end = pattern.indexOf(starter, i);
                const qsizetype stop = end < 0 ? n : end;
                out_ += QStringView(pattern).mid(i, stop - i);
                i = end < 0 ? n : end + 1;
                break;
            }
            default: out_ += starter; break;
            }
        }
        // Restored so that sibling expansions work: c can call append twice, and the second call
        // would return at once if the level stayed at 2.
        --level_;
    }

    QString result() const { return out_; }

private:
    void number(int value, int digits) { out_ += QString::number(value).rightJustified(digits, QLatin1Char('0')); }

    // An hour shows on the 12-hour clock when an am/pm marker comes before the next hour.
    static bool twelveHourClockAhead(const QString& pattern, qsizetype from)
    {
        // The first a or h outside quotes settles the answer: in "h:nn am/pm" it is the marker, in
        // "h aaa" it is an a that starts none, so the answer is false.
        bool quoted = false;
        for (qsizetype p = from; p < pattern.size(); ++p) {
            const QChar c = pattern[p];
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                quoted = !quoted;
            } else if (!quoted && upperAscii(c) == QLatin1Char('A')) {
                return startsWithNoCase(pattern, p, QLatin1String("am/pm")) ||
                       startsWithNoCase(pattern, p, QLatin1String("a/p")) ||
                       startsWithNoCase(pattern, p, QLatin1String("ampm"));
            } else if (!quoted && upperAscii(c) == QLatin1Char('H')) {
                return false;
            }
        }
        return false;
    }

    TDateTime value_;
    const TFormatSettings& fs_;
    int year_ = 0, month_ = 0, day_ = 0, hour_ = 0, minute_ = 0, second_ = 0, msec_ = 0;
    int level_ = 0;
    QString out_;
};

const TFormatSettings& sqlSettings()
{
    static const TFormatSettings fs = [] {
        TFormatSettings s;
        s.DateSeparator = QLatin1Char('/');
        s.TimeSeparator = QLatin1Char(':');
        return s;
    }();
    return fs;
}

// Text scanning with the rules of the date and time readers: blanks before every part.
class Scanner {
public:
    explicit Scanner(const QString& s) : s_(s) {}
    bool atEnd() const { return pos_ >= s_.size(); }
    qsizetype pos() const { return pos_; }
    void reset(qsizetype p) { pos_ = p; }

    void blanks()
    {
        while (pos_ < s_.size() && s_[pos_] == QLatin1Char(' ')) ++pos_;
    }
    // Reads ASCII digits only, as the subtraction of '0' needs. Testing value < 1000 before each
    // step keeps the result at 9999 or below, so it cannot overflow; "99999" leaves its last 9
    // unread. digits counts leading zeros too, which lets scanDate tell "05" from "0005".
    bool number(int& value, int& digits)
    {
        blanks();
        value = 0;
        digits = 0;
        // At most four digits: a year, never more.
        while (pos_ < s_.size() && s_[pos_].isDigit() && s_[pos_].unicode() < 128 && value < 1000) {
            value = value * 10 + (s_[pos_].unicode() - '0');
            ++digits;
            ++pos_;
        }
        return digits > 0;
    }
    bool character(QChar c)
    {
        blanks();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool text(const QString& what)
    {
        blanks();
        // An empty text must not match: it would succeed anywhere without consuming anything, and
        // with an empty TimeAMString scanTime would take every time for AM.
        if (what.isEmpty() || !QStringView(s_).mid(pos_).startsWith(what, Qt::CaseInsensitive)) return false;
        pos_ += what.size();
        return true;
    }

private:
    const QString& s_;
    qsizetype pos_ = 0;
};

enum class DateOrder { MDY, DMY, YMD };

// The first y, e, m or d in the format decides: "dd/mm/yyyy" gives DMY. With none of them the
// order is MDY.
DateOrder dateOrder(const QString& shortDateFormat)
{
    for (const QChar c : shortDateFormat) {
        switch (upperAscii(c).unicode()) {
        case 'Y':
        case 'E': return DateOrder::YMD;
        case 'M': return DateOrder::MDY;
        case 'D': return DateOrder::DMY;
        default: break;
        }
    }
    return DateOrder::MDY;
}

bool scanDate(Scanner& sc, TDateTime& out, const TFormatSettings& fs)
{
    const DateOrder order = dateOrder(fs.ShortDateFormat);
    int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
    if (!(sc.number(n1, l1) && sc.character(fs.DateSeparator) && sc.number(n2, l2))) return false;
    int y = 0, m = 0, d = 0;
    if (sc.character(fs.DateSeparator)) {
        if (!sc.number(n3, l3)) return false;
        int yearDigits = 0;
        switch (order) {
        case DateOrder::MDY: y = n3, yearDigits = l3, m = n1, d = n2; break;
        case DateOrder::DMY: y = n3, yearDigits = l3, m = n2, d = n1; break;
        case DateOrder::YMD: y = n1, yearDigits = l1, m = n2, d = n3; break;
        }
        // Length, not value, marks a short year, so "0024" stays year 24. The window opens
        // TwoDigitYearCenturyWindow years before the current year: in 2030 with 50 the base is
        // 1980 and its century 1900, so 85 gives 1985, while 24 gives 1924, below the base, and
        // moves to 2024. With 0 the year stays in the current century.
        if (yearDigits <= 2) {
            const int centuryBase = QDate::currentDate().year() - fs.TwoDigitYearCenturyWindow;
            y += centuryBase / 100 * 100;
            if (fs.TwoDigitYearCenturyWindow > 0 && y < centuryBase) y += 100;
        }
    } else {
        y = QDate::currentDate().year();
        // Without a year, YMD reads like MDY: month first.
        if (order == DateOrder::DMY)
            d = n1, m = n2;
        else
            m = n1, d = n2;
    }
    // One dot after the date is accepted. Blanks are skipped here so that callers can test for the
    // end of the text, and TryStrToDateTime for a blank just before the position.
    sc.character(QLatin1Char('.'));
    sc.blanks();
    return TryEncodeDate(y, m, d, out);
}

// The AM/PM marker may stand before or after the numbers but is taken once; a second one stays
// unread and makes the caller's end-of-text check fail. Hours alone are enough: "9" is 09:00.
bool scanTime(Scanner& sc, TDateTime& out, const TFormatSettings& fs)
{
    auto half = [&]() {
        if (sc.text(fs.TimeAMString) || sc.text(QStringLiteral("AM"))) return 0;
        if (sc.text(fs.TimePMString) || sc.text(QStringLiteral("PM"))) return 12;
        return -1;
    };
    int baseHour = half();
    int hour = 0, minute = 0, second = 0, msec = 0, digits = 0;
    if (!sc.number(hour, digits)) return false;
    if (sc.character(fs.TimeSeparator)) {
        if (!sc.number(minute, digits)) return false;
        if (sc.character(fs.TimeSeparator)) {
            if (!sc.number(second, digits)) return false;
            // A decimal separator must be followed by digits, and they are a plain count: ",5" is
            // 5 ms.
            if (sc.character(fs.DecimalSeparator) && !sc.number(msec, digits)) return false;
        }
    }
    if (baseHour < 0) baseHour = half();
    if (baseHour >= 0) {
        // With a marker the hour must be 1 to 12. Taking 12 as 0 first makes "12:30 AM" 00:30 and
        // "12:30 PM" 12:30; 3 PM becomes 15.
        if (hour == 0 || hour > 12) return false;
        if (hour == 12) hour = 0;
        hour += baseHour;
    }
    sc.blanks();
    return TryEncodeTime(hour, minute, second, msec, out);
}

// The whole text must be one date or one time; `out` changes only on success.
bool scanWhole(const QString& text, TDateTime& out, const TFormatSettings& settings,
               bool (*scan)(Scanner&, TDateTime&, const TFormatSettings&))
{
    Scanner sc(text);
    TDateTime v = 0;
    if (!scan(sc, v, settings) || !sc.atEnd()) return false;
    out = v;
    return true;
}

// what brings its own article and must be feminine to agree with the fixed ending. Both values go
// into one arg call, so a "%2" inside the text is not taken for a placeholder.
[[noreturn]] void invalid(const char* what, const QString& text)
{
    throw EConvertError(QStringLiteral("'%1' no es %2 válida").arg(text, QString::fromUtf8(what)));
}

}  // namespace

QString FormatDateTime(const QString& pattern, TDateTime value, const TFormatSettings& settings)
{
    DateFormatter f(value, settings);
    f.append(pattern.isEmpty() ? QStringLiteral("c") : pattern);
    return f.result();
}

QString FormatDateTime(const QString& pattern, TDateTime value)
{
    // The temporary pointer lives until the full expression ends, so the settings stay alive for
    // the whole call even if another thread replaces the global ones.
    return FormatDateTime(pattern, value, *GlobalFormatSettings());
}

QString DateToStr(TDateTime value, const TFormatSettings& settings)
{
    // Five d expand to ShortDateFormat, which uses up the one nested level: a ddddd, t or c inside
    // that format writes nothing.
    return FormatDateTime(QStringLiteral("ddddd"), value, settings);
}
QString DateToStr(TDateTime value) { return DateToStr(value, *GlobalFormatSettings()); }

QString TimeToStr(TDateTime value, const TFormatSettings& settings)
{
    return FormatDateTime(QStringLiteral("tt"), value, settings);
}
QString TimeToStr(TDateTime value) { return TimeToStr(value, *GlobalFormatSettings()); }

QString DateTimeToStr(TDateTime value, const TFormatSettings& settings)
{
    return FormatDateTime(QStringLiteral("c"), value, settings);
}
QString DateTimeToStr(TDateTime value) { return DateTimeToStr(value, *GlobalFormatSettings()); }

QString FormatSqlDateTime(const QString& pattern, TDateTime value)
{
    return FormatDateTime(pattern, value, sqlSettings());
}
QString SqlDate(TDateTime value) { return FormatSqlDateTime(QStringLiteral("yyyy/mm/dd"), value); }
QString SqlTime(TDateTime value) { return FormatSqlDateTime(QStringLiteral("hh:nn:ss"), value); }
QString SqlDateTime(TDateTime value) { return FormatSqlDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), value); }

bool TryStrToDate(const QString& text, TDateTime& out, const TFormatSettings& settings)
{
    return scanWhole(text, out, settings, &scanDate);
}

bool TryStrToTime(const QString& text, TDateTime& out, const TFormatSettings& settings)
{
    return scanWhole(text, out, settings, &scanTime);
}

bool TryStrToDateTime(const QString& text, TDateTime& out, const TFormatSettings& settings)
{
    Scanner sc(text);
    TDateTime date = 0, time = 0;
    // The time must stand apart from the date: "21/12/99999" is no date at 09:00.
    if (scanDate(sc, date, settings) &&
        (sc.atEnd() || (text[sc.pos() - 1] == QLatin1Char(' ') && scanTime(sc, time, settings) && sc.atEnd()))) {
        // Before the origin the fraction must grow away from zero: day -1 at 06:00 is -1 - 0.25 =
        // -1.25, while -1 + 0.25 = -0.75 would read as day 0 at 18:00.
        out = date >= 0 ? date + time : date - time;
        return true;
    }
    // Starts over from the beginning of the text, so a time alone such as "9:00" is read here. A
    // failure leaves out as it was.
    return TryStrToTime(text, out, settings);
}

bool TryStrToDate(const QString& text, TDateTime& out) { return TryStrToDate(text, out, *GlobalFormatSettings()); }
bool TryStrToTime(const QString& text, TDateTime& out) { return TryStrToTime(text, out, *GlobalFormatSettings()); }
bool TryStrToDateTime(const QString& text, TDateTime& out)
{
    return TryStrToDateTime(text, out, *GlobalFormatSettings());
}

TDateTime StrToDate(const QString& text, const TFormatSettings& settings)
{
    // v is returned only after success, since invalid does not return.
    TDateTime v = 0;
    if (!TryStrToDate(text, v, settings)) invalid("una fecha", text);
    return v;
}
TDateTime StrToDate(const QString& text) { return StrToDate(text, *GlobalFormatSettings()); }

TDateTime StrToTime(const QString& text, const TFormatSettings& settings)
{
    TDateTime v = 0;
    if (!TryStrToTime(text, v, settings)) invalid("una hora", text);
    return v;
}
TDateTime StrToTime(const QString& text) { return StrToTime(text, *GlobalFormatSettings()); }

TDateTime StrToDateTime(const QString& text, const TFormatSettings& settings)
{
    TDateTime v = 0;
    if (!TryStrToDateTime(text, v, settings)) invalid("una fecha y hora", text);
    return v;
}
TDateTime StrToDateTime(const QString& text) { return StrToDateTime(text, *GlobalFormatSettings()); }

}  // namespace qx
