/*
 * Checks edit masks with tables of cases: the translation into Qt's input mask, the text shown for
 * a stored value, the text stored for an edited one, and whether an edit is complete. The last
 * test joins these in a real QLineEdit, feeding it the translated mask and reading its display
 * text back through storedText. ParseNumberIgnoringLiterals has its own table, for numbers whose
 * format carries literal text.
 */
#include "platform/ui/EditMask.h"
#include "platform/ui/tests/TestSupport.h"

#include "platform/core/Exceptions.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace qx;

// The digit codes trade places between the notations: an optional digit is 9 in the mask and 0 for
// Qt, a required one 0 and 9. So 99/99/0099 becomes 00/00/9900.
TEST(EditMask, FieldsAndQtMask)
{
    struct Case {
        // Up to three parts split by semicolons: the mask, whether literals are stored (0 for no),
        // and the blank character. Without the last two, literals are stored and the blank is an
        // underscore.
        const char* mask;
        const char* qt;
        bool save;
        char16_t blank;
        // True for the masks that start with an exclamation mark.
        bool leading;
    } cases[] = {
        {"99/99/0099", "00/00/9900;_", true, u'_', false},
        {"99/99/0099 99:99", "00/00/9900 00:00;_", true, u'_', false},
        {"99/99/9999 99:99", "00/00/0000 00:00;_", true, u'_', false},
        {"!99/99/0099;1;_", "00/00/9900;_", true, u'_', true},
        {"!90:00;1;_", "09:99;_", true, u'_', true},
        // Literal letters that are codes in Qt's notation are escaped there.
        {"99 minutos;0;0", "00 mi\\nutos;0", false, u'0', false},
        {"999 dí\\as;0;0", "000 \\dí\\as;0", false, u'0', false},
        {"9999 dí\\as;0;0", "0000 \\dí\\as;0", false, u'0', false},
        {"99", "00;_", true, u'_', false},
        {">LL<ll<>cC", ">AA<aa!xX;_", true, u'_', false},
        {"#Aa_\\0;0; ", "#Nn \\0; ", false, u' ', false},
    };
    for (const Case& c : cases) {
        // The masks are decoded as UTF-8 because some hold accented letters.
        const EditMask m(QString::fromUtf8(c.mask));
        EXPECT_EQ(m.inputMask(), QString::fromUtf8(c.qt)) << c.mask;
        EXPECT_EQ(m.saveLiterals(), c.save) << c.mask;
        EXPECT_EQ(m.blank(), QChar(c.blank)) << c.mask;
        EXPECT_EQ(m.leadingBlanks(), c.leading) << c.mask;
    }
    EXPECT_TRUE(EditMask(QString()).isEmpty());
    EXPECT_EQ(EditMask(QString()).inputMask(), QString());
    // Separators follow the regional settings.
    EXPECT_EQ(EditMask("99/99 99:99", u'-', u'.').editText("01-02 10.30"), "01-02 10.30");
}

// What the edit shows, what the field receives and whether the edit may be left.
TEST(EditMask, EditedTextToStoredText)
{
    // With literals stored, positions are kept and blanks turn into spaces: 1_/2_/2020 gives "1 /2
    // /2020". With literals left out, "15 minutos" gives 15. An edit with nothing but blanks
    // stores an empty string, and so does "00 minutos", where 0 is the blank.
    struct Case {
        const char* mask;
        const char* edited;
        const char* stored;
        // Only required positions have to be filled: 01/02/__20 fails, as the first two year
        // digits are required, while 21/12/____ passes under a mask whose year is all optional. A
        // wholly cleared edit is complete even so.
        bool complete;
    } cases[] = {
        {"99/99/0099", "01/02/2020", "01/02/2020", true},
        {"99/99/0099", "1_/2_/2020", "1 /2 /2020", true},
        {"99/99/0099", "01/02/__20", "01/02/  20", false},  // required year digits missing
        {"99/99/0099", "__/__/____", "", true},              // cleared: an empty value
        {"99/99/0099", "ab/02/2020", "ab/02/2020", false},
        {"99/99/0099 99:99", "21/12/2026 09:05", "21/12/2026 09:05", true},
        {"99/99/9999 99:99", "21/12/____ __:__", "21/12/       :  ", true},
        {"!99/99/0099;1;_", "_1/_2/2020", " 1/ 2/2020", true},
        {"!90:00;1;_", "_9:30", " 9:30", true},
        {"!90:00;1;_", "__:30", "  :30", false},
        {"!90:00;1;_", "__:__", "", true},
        {"99 minutos;0;0", "15 minutos", "15", true},
        {"99 minutos;0;0", "30 minutos", "30", true},  // the blank "0" is a typed zero
        {"99 minutos;0;0", "00 minutos", "", true},
        {"999 dí\\as;0;0", "010 días", "010", true},
        {"9999 dí\\as;0;0", "0365 días", "0365", true},
        {"99", "15", "15", true},
        {"99", "1_", "1 ", true},  // literals kept (the default): positions kept too
        {"99", "_5", " 5", true},
        {"99", "__", "", true},
        {"!999;0;_", "__7", "7", true},
        {">LL", "ab", "AB", true},
        {"LL", "a1", "a1", false},
        {"cc;0;_", " x", " x", true},  // a space typed where anything goes is kept
    };
    for (const Case& c : cases) {
        const EditMask m(QString::fromUtf8(c.mask));
        const QString edited = QString::fromUtf8(c.edited);
        EXPECT_EQ(m.storedText(edited), QString::fromUtf8(c.stored)) << c.mask << " / " << c.edited;
        EXPECT_EQ(m.isComplete(edited), c.complete) << c.mask << " / " << c.edited;
    }
}

TEST(EditMask, StoredTextToEditedText)
{
    // A part shorter than its field is padded after its text, or before it when the mask has
    // leading blanks: 1/2/2020 shows as 1_/2_/2020 or _1/_2/2020. Text too long for the mask is
    // cut, so 1234 under 99 shows 12.
    struct Case {
        const char* mask;
        const char* stored;
        const char* edited;
    } cases[] = {
        {"99/99/0099", "", "__/__/____"},
        {"99/99/0099", "01/02/2020", "01/02/2020"},
        {"99/99/0099", "1/2/2020", "1_/2_/2020"},
        {"!99/99/0099;1;_", "1/2/2020", "_1/_2/2020"},
        {"99/99/0099 99:99", "21/12/2026 9:05", "21/12/2026 9_:05"},
        {"99/99/0099 99:99", "21/12/2026", "21/12/2026 __:__"},
        {"!90:00;1;_", "9:30", "_9:30"},
        {"!90:00;1;_", "09:30", "09:30"},
        {"99 minutos;0;0", "15", "15 minutos"},
        {"99 minutos;0;0", "5", "05 minutos"},  // padded as a number, not read as 50
        {"99 minutos;0;0", "", "00 minutos"},
        {"999 dí\\as;0;0", "010", "010 días"},
        {"999 dí\\as;0;0", "10", "010 días"},
        {"9999 dí\\as;0;0", "0365", "0365 días"},
        {"99", "7", "7_"},
        {"99", "1234", "12"},
        {"!999;0;_", "7", "__7"},
        {">LL<ll", "abCD", "ABcd"},
    };
    for (const Case& c : cases) {
        const EditMask m(QString::fromUtf8(c.mask));
        const QString edited = m.editText(QString::fromUtf8(c.stored));
        EXPECT_EQ(edited, QString::fromUtf8(c.edited)) << c.mask << " / " << c.stored;
        // Short, long and empty values must all fill the mask exactly.
        EXPECT_EQ(edited.size(), m.length()) << c.mask;
    }
    // Showing a stored value and storing it again keeps its value.
    const EditMask minutes("99 minutos;0;0");
    // Compared as integers, because 5 is shown as "05 minutos" and a leading zero does not change
    // the value.
    for (const char* v : {"5", "10", "30", "99"})
        EXPECT_EQ(minutes.storedText(minutes.editText(v)).toInt(), QString(v).toInt()) << v;
}

TEST(EditMask, NumberWithLiteralEditFormat)
{
    // The literal tail is removed before the number is read: "1599 minutos" loses "99 minutos" and
    // leaves 15, while "99 minutos" leaves nothing and gives no value. The formats with sections
    // cover a negative in parentheses and a zero written as a word.
    struct Case {
        const char* text;
        const char* format;
        std::optional<double> value;
    } cases[] = {
        // "9" is a literal in a number format: the number comes first, then "99 minutos".
        {"1599 minutos", "099 minutos", 15},
        {"015 minutos", "099 minutos", 15},
        {"15 minutos", "099 minutos", 15},  // the literal text edited by the user
        {"15", "099 minutos", 15},
        {"  ", "099 minutos", std::nullopt},
        {"99 minutos", "099 minutos", std::nullopt},  // the digits deleted: null
        {"minutos", "099 minutos", std::nullopt},
        {"45 minutos", "##0 minutos", 45},
        {"-5 minutos", "##0 minutos", -5},
        {"1.234,50", "#,##0.00", 1234.5},
        {"(1.234)", "#,##0;(#,##0)", -1234},
        {"Cero", "0;-0;Cero", 0},
        {"$ 12,50", "\"$ \"0.00", 12.5},
        {"7", "", 7},
    };
    for (const Case& c : cases) {
        const std::optional<double> v = ParseNumberIgnoringLiterals(c.text, c.format);
        // Presence is compared first and the values only when both exist, so a mismatch is
        // reported without dereferencing an empty optional.
        EXPECT_EQ(v.has_value(), c.value.has_value()) << c.text << " / " << c.format;
        if (v && c.value) {
            EXPECT_DOUBLE_EQ(*v, *c.value) << c.text << " / " << c.format;
        }
    }
    // The separators are passed explicitly here; the table above relies on the defaults, a comma
    // for decimals and a point for thousands.
    EXPECT_DOUBLE_EQ(*ParseNumberIgnoringLiterals("1,234.5 km", "#,##0.0 km", u'.', u','), 1234.5);
    // Text that is not a number, or one beyond the range of a double, must throw; an empty result
    // is kept for a missing value.
    EXPECT_THROW(ParseNumberIgnoringLiterals("quince", "099 minutos"), EConvertError);
    EXPECT_THROW(ParseNumberIgnoringLiterals("1e999", "0"), EConvertError);
}

// The translated mask drives a real line edit: it shows our edit text, and what the user types
// stores as the field expects.
TEST(EditMask, DrivesALineEdit)
{
    EnsureApp();
    struct Case {
        const char* mask;
        const char* stored;   // shown first
        const char* typed;    // then typed over an emptied edit
        const char* result;   // stored text of what was typed
    } cases[] = {
        {"99/99/0099", "1/2/2020", "21122026", "21/12/2026"},
        {"99/99/0099 99:99", "21/12/2026 09:05", "211220260905", "21/12/2026 09:05"},
        {"!99/99/0099;1;_", "01/02/2020", "01022020", "01/02/2020"},
        {"!90:00;1;_", "9:30", "0930", "09:30"},
        {"99 minutos;0;0", "15", "45", "45"},
        {"999 dí\\as;0;0", "10", "365", "365"},
        {"9999 dí\\as;0;0", "0365", "1000", "1000"},
        {"99", "15", "7", "7 "},
        {">LL-00", "ab-12", "xy34", "XY-34"},
    };
    for (const Case& c : cases) {
        const EditMask m(QString::fromUtf8(c.mask));
        QLineEdit edit;
        // The mask goes in before the text, because QLineEdit fits the text to the mask it has at
        // that moment.
        edit.setInputMask(m.inputMask());
        const QString shown = m.editText(QString::fromUtf8(c.stored));
        edit.setText(shown);
        // displayText() is used since text() leaves out the blanks of a masked edit, and with them
        // the positions.
        EXPECT_EQ(edit.displayText(), shown) << c.mask;
        edit.clear();
        EXPECT_EQ(edit.displayText(), m.emptyEditText()) << c.mask;
        // Typing has to begin at the first position, as the mask still shows its literals and
        // blanks after clear().
        edit.setCursorPosition(0);
        // Only the characters for the open positions are typed; the edit steps over the literals,
        // so 21122026 becomes 21/12/2026.
        QTest::keyClicks(&edit, c.typed);
        // A position left untyped is stored as a space when literals are kept: a single 7 under 99
        // gives "7 ".
        EXPECT_EQ(m.storedText(edit.displayText()), QString::fromUtf8(c.result)) << c.mask << " " << c.typed;
        EXPECT_TRUE(m.isComplete(edit.displayText())) << c.mask << " " << c.typed;
    }
}
