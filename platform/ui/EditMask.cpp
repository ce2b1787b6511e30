/*
 * Compiles an edit mask into a list of elements, one for each displayed position, so that an index
 * into the list is also an index into a fitted edited text. Loading goes through editText, which
 * spreads stored characters over the input positions; saving goes through storedText, which
 * collects them again, with isComplete as the separate check. With an empty mask, texts pass
 * unchanged. The number parser at the end works apart from the class: it splits a display format
 * into sections and takes their literals off the typed text.
 */
#include "platform/ui/EditMask.h"

#include "platform/core/Exceptions.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace qx {

EditMask::EditMask(const QString& editMask, QChar dateSeparator, QChar timeSeparator)
{
    // The fields: the mask runs to the first ';' that no '\' escapes.
    qsizetype end = 0;
    while (end < editMask.size() && editMask[end] != u';') end += editMask[end] == u'\\' ? 2 : 1;
    // A mask ending in a lone '\' makes the last step of two overshoot the end.
    end = std::min(end, editMask.size());
    const QString mask = editMask.left(end);
    const QStringList fields = editMask.mid(end + 1).split(u';');
    // Absent or empty fields leave the member defaults standing. "99 minutos;0;0" gives
    // saveLiterals_ false and blank_ '0'.
    if (end < editMask.size()) {
        if (!fields.value(0).isEmpty()) saveLiterals_ = fields[0][0] != u'0';
        if (fields.size() > 1 && !fields[1].isEmpty()) blank_ = fields[1][0];
    }

    // Both lambdas read this by reference, so a case directive affects the elements added after
    // it: ">L<l" gives an upper-case position, then a lower-case one.
    Case letterCase = Case::Keep;
    auto input = [&](Kind kind, bool required) { elements_.append({kind, required, letterCase, QChar()}); };
    auto literal = [&](QChar c) { elements_.append({Kind::Literal, false, letterCase, c}); };
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        switch (c.unicode()) {
        case u'\\':
            if (i + 1 < mask.size()) literal(mask[++i]);
            break;
        case u'!': leadingBlanks_ = true; break;
        case u'>': letterCase = Case::Upper; break;
        case u'<':
            if (i + 1 < mask.size() && mask[i + 1] == u'>') {
                letterCase = Case::Keep;
                ++i;
            } else {
                letterCase = Case::Lower;
            }
            break;
        case u'0': input(Kind::Digit, true); break;
        case u'9': input(Kind::Digit, false); break;
        case u'#': input(Kind::DigitOrSign, false); break;
        case u'L': input(Kind::Letter, true); break;
        case u'l': input(Kind::Letter, false); break;
        case u'A': input(Kind::Alphanumeric, true); break;
        case u'a': input(Kind::Alphanumeric, false); break;
        case u'C': input(Kind::Any, true); break;
        case u'c': input(Kind::Any, false); break;
        case u'_': literal(u' '); break;
        case u'/': literal(dateSeparator); break;
        case u':': literal(timeSeparator); break;
        default: literal(c); break;
        }
    }
}

// "!99/99/0099;1;_" becomes "00/00/9900;_". The '!' directive is not passed on; it acts only in
// editText and storedText.
QString EditMask::inputMask() const
{
    if (isEmpty()) return {};
    static const QString qtSpecial = QStringLiteral("AaNnXx90Dd#HhBb><![]{}\\");
    QString out;
    Case current = Case::Keep;
    for (const Element& e : elements_) {
        if (e.kind == Kind::Literal) {
            // Literals that Qt would read as mask codes need the escape: the 'n' of "minutos"
            // would otherwise become an optional alphanumeric position.
            if (qtSpecial.contains(e.literal)) out += u'\\';
            out += e.literal;
            continue;
        }
        // Qt's case codes stay in force until the next one, so one is written only when the case
        // changes; '!' ends the conversion.
        if (e.letterCase != current) {
            out += e.letterCase == Case::Upper ? u'>' : e.letterCase == Case::Lower ? u'<' : u'!';
            current = e.letterCase;
        }
        // Qt's digit codes are the other way round: 9 required, 0 optional.
        switch (e.kind) {
        case Kind::Digit: out += e.required ? u'9' : u'0'; break;
        case Kind::DigitOrSign: out += u'#'; break;
        case Kind::Letter: out += e.required ? u'A' : u'a'; break;
        case Kind::Alphanumeric: out += e.required ? u'N' : u'n'; break;
        case Kind::Any: out += e.required ? u'X' : u'x'; break;
        case Kind::Literal: break;
        }
    }
    out += u';';
    out += blank_;
    return out;
}

bool EditMask::accepts(const Element& e, QChar c) const
{
    // Only ASCII digits count as digits, while isLetter() takes letters of any script, accented
    // ones included.
    const bool digit = c >= u'0' && c <= u'9';
    switch (e.kind) {
    case Kind::Digit: return digit;
    case Kind::DigitOrSign: return digit || c == u'+' || c == u'-';
    case Kind::Letter: return c.isLetter();
    case Kind::Alphanumeric: return digit || c.isLetter();
    case Kind::Any: return c.unicode() >= 0x20;
    case Kind::Literal: return c == e.literal;
    }
    return false;
}

// Decides whether one position is unfilled, which depends on its kind: a space counts as empty
// except under Any, where it is a real character unless it is also the blank.
bool EditMask::isEmptyAt(const Element& e, QChar c) const
{
    if (c.isNull()) return true;
    // A blank such as "0" cannot be told from a typed zero, and dropping it would lose digits.
    if (c == blank_) return !(blank_.isLetterOrNumber() && accepts(e, blank_));
    if (c == u' ') return e.kind != Kind::Any;
    return false;
}

QChar EditMask::shown(const Element& e, QChar c) const
{
    if (e.letterCase == Case::Upper) return c.toUpper();
    if (e.letterCase == Case::Lower) return c.toLower();
    return c;
}

// Looks at the text as a whole, so here a blank counts as empty even where isEmptyAt takes it as
// typed: with blank '0', an untouched "00 minutos" holds nothing, while "05 minutos" does. The
// text must already have the mask's length, because it is indexed by element; callers pass it
// through fit first.
bool EditMask::holdsNothing(const QString& edited) const
{
    for (qsizetype i = 0; i < elements_.size(); ++i) {
        if (elements_[i].kind == Kind::Literal) continue;
        const QChar c = edited[i];
        if (!c.isNull() && c != blank_ && c != u' ') return false;
    }
    return true;
}

// The edited text cut or padded to the mask's length.
QString EditMask::fit(const QString& edited) const
{
    QString s = edited.left(length());
    for (qsizetype i = s.size(); i < elements_.size(); ++i)
        s += elements_[i].kind == Kind::Literal ? elements_[i].literal : blank_;
    return s;
}

QString EditMask::editText(const QString& stored) const
{
    if (isEmpty()) return stored;
    QList<QChar> chars(elements_.size());  // input positions only; null for empty

    QList<qsizetype> inputs;
    for (qsizetype i = 0; i < elements_.size(); ++i)
        if (elements_[i].kind != Kind::Literal) inputs.append(i);

    // Places a run of characters in positions, aligned to the side the mask fills from. Where
    // the blank is a digit the positions take ("0"), a short value is padded in front, as a
    // number is: "5" shows as "05", never as "50".
    auto place = [&](const QString& text, qsizetype first, qsizetype count) {
        const QString t = text.left(count);
        bool padFront = leadingBlanks_;
        // Front padding needs every position of the run to take the blank as a real character.
        // With "99 minutos;0;0" and "5", count is 2 and the offset 1, which leaves the first
        // position null, to be shown as '0'.
        if (!padFront && t.size() < count) {
            padFront = true;
            for (qsizetype k = 0; k < count && padFront; ++k)
                padFront = !isEmptyAt(elements_[inputs[first + k]], blank_);
        }
        const qsizetype offset = padFront ? count - t.size() : 0;
        for (qsizetype k = 0; k < t.size(); ++k) chars[inputs[first + offset + k]] = t[k];
    };

    bool aligned = false;
    // A text of the mask's length with each literal in its place is copied by position. This is
    // the form storedText writes when literals are kept, and its spaces mark empty positions, so
    // splitting it into sections could shift characters.
    if (saveLiterals_ && stored.size() == elements_.size()) {
        aligned = true;
        for (qsizetype i = 0; i < elements_.size() && aligned; ++i)
            if (elements_[i].kind == Kind::Literal && stored[i] != elements_[i].literal) aligned = false;
        if (aligned)
            for (qsizetype i : inputs) chars[i] = stored[i];
    }
    // With no literals stored there is nothing to split on, so the whole text is one run over all
    // input positions.
    if (!aligned && !saveLiterals_) {
        place(stored, 0, inputs.size());
    } else if (!aligned) {
        // Sections of input positions, each followed by its literal text.
        QString lead;
        qsizetype i = 0;
        while (i < elements_.size() && elements_[i].kind == Kind::Literal) lead += elements_[i++].literal;
        // The leading literals are skipped only if the stored text really starts with them.
        qsizetype j = stored.startsWith(lead) ? lead.size() : 0;
        qsizetype firstInput = 0;
        while (i < elements_.size()) {
            qsizetype count = 0;
            while (i < elements_.size() && elements_[i].kind != Kind::Literal) ++count, ++i;
            QString after;
            while (i < elements_.size() && elements_[i].kind == Kind::Literal) after += elements_[i++].literal;
            // "1/2/2020" in "99/99/0099": the first '/' is found at 1, giving "1" and j = 2; the
            // next at 3, giving "2" and j = 4; the last section has no literal after it and takes
            // "2020". If a separator is missing, the section takes all the rest, cut to its size
            // by place, and later sections stay empty.
            qsizetype stop = after.isEmpty() ? -1 : stored.indexOf(after, j);
            const QString segment = stop < 0 ? stored.mid(j) : stored.mid(j, stop - j);
            j = stop < 0 ? stored.size() : stop + after.size();
            place(segment, firstInput, count);
            firstInput += count;
        }
    }

    QString out;
    out.reserve(elements_.size());
    for (qsizetype i = 0; i < elements_.size(); ++i) {
        const Element& e = elements_[i];
        if (e.kind == Kind::Literal) {
            out += e.literal;
            continue;
        }
        const QChar c = chars[i];
        // Characters are not checked against their position here; an unsuitable one is shown as it
        // is and makes isComplete answer false.
        out += (c.isNull() || (c == u' ' && e.kind != Kind::Any)) ? blank_ : shown(e, c);
    }
    return out;
}

QString EditMask::storedText(const QString& edited) const
{
    if (isEmpty()) return edited;
    const QString s = fit(edited);
    if (holdsNothing(s)) return {};
    if (saveLiterals_) {
        QString out;
        for (qsizetype i = 0; i < elements_.size(); ++i) {
            const Element& e = elements_[i];
            // Empty positions are written as spaces, not dropped, so the text keeps the mask's
            // length and editText can read it back by position.
            out += e.kind == Kind::Literal ? e.literal : isEmptyAt(e, s[i]) ? QChar(u' ') : shown(e, s[i]);
        }
        return out;
    }
    QString chars;
    // Kept beside the characters because a space in the text is ambiguous: it may stand for an
    // empty position or be a space typed in an Any position, which must survive the trimming
    // below.
    QList<bool> empty;
    for (qsizetype i = 0; i < elements_.size(); ++i) {
        const Element& e = elements_[i];
        if (e.kind == Kind::Literal) continue;
        const bool none = isEmptyAt(e, s[i]);
        chars += none ? QChar(u' ') : shown(e, s[i]);
        empty.append(none);
    }
    // Only one end is trimmed; inner gaps stay as spaces to hold later characters in place. With
    // "99/99/0099;0;_", "1_/2_/2020" stores "1 2 2020" and "12/__/____" stores "12".
    qsizetype from = 0, to = chars.size();
    if (leadingBlanks_)
        while (from < to && empty[from]) ++from;
    else
        while (to > from && empty[to - 1]) --to;
    return chars.mid(from, to - from);
}

bool EditMask::isComplete(const QString& edited) const
{
    if (isEmpty()) return true;
    const QString s = fit(edited);
    if (holdsNothing(s)) return true;
    for (qsizetype i = 0; i < elements_.size(); ++i) {
        const Element& e = elements_[i];
        if (e.kind == Kind::Literal) continue;
        // Emptiness is tested first, since an optional position may be empty although accepts
        // would refuse its blank. In "99/99/0099", "1_/2_/2020" is complete, but "1_/2_/____" is
        // not, because the two '0' positions are empty.
        if (isEmptyAt(e, s[i])) {
            if (e.required) return false;
        } else if (!accepts(e, s[i])) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

namespace {

struct FormatSection {
    QString prefix, suffix;  // literal text before the first and after the last placeholder
    QString literals;        // every literal of the section, in order
    bool hasPlaceholder = false;
};

// Cuts a number format into its sections and finds the literal text around each one's
// placeholders. Even an empty format gives one section, so callers may use the first without a
// check.
QList<FormatSection> SplitFormat(const QString& format)
{
    QList<FormatSection> sections(1);
    QString pending;  // literals since the last placeholder
    auto addLiteral = [&](QChar c) {
        pending += c;
        sections.last().literals += c;
    };
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        FormatSection& s = sections.last();
        if (c == u'"' || c == u'\'') {
            const qsizetype close = format.indexOf(c, i + 1);
            // An unclosed quote runs to the end of the format.
            const qsizetype stop = close < 0 ? format.size() : close;
            for (qsizetype k = i + 1; k < stop; ++k) addLiteral(format[k]);
            i = stop;
        } else if (c == u';') {
            (s.hasPlaceholder ? s.suffix : s.prefix) = pending;
            pending.clear();
            if (sections.size() == 3) break;
            sections.append(FormatSection{});
        } else if (c == u'0' || c == u'#' || c == u'.' || c == u',' ||
                   ((c == u'E' || c == u'e') && i + 1 < format.size() &&
                    (format[i + 1] == u'+' || format[i + 1] == u'-'))) {
            // Only text before the first placeholder becomes the prefix. Clearing pending at each
            // placeholder means that literals between two of them end up in neither prefix nor
            // suffix, only in literals.
            if (!s.hasPlaceholder) s.prefix = pending;
            s.hasPlaceholder = true;
            pending.clear();
            // Skips the exponent's sign, which would otherwise be taken as a literal.
            if (c == u'E' || c == u'e') ++i;
        } else {
            addLiteral(c);
        }
    }
    FormatSection& last = sections.last();
    (last.hasPlaceholder ? last.suffix : last.prefix) = pending;
    return sections;
}

std::optional<double> ToNumber(QString text, QChar dec, QChar thou)
{
    text = text.trimmed();
    // Grouping must go before the decimal separator is replaced: "1.234,5" becomes "1234,5", then
    // "1234.5". In the other order the new point would be removed too. When both separators are
    // the same character, it counts as the decimal one.
    if (thou != dec) text.remove(thou);
    text.replace(dec, u'.');
    // The pattern keeps out words such as "inf" and "nan", which the conversion could accept.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!number.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

std::optional<double> ParseNumberIgnoringLiterals(const QString& text, const QString& format, QChar decimalSeparator,
                                                  QChar thousandSeparator)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    const QList<FormatSection> sections = SplitFormat(format);

    // The first section whose literals fit and whose remainder is a number wins; a failed match
    // moves on to the next one.
    for (qsizetype k = 0; k < sections.size(); ++k) {
        const FormatSection& s = sections[k];
        if (!s.hasPlaceholder) {
            // A zero section may be pure text, in which case typing that text means 0.
            if (k == 2 && t == s.prefix.trimmed()) return 0.0;
            continue;
        }
        QString c = t;
        const QString prefix = s.prefix.trimmed(), suffix = s.suffix.trimmed();
        if (!prefix.isEmpty()) {
            if (!c.startsWith(prefix)) continue;
            c.remove(0, prefix.size());
        }
        if (!suffix.isEmpty()) {
            if (!c.endsWith(suffix)) continue;
            c.chop(suffix.size());
        }
        if (c.trimmed().isEmpty()) return std::nullopt;  // the literals alone
        if (std::optional<double> v = ToNumber(c, decimalSeparator, thousandSeparator)) {
            // With "0;(0)", "(5)" fails the first section, loses its parentheses in the second and
            // returns -5. A typed minus sign is kept, not reversed.
            if (k == 1 && *v > 0) return -*v;  // the negative section shows the magnitude
            return v;
        }
    }

    // The user changed the literal text: take the number the text begins with.
    const FormatSection& first = sections.first();
    QString c = t;
    if (!first.prefix.trimmed().isEmpty() && c.startsWith(first.prefix.trimmed()))
        c = c.mid(first.prefix.trimmed().size()).trimmed();
    const QString d = QRegularExpression::escape(decimalSeparator);
    const QString g = QRegularExpression::escape(thousandSeparator);
    // For "015 minutos" under "099 minutos" the suffix is "99 minutos", which the text lacks, so
    // the loop finds nothing and this takes "015", giving 15.
    const QRegularExpression lead(QStringLiteral("^[+-]?[\\d%1]*(%2\\d*)?([eE][+-]?\\d+)?").arg(g, d));
    const QString head = lead.match(c).captured(0);
    // Every part of the pattern is optional, so it can match nothing or a bare sign; a digit is
    // required before converting.
    if (head.contains(QRegularExpression(QStringLiteral("\\d"))))
        if (std::optional<double> v = ToNumber(head, decimalSeparator, thousandSeparator)) return v;
    // What remains is a piece of the format's own literals, such as "minutos" after the number was
    // deleted, or nothing at all: no value, not an error.
    if (first.literals.contains(c)) return std::nullopt;
    throw EConvertError(QStringLiteral("\"%1\" no es un número válido").arg(text));
}

}  // namespace qx
