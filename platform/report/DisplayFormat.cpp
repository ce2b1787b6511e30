/*
 * Turns report values into text by date and number patterns. FormatReportValue() picks the
 * formatter by the type of the value; the date formatter walks its pattern once from left to
 * right, while the number formatter chooses a section, finds its digit placeholders and fits the
 * rounded digits between the literal text around them. Month and day names and number separators
 * come from the default locale.
 */
#include "platform/report/DisplayFormat.h"

#include <QLocale>

#include <cmath>

namespace qx {

namespace {

// pad(7, 2) gives 07; a number wider than the width is kept whole.
QString pad(int v, int width) { return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0')); }

int countRun(const QString& f, int i, QChar c)
{
    int n = 0;
    while (i + n < f.size() && f[i + n].toLower() == c) ++n;
    return n;
}

}  // namespace

QString FormatReportDateTime(const QString& format, TDateTime value)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDate(value, y, mo, d);
    DecodeTime(value, h, mi, s, ms);
    const QLocale loc;
    QString out;
    // Tells minutes from months for the letter m: in hh:mm the colon leaves the flag set, so mm is
    // minutes, while in dd/mm it is the month.
    bool lastWasHour = false;
    for (int i = 0; i < format.size();) {
        const QChar c = format[i].toLower();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const int end = format.indexOf(format[i], i + 1);
            // An unclosed quote takes the rest of the pattern as literal text.
            const int stop = end < 0 ? format.size() : end;
            out += format.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        int n = countRun(format, i, c);
        if (c == QLatin1Char('y')) {
            out += n <= 2 ? pad(y % 100, 2) : pad(y, 4);
        } else if (c == QLatin1Char('m') && lastWasHour) {
            n = std::min(n, 2);
            out += n == 1 ? QString::number(mi) : pad(mi, 2);
        } else if (c == QLatin1Char('m')) {
            if (n >= 4) out += loc.monthName(mo, QLocale::LongFormat);
            else if (n == 3) out += loc.monthName(mo, QLocale::ShortFormat);
            else out += n == 1 ? QString::number(mo) : pad(mo, 2);
        } else if (c == QLatin1Char('d')) {
            const int dow = ToQDate(value).dayOfWeek();
            if (n >= 4) out += loc.dayName(dow, QLocale::LongFormat);
            else if (n == 3) out += loc.dayName(dow, QLocale::ShortFormat);
            else out += n == 1 ? QString::number(d) : pad(d, 2);
        } else if (c == QLatin1Char('h')) {
            // A run over two is taken in pieces: hhh at five o'clock gives 05 and then 5.
            n = std::min(n, 2);
            out += n == 1 ? QString::number(h) : pad(h, 2);
        } else if (c == QLatin1Char('n')) {
            n = std::min(n, 2);
            out += n == 1 ? QString::number(mi) : pad(mi, 2);
        } else if (c == QLatin1Char('s')) {
            n = std::min(n, 2);
            out += n == 1 ? QString::number(s) : pad(s, 2);
        } else if (c == QLatin1Char('z')) {
            out += n >= 3 ? pad(ms, 3) : QString::number(ms);
        } else {
            n = 1;
            out += format[i];
        }
        if (c.isLetter()) lastWasHour = c == QLatin1Char('h');
        i += n;
    }
    return out;
}

QString FormatReportNumber(const QString& format, double value)
{
    const QStringList sections = format.split(QLatin1Char(';'));
    QString f = sections[0];
    bool negSection = false;
    // An empty negative or zero section falls back to the first one.
    if (value < 0 && sections.size() > 1 && !sections[1].isEmpty()) {
        f = sections[1];
        negSection = true;
    } else if (value == 0 && sections.size() > 2 && !sections[2].isEmpty()) {
        f = sections[2];
    }
    // The digit placeholders: the first through the last of 0 # . ,
    int first = -1, last = -1;
    // Only 0 and # set the ends; a point or comma counts when it lies between them.
    for (int i = 0; i < f.size(); ++i)
        if (f[i] == QLatin1Char('0') || f[i] == QLatin1Char('#')) {
            if (first < 0) first = i;
            last = i;
        }
    if (first < 0) return f;  // no digits: a literal text
    const QString body = f.mid(first, last - first + 1);
    const int dot = body.indexOf(QLatin1Char('.'));
    const QString intPart = dot < 0 ? body : body.left(dot);
    const QString fracPart = dot < 0 ? QString() : body.mid(dot + 1);
    const bool thousands = intPart.contains(QLatin1Char(','));
    const int minInt = intPart.count(QLatin1Char('0'));
    const int minFrac = fracPart.count(QLatin1Char('0'));
    const int maxFrac = minFrac + fracPart.count(QLatin1Char('#'));

    const double a = std::fabs(value);
    // Rounds to the most decimals the pattern allows, then drops zeros beyond the required ones:
    // 0.5 under #.## goes from 0.50 to .5, as no 0 asks for an integer digit.
    QString digits = QString::number(a, 'f', maxFrac);
    QString ip = digits.section(QLatin1Char('.'), 0, 0);
    QString fp = digits.section(QLatin1Char('.'), 1);
    while (fp.size() > minFrac && fp.endsWith(QLatin1Char('0'))) fp.chop(1);
    if (ip == QLatin1String("0") && minInt == 0) ip.clear();
    while (ip.size() < minInt) ip.prepend(QLatin1Char('0'));
    const QLocale loc;
    // Inserting from the right keeps the positions still to come valid: 1234567 gets separators at
    // 4 and then 1.
    if (thousands)
        for (int i = ip.size() - 3; i > 0; i -= 3) ip.insert(i, loc.groupSeparator());
    QString num = ip;
    if (!fp.isEmpty()) num += loc.decimalPoint() + fp;
    bool nonZero = false;
    for (QChar c : ip + fp) nonZero = nonZero || (c.isDigit() && c != QLatin1Char('0'));
    // No minus when rounding left only zeros, so -0.001 under 0.00 reads 0.00; a negative section
    // brings its own sign.
    const bool showMinus = value < 0 && !negSection && nonZero;
    return f.left(first) + (showMinus ? QStringLiteral("-") : QString()) + num + f.mid(last + 1);
}

QString FormatReportValue(const Variant& value, const QString& format)
{
    if (value.isEmptyOrNull()) return {};
    if (format.isEmpty()) return value.toString();
    switch (value.type()) {
    case VarType::DateTime: return FormatReportDateTime(format, value.toDateTime());
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Double:
    case VarType::Currency: return FormatReportNumber(format, value.toDouble());
    default: return value.toString();
    }
}

}  // namespace qx
