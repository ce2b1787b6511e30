/*
 * Converts between doubles and text by hand, so that separators, signs and currency layout follow
 * the format settings passed along. A value first becomes a string of decimal digits with an
 * exponent; later rounding works on those digits, and the layout functions then copy digits, pad
 * zeros and insert separators. Pattern formatting splits the pattern into sections, parses the one
 * that fits the value's sign, rounds to what that section can show and replays its tokens. NaN and
 * infinity are answered before the digit conversion, which needs finite input. Overloads without
 * settings read the global ones on each call.
 */
#include "platform/core/NumberFormat.h"

#include "platform/core/Exceptions.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace qx {

namespace {

// A finite value as decimal digits: value = 0.d1d2d3… × 10^exponent, no trailing zeros;
// zero has no digits.
struct Decimal {
    bool negative = false;
    std::string digits;
    // When positive, the number of integer digits; otherwise minus the count of zeros between the
    // point and the first digit. 1234.5 is "12345" with 4, and 0.05 is "5" with -1.
    int exponent = 0;
    bool isZero() const { return digits.empty(); }
};

// Prints the magnitude in scientific form, drops the point and trims trailing zeros. 1234.5 prints
// as 1.2345…e+03, so the digits are "12345" and the exponent is 3 + 1 = 4, the 1 because Decimal
// puts its point ahead of the first digit. The value must be finite, since the slicing relies on
// that shape.
Decimal toDecimal(double value)
{
    Decimal d;
    // signbit also reports the sign of -0.0, so a zero can carry the negative flag; the layout
    // functions therefore test isZero() before they write a minus.
    d.negative = std::signbit(value);
    if (value == 0) return d;
    char buf[64];
    // 18 significant digits, the precision the system's formatting worked from.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 17);
    const std::string text(buf, res.ptr);
    const auto e = text.find('e');
    d.digits = text.substr(0, 1) + text.substr(2, e - 2);
    d.exponent = std::stoi(text.substr(e + 1)) + 1;
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// Keeps the first `keep` digits, rounding half away from zero.
void roundTo(Decimal& d, int keep)
{
    if (keep >= static_cast<int>(d.digits.size())) return;
    // The first digit lies at least two places below the last one kept, so the value is under a
    // tenth of a unit and cannot round up: 0.04 at no decimals has exponent -1 and keep -1.
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    // keep can be 0 here, and the value may still round up to one unit: 0.5 at no decimals drops
    // its only digit, then the i < 0 branch builds "1" with exponent 1.
    const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
    d.digits.resize(static_cast<size_t>(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') d.digits[static_cast<size_t>(i--)] = '0';
        // The carry ran through every kept digit. 9.99 at one decimal keeps "99", which becomes
        // "00", then "100" with exponent 2; the trim below leaves "1", that is 10.
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            d.exponent += 1;
        } else {
            d.digits[static_cast<size_t>(i)] += 1;
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    if (d.digits.empty()) d.exponent = 0;
}

// Integer digits plus decimals give the count to keep: 1234.567 at two decimals has exponent 4, so
// six digits stay and the result is 1234.57.
void roundDecimals(Decimal& d, int decimals) { roundTo(d, d.exponent + decimals); }

// The integer digits ("" below 1) and `count` decimals padded with zeros.
QString integerDigits(const Decimal& d)
{
    QString s;
    // The exponent may exceed the stored digits because trailing zeros were trimmed: 1200 is "12"
    // with exponent 4, and the last two places are filled with zeros.
    for (int i = 0; i < d.exponent; ++i)
        s += QLatin1Char(i < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(i)] : '0');
    return s;
}

QString fractionDigits(const Decimal& d, int count)
{
    QString s;
    for (int i = 0; i < count; ++i) {
        // A negative index stands for a zero between the point and the first digit: 0.05 has
        // exponent -1, so two decimals read indexes -1 and 0 and give "05".
        const int idx = d.exponent + i;
        s += QLatin1Char(idx >= 0 && idx < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(idx)] : '0');
    }
    return s;
}

QString groupThousands(const QString& digits, QChar separator)
{
    if (separator.isNull()) return digits;
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        out += digits[i];
        // A separator follows a digit when a multiple of three digits is still to come, so
        // "1234567" breaks after the 1 and the 4, and none lands at the end.
        const qsizetype remaining = n - 1 - i;
        if (remaining > 0 && remaining % 3 == 0) out += separator;
    }
    return out;
}

QString specialValue(double value)
{
    if (std::isnan(value)) return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// minDigits only pads with zeros; a longer exponent is written whole.
QString exponentText(int exponent, bool alwaysSign, int minDigits)
{
    QString s = exponent < 0 ? QStringLiteral("-") : (alwaysSign ? QStringLiteral("+") : QString());
    s += QString::number(std::abs(exponent)).rightJustified(minDigits, QLatin1Char('0'));
    return s;
}

// Takes its own copy of the value because it rounds it. precision must be at least 1, which
// decimalToText ensures by clamping and FormatFloat by passing 15. Zero gives "0" without a sign.
QString formatGeneral(Decimal d, int precision, int digits, const TFormatSettings& fs)
{
    roundTo(d, precision);
    if (d.isZero()) return QStringLiteral("0");
    QString out = d.negative ? QStringLiteral("-") : QString();
    const int n = static_cast<int>(d.digits.size());
    // Tested after rounding, since a carry can add an integer digit. 0.0001 has exponent -3 and
    // stays in plain notation; 0.00001 has -4 and becomes "1E-5".
    if (d.exponent > precision || d.exponent < -3) {
        out += QLatin1Char(d.digits[0]);
        if (n > 1) {
            out += fs.DecimalSeparator;
            out += QString::fromLatin1(d.digits.data() + 1, n - 1);
        }
        out += QLatin1Char('E');
        out += exponentText(d.exponent - 1, false, std::clamp(digits, 0, 4));
        return out;
    }
    const QString whole = integerDigits(d);
    out += whole.isEmpty() ? QStringLiteral("0") : whole;
    // Just enough decimals to reach the last significant digit: 0.0001 has one digit and exponent
    // -3, so 1 + 3 = 4 decimals. Zero or less means an integer.
    const int decimals = n - d.exponent;
    if (decimals > 0) {
        out += fs.DecimalSeparator;
        out += fractionDigits(d, decimals);
    }
    return out;
}

QString formatExponent(Decimal d, int precision, int digits, const TFormatSettings& fs)
{
    roundTo(d, precision);
    QString out = d.negative && !d.isZero() ? QStringLiteral("-") : QString();
    std::string mant = d.digits;
    // Puts back the trimmed zeros so that the mantissa has exactly precision digits. 1500 with
    // precision 3 and 4 exponent digits gives mantissa "150" and "1.50E+0003" with a point as
    // separator; zero gets a mantissa of zeros.
    mant.resize(static_cast<size_t>(precision), '0');
    out += QLatin1Char(mant[0]);
    if (precision > 1) {
        out += fs.DecimalSeparator;
        out += QString::fromLatin1(mant.data() + 1, precision - 1);
    }
    out += QLatin1Char('E');
    out += exponentText(d.isZero() ? 0 : d.exponent - 1, true, std::clamp(digits, 0, 4));
    return out;
}

// The number part of ffFixed, ffNumber and ffCurrency, without sign.
QString fixedDigits(const Decimal& rounded, int decimals, bool thousands, const TFormatSettings& fs)
{
    QString whole = integerDigits(rounded);
    if (whole.isEmpty()) whole = QStringLiteral("0");
    QString out = thousands ? groupThousands(whole, fs.ThousandSeparator) : whole;
    if (decimals > 0) {
        out += fs.DecimalSeparator;
        out += fractionDigits(rounded, decimals);
    }
    return out;
}

// Expects the number without a sign: for negative amounts NegCurrFormat alone decides where the
// minus or the parentheses go, and CurrencyFormat is not consulted.
QString placeCurrency(const QString& number, bool negative, const TFormatSettings& fs)
{
    const QString& c = fs.CurrencyString;
    if (!negative) {
        switch (fs.CurrencyFormat) {
        case 0: return c + number;
        case 1: return number + c;
        case 3: return number + QLatin1Char(' ') + c;
        default: return c + QLatin1Char(' ') + number;
        }
    }
    const QString& n = number;
    switch (fs.NegCurrFormat) {
    case 0: return QLatin1Char('(') + c + n + QLatin1Char(')');
    case 1: return QLatin1Char('-') + c + n;
    case 2: return c + QLatin1Char('-') + n;
    case 3: return c + n + QLatin1Char('-');
    case 4: return QLatin1Char('(') + n + c + QLatin1Char(')');
    case 5: return QLatin1Char('-') + n + c;
    case 6: return n + QLatin1Char('-') + c;
    case 7: return n + c + QLatin1Char('-');
    case 8: return QLatin1Char('-') + n + QLatin1Char(' ') + c;
    case 9: return QLatin1Char('-') + c + QLatin1Char(' ') + n;
    case 10: return n + QLatin1Char(' ') + c + QLatin1Char('-');
    case 11: return c + QLatin1Char(' ') + n + QLatin1Char('-');
    case 13: return n + QLatin1Char('-') + QLatin1Char(' ') + c;
    case 14: return QStringLiteral("(") + c + QLatin1Char(' ') + n + QLatin1Char(')');
    case 15: return QLatin1Char('(') + n + QLatin1Char(' ') + c + QLatin1Char(')');
    default: return c + QStringLiteral(" -") + n;  // 12, the Argentine layout
    }
}

// Common end of the float and currency paths. The fixed layouts round first, then choose the
// fallback and the sign from the rounded digits.
QString decimalToText(const Decimal& value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs)
{
    precision = std::clamp(precision, 1, 18);
    switch (format) {
    case TFloatFormat::ffGeneral: return formatGeneral(value, precision, digits, fs);
    case TFloatFormat::ffExponent: return formatExponent(value, precision, digits, fs);
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber:
    case TFloatFormat::ffCurrency: break;
    }
    digits = std::clamp(digits, 0, 18);
    Decimal d = value;
    // Precision wins over the requested decimals: 12.345 with precision 3 and two decimals keeps
    // three digits, 12.3, and is shown with a padding zero as 12.30.
    roundTo(d, std::min(precision, d.exponent + digits));
    // Uses the exponent after rounding, so a carry counts too: 999.9 with precision 3 and no
    // decimals rounds to 1000, four integer digits, and goes to the general form as "1E3".
    if (d.exponent > precision) return formatGeneral(value, precision, 0, fs);
    const QString number = fixedDigits(d, digits, format != TFloatFormat::ffFixed, fs);
    // The sign is dropped when no digit survives the rounding, so -0.001 at two decimals shows as
    // plain zero.
    const bool negative = d.negative && !d.isZero();
    if (format == TFloatFormat::ffCurrency) return placeCurrency(number, negative, fs);
    return negative ? QLatin1Char('-') + number : number;
}

QString floatToText(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs)
{
    if (!std::isfinite(value)) return specialValue(value);
    return decimalToText(toDecimal(value), format, precision, digits, fs);
}

// One section of a FormatFloat pattern, read once.
struct Section {
    enum Kind { Literal, IntDigit, FracDigit, Point, Exponent };
    struct Token {
        Kind kind;
        QString text;  // literal text, or "E+"/"E-" as written
    };
    std::vector<Token> tokens;
    int intCount = 0, fracCount = 0;
    // Least digits shown on each side of the point. The integer side counts from its first 0 to
    // the point, the fraction side up to its last 0: "#,##0.0#" gives 1 and 1, "0##" gives 3
    // integer digits.
    int minInt = 0, minFrac = 0;
    bool thousands = false;
    bool scientific = false;
    int expDigits = 0;
    bool hasPoint = false;
};

// Turns the section into tokens in writing order and gathers the counts that rounding and padding
// need before output starts. Quotes are removed here, and an unclosed one runs to the end of the
// section.
Section parseSection(QStringView s)
{
    Section sec;
    int firstIntZero = -1;
    auto literal = [&](QStringView text) {
        if (!sec.tokens.empty() && sec.tokens.back().kind == Section::Literal)
            sec.tokens.back().text += text;
        else
            sec.tokens.push_back({Section::Literal, text.toString()});
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            qsizetype end = s.indexOf(c, i + 1);
            if (end < 0) end = s.size();
            literal(s.mid(i + 1, end - i - 1));
            i = end;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            // Once the exponent has been read, further placeholders are plain text; this includes
            // exponent zeros beyond the fourth.
            if (sec.scientific) {
                literal(s.mid(i, 1));
            } else if (sec.hasPoint) {
                sec.tokens.push_back({Section::FracDigit, {}});
                ++sec.fracCount;
                if (c == QLatin1Char('0')) sec.minFrac = sec.fracCount;
            } else {
                sec.tokens.push_back({Section::IntDigit, {}});
                if (c == QLatin1Char('0') && firstIntZero < 0) firstIntZero = sec.intCount;
                ++sec.intCount;
            }
        } else if (c == QLatin1Char('.') && !sec.scientific) {
            if (!sec.hasPoint) {
                sec.hasPoint = true;
                sec.tokens.push_back({Section::Point, {}});
            }
        } else if (c == QLatin1Char(',')) {
            // Commas leave no token; one anywhere switches grouping on for the whole section.
            sec.thousands = true;
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && !sec.scientific && i + 1 < s.size() &&
                   (s[i + 1] == QLatin1Char('+') || s[i + 1] == QLatin1Char('-'))) {
            sec.scientific = true;
            sec.tokens.push_back({Section::Exponent, s.mid(i, 2).toString()});
            ++i;
            while (i + 1 < s.size() && s[i + 1] == QLatin1Char('0') && sec.expDigits < 4) {
                ++sec.expDigits;
                ++i;
            }
        } else {
            literal(s.mid(i, 1));
        }
    }
    // Needs the final intCount, so it is worked out after the loop: "#,##0" has four placeholders
    // with the first 0 at index 3, hence 4 - 3 = 1.
    sec.minInt = firstIntZero < 0 ? 0 : sec.intCount - firstIntZero;
    return sec;
}

// Splits at ";" outside quotes; at most three sections count.
std::vector<QStringView> splitSections(const QString& pattern)
{
    std::vector<QStringView> parts;
    // Null while outside quotes; otherwise the character that must close the literal, so a ";" or
    // the other kind of quote inside it is ignored.
    QChar quote;
    qsizetype start = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            parts.push_back(QStringView(pattern).mid(start, i - start));
            start = i + 1;
        }
    }
    // The remainder is added even when empty, so there is at least one section. The views point
    // into the pattern, which must outlive them.
    parts.push_back(QStringView(pattern).mid(start));
    if (parts.size() > 3) parts.resize(3);
    return parts;
}

// Rounds the magnitude as the section shows it.
Decimal roundedFor(const Section& sec, double value)
{
    // A scientific section shows a fixed number of significant digits, at least one; a plain
    // section shows a fixed number of decimals.
    Decimal d = toDecimal(value);
    if (sec.scientific)
        roundTo(d, std::max(1, sec.intCount + sec.fracCount));
    else
        roundDecimals(d, sec.fracCount);
    return d;
}

// Expects digits already rounded for this section. It fixes the integer and fraction texts first,
// then walks the tokens and hands out one digit per placeholder, with literals in between; a minus
// goes ahead of everything, literals included.
QString applySection(const Section& sec, const Decimal& d, bool minus, const TFormatSettings& fs)
{
    QString whole, frac;
    if (sec.scientific) {
        // The mantissa keeps as many integer digits as the section has placeholders.
        Decimal shifted = d;
        // Moves the point behind the section's integer placeholders. 1234.5 with "0.00E+00" is
        // rounded to "123" with exponent 4; set to 1 it reads 1.23, and the Exponent token writes
        // 4 - 1 = 3, giving "1.23E+03".
        shifted.exponent = d.isZero() ? 0 : sec.intCount;
        whole = integerDigits(shifted);
        frac = fractionDigits(shifted, sec.fracCount);
    } else {
        whole = integerDigits(d);
        frac = fractionDigits(d, sec.fracCount);
    }
    if (whole.size() < sec.minInt) whole = whole.rightJustified(sec.minInt, QLatin1Char('0'));
    while (frac.size() > sec.minFrac && frac.endsWith(QLatin1Char('0'))) frac.chop(1);

    const bool group = sec.thousands && !sec.scientific && !fs.ThousandSeparator.isNull();
    const qsizetype n = whole.size();
    // Negative when the number has more integer digits than placeholders. "00-00" with 12345 gives
    // 4 - 5 = -1: the first placeholder writes "12", the others one digit each, and the result is
    // "123-45".
    const qsizetype lead = sec.intCount - n;  // placeholders that show nothing (if positive)
    QString out;
    if (minus) out += QLatin1Char('-');
    auto emitDigit = [&](qsizetype j) {
        out += whole[j];
        const qsizetype remaining = n - 1 - j;
        if (group && remaining > 0 && remaining % 3 == 0) out += fs.ThousandSeparator;
    };
    auto emitAllInt = [&]() {
        for (qsizetype j = 0; j < n; ++j) emitDigit(j);
    };
    int intIndex = 0, fracIndex = 0;
    for (const Section::Token& t : sec.tokens) {
        switch (t.kind) {
        case Section::Literal: out += t.text; break;
        case Section::IntDigit: {
            const int k = intIndex++;
            if (lead >= 0) {
                if (k - lead >= 0) emitDigit(k - lead);
            } else if (k == 0) {
                for (qsizetype j = 0; j <= -lead; ++j) emitDigit(j);
            } else {
                emitDigit(k - lead);
            }
            break;
        }
        case Section::Point:
            // Without integer placeholders nothing else would write the integer part, so the point
            // does it: ".00" with 12.5 shows 12 ahead of the separator.
            if (sec.intCount == 0) emitAllInt();
            // The separator disappears with the last decimal: "0.##" shows 3 as "3".
            if (!frac.isEmpty()) out += fs.DecimalSeparator;
            break;
        case Section::FracDigit:
            if (fracIndex < frac.size()) out += frac[fracIndex];
            ++fracIndex;
            break;
        case Section::Exponent: {
            const int e = d.isZero() ? 0 : d.exponent - sec.intCount;
            out += t.text[0];
            out += exponentText(e, t.text[1] == QLatin1Char('+'), sec.expDigits);
            break;
        }
        }
    }
    return out;
}

// A currency amount keeps four decimals: round there once and format those digits.
QString currencyToText(double value, TFloatFormat format, int digits, const TFormatSettings& fs)
{
    if (!std::isfinite(value)) return specialValue(value);
    Decimal d = toDecimal(value);
    // decimalToText may round these digits again: 0.12346 first becomes 0.1235, and at three
    // decimals 0.124, where the double itself would give 0.123.
    roundDecimals(d, 4);
    return decimalToText(d, format, 18, digits, fs);
}

}  // namespace

QString FormatFloat(const QString& pattern, double value, const TFormatSettings& settings)
{
    if (!std::isfinite(value)) return specialValue(value);
    if (pattern.isEmpty()) return formatGeneral(toDecimal(value), 15, 0, settings);
    const std::vector<QStringView> parts = splitSections(pattern);
    auto sectionAt = [&](size_t i) -> QStringView {
        return i < parts.size() ? parts[i] : QStringView();
    };
    // -0.0 compares equal to 0 and takes the zero section as well.
    size_t index = value == 0 ? 2 : (value < 0 ? 1 : 0);
    if (index > 0 && sectionAt(index).isEmpty()) index = 0;
    Section sec = parseSection(sectionAt(index));
    if (!sec.scientific && value != 0 && std::fabs(value) >= 1e18)
        return formatGeneral(toDecimal(value), 15, 0, settings);
    Decimal d = roundedFor(sec, value);
    if (d.isZero() && value != 0) {
        // Shown as zero: the zero section, or the first one, never "-0,00".
        index = sectionAt(2).isEmpty() ? 0 : 2;
        sec = parseSection(sectionAt(index));
        d = Decimal{};
    }
    // Only the first section gets an automatic minus. A negative section of its own shows the
    // magnitude with whatever sign it spells out: "0;(0)" turns -5 into "(5)".
    return applySection(sec, d, value < 0 && index == 0 && !d.isZero(), settings);
}

QString FormatFloat(const QString& pattern, double value)
{
    return FormatFloat(pattern, value, *GlobalFormatSettings());
}

QString FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& settings)
{
    return floatToText(value, format, precision, digits, settings);
}

QString FloatToStrF(double value, TFloatFormat format, int precision, int digits)
{
    return floatToText(value, format, precision, digits, *GlobalFormatSettings());
}

QString FloatToStr(double value, const TFormatSettings& settings)
{
    return floatToText(value, TFloatFormat::ffGeneral, 15, 0, settings);
}

QString FloatToStr(double value) { return FloatToStr(value, *GlobalFormatSettings()); }

QString CurrToStrF(double value, TFloatFormat format, int digits, const TFormatSettings& settings)
{
    return currencyToText(value, format, digits, settings);
}

QString CurrToStrF(double value, TFloatFormat format, int digits)
{
    return CurrToStrF(value, format, digits, *GlobalFormatSettings());
}

QString CurrToStr(double value, const TFormatSettings& settings)
{
    return CurrToStrF(value, TFloatFormat::ffGeneral, 0, settings);
}

QString CurrToStr(double value) { return CurrToStr(value, *GlobalFormatSettings()); }

// Rewrites the text into the plain form from_chars reads, checking the grammar on the way. out is
// written only on success. Either "." or "," is a decimal separator whatever the settings say, so
// "1.234" reads as 1.234, and a second separator makes the text fail.
bool TryStrToFloat(const QString& text, double& out, const TFormatSettings& settings)
{
    const QString t = text.trimmed();
    std::string ascii;
    ascii.reserve(static_cast<size_t>(t.size()));
    qsizetype i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        // A leading plus is accepted but not copied, because from_chars rejects it.
        if (t[i] == QLatin1Char('-')) ascii += '-';
        ++i;
    }
    int mantissaDigits = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            ascii += static_cast<char>(c.unicode());
            ++mantissaDigits;
        } else if (!point && (c == QLatin1Char('.') || c == QLatin1Char(',') || c == settings.DecimalSeparator)) {
            ascii += '.';
            point = true;
        } else {
            break;
        }
    }
    // Refuses a lone sign or separator; ".5" and "5." pass with one digit.
    if (mantissaDigits == 0) return false;
    if (i < t.size() && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ascii += 'e';
        ++i;
        if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            ascii += static_cast<char>(t[i++].unicode());
        int expDigits = 0;
        for (; i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9'); ++i, ++expDigits)
            ascii += static_cast<char>(t[i].unicode());
        if (expDigits == 0) return false;
    }
    // Anything left over, such as an inner blank or a unit, rejects the whole text.
    if (i != t.size()) return false;
    double v = 0;
    const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    // from_chars reports values outside the range of a double through ec, so "1E999" fails instead
    // of giving infinity.
    if (res.ec != std::errc() || res.ptr != ascii.data() + ascii.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool TryStrToFloat(const QString& text, double& out) { return TryStrToFloat(text, out, *GlobalFormatSettings()); }

double StrToFloat(const QString& text, const TFormatSettings& settings)
{
    double v = 0;
    if (!TryStrToFloat(text, v, settings))
        throw EConvertError(QStringLiteral("'%1' no es un valor numérico válido").arg(text));
    return v;
}

double StrToFloat(const QString& text) { return StrToFloat(text, *GlobalFormatSettings()); }

// Parses with the global settings; invalid text yields the fallback and raises nothing.
double StrToFloatDef(const QString& text, double fallback)
{
    double v = 0;
    return TryStrToFloat(text, v) ? v : fallback;
}

}  // namespace qx
