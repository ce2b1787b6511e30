#pragma once
// Edit masks in the notation the stored field definitions use: "mask;save;blank", e.g.
// "!99/99/0099;1;_" or "99 minutos;0;0".
//  - mask: 0 required digit, 9 optional digit, # optional digit or sign, L/l required/optional
//    letter, A/a required/optional letter or digit, C/c required/optional any character,
//    > upper case, < lower case, <> no case change, \ makes the next character a literal,
//    _ a literal space, / and : the date and time separators, anything else a literal;
//    ! (a directive, not a literal) puts missing optional characters first, as leading blanks.
//  - save: "0" drops the literals from the stored text, anything else keeps them (the default).
//  - blank: the character shown in empty positions, "_" by default.
// The edited text is what the edit shows: one character per mask position, blanks included.
// The stored text is what the field receives.

#include "qxui_export.h"

#include <QChar>
#include <QList>
#include <QString>
#include <optional>

namespace qx {

class QXUI_EXPORT EditMask {
public:
    EditMask() = default;
    explicit EditMask(const QString& editMask, QChar dateSeparator = u'/', QChar timeSeparator = u':');

    bool isEmpty() const { return elements_.isEmpty(); }
    bool saveLiterals() const { return saveLiterals_; }
    QChar blank() const { return blank_; }
    bool leadingBlanks() const { return leadingBlanks_; }
    int length() const { return static_cast<int>(elements_.size()); }

    // The same mask for QLineEdit::setInputMask; empty for no mask. Read the line edit's
    // displayText(), not its text(), which drops blanks and so loses positions.
    QString inputMask() const;

    // The edit's text for a stored text: every position filled, missing characters blank. A
    // stored text with its literals is matched section by section, so "1/2/2020" shows in
    // "99/99/0099" as "1_/2_/2020".
    QString editText(const QString& stored) const;
    QString emptyEditText() const { return editText(QString()); }

    // The stored text for an edited text. Empty when no position holds a character. Empty
    // positions become spaces; without literals the empty ones at the end (at the start with
    // "!") are dropped. A blank that is itself a letter or digit the position accepts (the
    // "0" of "99 minutos;0;0") is taken as typed, so "30 minutos" stores "30".
    QString storedText(const QString& edited) const;

    // Every required position holds a character and every character suits its position. An
    // edit that holds no character at all is complete: it stands for an empty value.
    bool isComplete(const QString& edited) const;

private:
    enum class Kind : char { Literal, Digit, DigitOrSign, Letter, Alphanumeric, Any };
    enum class Case : char { Keep, Upper, Lower };
    struct Element {
        Kind kind;
        bool required;
        Case letterCase;
        QChar literal;
    };

    bool accepts(const Element& e, QChar c) const;
    bool isEmptyAt(const Element& e, QChar c) const;
    QChar shown(const Element& e, QChar c) const;
    bool holdsNothing(const QString& edited) const;
    QString fit(const QString& edited) const;

    QList<Element> elements_;
    bool saveLiterals_ = true;
    QChar blank_ = u'_';
    bool leadingBlanks_ = false;
};

// The number in a text that an edit format with literal text produced, e.g. "015 minutos" or
// "1599 minutos" for "099 minutos" (format characters other than 0 # . , E+ E- and quoted text
// are literals, so there "99 minutos" follows the number). The literals before and after the
// number in the format's sections (positive;negative;zero) are taken away; text that no longer
// carries them gives the number it begins with. Empty text, or the literals alone, give no
// value; anything else raises EConvertError.
QXUI_EXPORT std::optional<double> ParseNumberIgnoringLiterals(const QString& text, const QString& format,
                                                              QChar decimalSeparator = u',',
                                                              QChar thousandSeparator = u'.');

}  // namespace qx
