/*
 * Checks the conversion between QTextDocument and RTF bytes, in both directions and as plain text.
 * The formatting tests build a document or take a hand-written blob, convert it, and compare
 * either the bytes or the summary that Describe makes of the result. Two tables feed
 * RtfToPlainText with well-formed and broken input, and the broken input also goes through
 * RtfToDocument, which must give the same text. The last test covers RTF bytes stored inside a
 * QString. Tests that build documents call EnsureApp first, because fonts need the application
 * object.
 */
#include "platform/ui/Rtf.h"
#include "platform/ui/tests/TestSupport.h"

#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>

#include <gtest/gtest.h>

using namespace qx;

namespace {

// Copies the bytes as they stand up to the terminating nul, with no conversion, so a literal
// reaches the reader exactly as written.
QByteArray Latin1(const char* s) { return QByteArray(s); }

// One line per paragraph: alignment, indents, then each run with its formats.
QString Describe(const QTextDocument& doc)
{
    // Two documents compare equal when these strings do, so a property left out here goes
    // unchecked. A first paragraph might read "L:[Tahoma 8]Normal [Tahoma 8 b]negrita ".
    QString out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat bf = b.blockFormat();
        const Qt::Alignment a = bf.alignment() & Qt::AlignHorizontal_Mask;
        // The alignments are separate bits, so each is tested with a mask. A paragraph with no
        // alignment set falls through to "L".
        out += a & Qt::AlignJustify ? "J" : a & Qt::AlignHCenter ? "C" : a & Qt::AlignRight ? "R" : "L";
        // Paragraphs with neither margin nor indent get no brackets. A hanging indent shows as
        // "(48,-24)".
        if (bf.leftMargin() || bf.textIndent())
            out += QStringLiteral("(%1,%2)").arg(bf.leftMargin()).arg(bf.textIndent());
        out += ':';
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            out += u'[';
            // A run without an explicit family gives an empty list, and value(0) then yields an
            // empty string instead of reading out of range.
            const QStringList families = f.fontFamilies().toStringList();
            out += families.value(0) + u' ' + QString::number(f.fontPointSize());
            if (f.fontWeight() >= QFont::DemiBold) out += " b";
            if (f.fontItalic()) out += " i";
            if (f.fontUnderline()) out += " u";
            if (f.fontStrikeOut()) out += " s";
            // Asks whether the property is set, not what colour it has, so explicit black text
            // differs from text that never had a colour.
            if (f.hasProperty(QTextFormat::ForegroundBrush)) out += " fg" + f.foreground().color().name();
            if (f.hasProperty(QTextFormat::BackgroundBrush)) out += " bg" + f.background().color().name();
            out += u']' + it.fragment().text();
        }
        out += u'\n';
    }
    return out;
}

// Sets family and size only. Weight, colours and the rest stay unset, so Describe prints nothing
// for them until a test adds them.
QTextCharFormat Format(const QString& family, qreal size)
{
    QTextCharFormat f;
    f.setFontFamilies({family});
    f.setFontPointSize(size);
    return f;
}

}  // namespace

TEST(Rtf, RoundTripKeepsTextAndFormats)
{
    EnsureApp();
    QTextDocument doc;
    QTextCursor c(&doc);
    const QTextCharFormat plain = Format("Tahoma", 8);
    QTextCharFormat f = plain;

    c.insertText("Normal ", plain);
    f.setFontWeight(QFont::Bold);
    c.insertText("negrita ", f);
    // Each variation starts again from plain. Without the reset, bold would carry over into the
    // italic and underlined runs.
    f = plain;
    f.setFontItalic(true);
    c.insertText("itálica ", f);
    f = plain;
    f.setFontUnderline(true);
    c.insertText("subrayado", f);

    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    f = Format("Arial", 14);
    f.setForeground(QColor(255, 0, 0));
    c.insertBlock(centred, f);
    c.insertText("Título rojo", f);
    // RTF counts font sizes in half points, so 12.5 is written as the whole number 25 and survives
    // the trip.
    f = Format("Arial", 12.5);
    f.setBackground(QColor(255, 255, 0));
    f.setFontStrikeOut(true);
    c.insertText(" resaltado", f);

    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    c.insertBlock(right, plain);
    // Each kind of character takes another path: ñ, € and ‰ have a single byte in code page 1252,
    // Ω and the emoji do not, and braces and backslashes are RTF syntax that must be escaped.
    c.insertText(QString::fromUtf8("Niño, camión, € 10, ‰, Ω, 😀, {llaves} y \\barra\\"), plain);

    QTextBlockFormat justified;
    justified.setAlignment(Qt::AlignJustify);
    justified.setLeftMargin(48);
    justified.setTextIndent(-24);
    c.insertBlock(justified, plain);
    // A line separator breaks the line inside the paragraph, so it must come back without adding a
    // block.
    c.insertText(QString("a\tb") + QChar(QChar::LineSeparator) + "c" + QChar(0x00A0) + "d", plain);

    c.insertBlock(QTextBlockFormat(), Format("Tahoma", 20));  // an empty paragraph keeps its size
    c.insertBlock(QTextBlockFormat(), plain);
    c.insertText("fin", plain);

    const QByteArray rtf = DocumentToRtf(doc);
    ASSERT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("Ni\\'f1o")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("\\'80 10")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("\\u937?")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("\\u-10179?\\u-8704?")) << rtf.constData();  // 😀 as two signed halves
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass
    // the comparison.
    for (char c : rtf) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "RTF is 7-bit text";

    QTextDocument back;
    RtfToDocument(rtf, back);
    EXPECT_EQ(Describe(back), Describe(doc)) << rtf.constData();
    EXPECT_EQ(back.blockCount(), doc.blockCount());
    // Describe prints no size for a paragraph without runs, so the empty one, block 4 counting
    // from 0, is checked through its block's character format.
    EXPECT_EQ(back.findBlock(doc.findBlockByNumber(4).position()).charFormat().fontPointSize(), 20);
    // Writing what was read gives the same bytes.
    EXPECT_EQ(DocumentToRtf(back), rtf);
}

TEST(Rtf, WritesTheControlsDialectMinimally)
{
    EnsureApp();
    QTextDocument doc;
    // The text itself carries no font, so \f0 and \fs16 below can only come from this default: 8
    // points are 16 half points. With no colours used, no colour table is expected.
    doc.setDefaultFont(QFont("Tahoma", 8));
    doc.setPlainText("Hola");
    EXPECT_EQ(DocumentToRtf(doc), QByteArray("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Tahoma;}}\r\n"
                                             "\\viewkind4\\uc1\\pard\\f0\\fs16 Hola\\par\r\n}\r\n"));

    QTextDocument empty;
    empty.setDefaultFont(QFont("Tahoma", 8));
    QTextDocument back;
    RtfToDocument(DocumentToRtf(empty), back);
    // A QTextDocument never has fewer than one block, so one is the right count for an empty text.
    // A final \par must not open a second.
    EXPECT_EQ(back.blockCount(), 1);
    EXPECT_EQ(back.toPlainText(), "");
}

// What the user formats in an editor through its own calls is what the RTF says.
TEST(Rtf, WritesWhatAnEditorHolds)
{
    EnsureApp();
    QTextEdit edit;
    // The widget's font becomes the document's default font. "base " is typed without a format of
    // its own and must still be written as Tahoma 8.
    edit.setFont(QFont("Tahoma", 8));
    edit.insertPlainText("base ");
    edit.setCurrentFont(QFont("Arial", 12));
    edit.setFontWeight(QFont::Bold);
    edit.insertPlainText("grande");
    QTextCharFormat family;
    family.setFontFamilies({QStringLiteral("Courier New")});
    // Merging replaces the family alone. The size stays 12, which is why the expected text has \f2
    // but no second \fs before " verde".
    edit.mergeCurrentCharFormat(family);
    edit.setFontWeight(QFont::Normal);
    edit.setTextColor(QColor(0, 128, 0));
    edit.insertPlainText(" verde");
    edit.setAlignment(Qt::AlignRight);

    const QByteArray rtf = DocumentToRtf(*edit.document());
    // Fonts are numbered in the order the text first uses them, starting with the default one.
    EXPECT_TRUE(rtf.contains("{\\fonttbl{\\f0\\fnil\\fcharset0 Tahoma;}{\\f1\\fnil\\fcharset0 Arial;}"
                             "{\\f2\\fnil\\fcharset0 Courier New;}}"))
        << rtf.constData();
    // The empty entry before the first ";" is colour 0, the automatic one, so green becomes \cf1.
    EXPECT_TRUE(rtf.contains("{\\colortbl ;\\red0\\green128\\blue0;}")) << rtf.constData();
    // Only what changes between runs is written. Of the two spaces after \cf1, the first ends the
    // control word and the second belongs to " verde".
    EXPECT_TRUE(rtf.contains("\\pard\\qr\\f0\\fs16 base \\b\\f1\\fs24 grande\\b0\\f2\\cf1  verde\\par"))
        << rtf.constData();
}

// A note as the Windows control saves it, with a list item, a link, a picture and an object.
TEST(Rtf, ReadsWhatTheWindowsControlWrites)
{
    EnsureApp();
    // The bullet in \pntext, the \pn group, the field's instruction, the picture data and the
    // object data must all vanish, while the field's \fldrslt and the object's \result stay as
    // text.
    const QByteArray rtf = Latin1(
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang11274{\\fonttbl{\\f0\\fswiss\\fcharset0 Tahoma;}"
        "{\\f1\\froman\\fprq2\\fcharset0 Times New Roman;}{\\f2\\fnil\\fcharset2 Symbol;}}\r\n"
        "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"
        "{\\*\\generator Msftedit 5.41.21.2510;}\\viewkind4\\uc1\\pard\\f0\\fs16 Paciente con dolor en pieza 36.\\par\r\n"
        "\\b Diagn\\'f3stico:\\b0  caries profunda\\par\r\n"
        "\\pard\\qc\\cf1\\fs20 Urgente\\cf0\\fs16\\par\r\n"
        "\\pard\\i\\f1 Indicaci\\'f3n: ibuprofeno 400 mg c/8 h\\i0\\f0\\par\r\n"
        "{\\pntext\\f2\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf2\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720 "
        "\\ul Pr\\'f3ximo turno\\ulnone : martes\\par\r\n"
        "\\pard Ver {\\field{\\*\\fldinst{HYPERLINK \"http://ejemplo/\"}}{\\fldrslt{\\ul\\cf2 ficha}}}\\f0\\fs16 "
        "{\\pict\\wmetafile8\\picw100\\pich100\\picwgoal60\\pichgoal60 0100090000035000000000}"
        "{\\object\\objemb{\\*\\objclass Paint.Picture}{\\*\\objdata 01050000}{\\result imagen}}"
        ", 38\\'b0C, \\u8364? 500, \\u-3913?\\par\r\n"
        "}\r\n");
    ASSERT_TRUE(IsRtf(rtf));

    EXPECT_EQ(RtfToPlainText(rtf),
              QString::fromUtf8("Paciente con dolor en pieza 36.\n"
                                "Diagnóstico: caries profunda\n"
                                "Urgente\n"
                                "Indicación: ibuprofeno 400 mg c/8 h\n"
                                "Próximo turno: martes\n"
                                "Ver ficha") +
                  QString::fromUtf8("imagen, 38°C, € 500, ") + QChar(0xF0B7));

    QTextDocument doc;
    RtfToDocument(rtf, doc);
    // Six \par marks give six blocks, as the last one closes its paragraph without starting
    // another.
    ASSERT_EQ(doc.blockCount(), 6);
    const QString d = Describe(doc);
    const QStringList lines = d.split(u'\n');
    EXPECT_EQ(lines[0], "L:[Tahoma 8]Paciente con dolor en pieza 36.");
    EXPECT_EQ(lines[1], QString::fromUtf8("L:[Tahoma 8 b]Diagnóstico:[Tahoma 8] caries profunda"));
    // \fs20 is 10 points. The \cf0 that follows must leave later runs with no colour at all, not
    // an explicit black, or the next line would show "fg".
    EXPECT_EQ(lines[2], "C:[Tahoma 10 fg#ff0000]Urgente");
    EXPECT_EQ(lines[3], QString::fromUtf8("L:[Times New Roman 8 i]Indicación: ibuprofeno 400 mg c/8 h"));
    // Indents are in twips, 1440 to the inch, and at 96 pixels per inch 15 twips make a pixel: 720
    // / 15 = 48 and -360 / 15 = -24.
    EXPECT_EQ(lines[4], QString::fromUtf8("L(48,-24):[Tahoma 8 u]Próximo turno[Tahoma 8]: martes"));
    EXPECT_TRUE(lines[5].contains("[Tahoma 8 u fg#0000ff]ficha")) << lines[5].toStdString();
}

TEST(Rtf, PlainTextExtraction)
{
    struct Case {
        QByteArray data;
        // Expected text is UTF-8. Some literals are split, as in "\xc3\xb1" "c", because a hex
        // escape takes in every hex digit that follows it.
        const char* text;
    } cases[] = {
        {"{\\rtf1 a\\par b\\par}", "a\nb"},
        {"{\\rtf1 a\\par\\par b}", "a\n\nb"},
        {"{\\rtf1 a\\line b}", "a\nb"},
        {"{\\rtf1 a\\tab b}", "a\tb"},
        {"{\\rtf1 \\{a\\}\\\\b}", "{a}\\b"},
        {"{\\rtf1 x\\~y\\_z\\-w}", "x\xc2\xa0y\xe2\x80\x91z\xc2\xadw"},
        {"{\\rtf1 \\u241\\'f1o}", "\xc3\xb1o"},           // \u with its one-byte stand-in
        {"{\\rtf1\\uc2 \\u241\\'6e\\'79x}", "\xc3\xb1x"},  // \uc2: two stand-ins
        {"{\\rtf1\\uc0 \\u241 x}", "\xc3\xb1x"},
        {"{\\rtf1 {\\uc2 \\u241 ab}c}", "\xc3\xb1" "c"},
        {"{\\rtf1 \\u241?{b}}", "\xc3\xb1" "b"},  // a group ends the stand-ins
        {"{\\rtf1 \\u-4064?}", "\xef\x80\xa0"},   // U+F020
        {"{\\rtf1 \\'80 \\'e1\\'C9}", "\xe2\x82\xac \xc3\xa1\xc3\x89"},
        {"{\\rtf1 {\\*\\unknown oculto {anidado}}visible}", "visible"},
        {"{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1\\green2\\blue3;}{\\stylesheet{\\s0 Normal;}}"
         "{\\info{\\author Juan}}x}",
         "x"},
        {"{\\rtf1 {\\pict\\bin3 }{}}ok}", "ok"},  // raw bytes of \bin may hold braces
        {"{\\rtf1 {\\field{\\fldinst HYPERLINK x}{\\fldrslt enlace}}}", "enlace"},
        {"{\\rtf1 a}despu\xe9s", "a"},
        {QByteArray("{\\rtf1 a\\par}\r\n") + QByteArray(2, '\0'), "a"},  // padding of packed bytes
        {"  {\\rtf1 a}", "a"},
        {"Hola mundo", "Hola mundo"},
        {"Ni\xf1o\r\nsano", "Ni\xc3\xb1o\nsano"},  // single-byte plain text
        {"Ni\xc3\xb1o", "Ni\xc3\xb1o"},            // UTF-8 plain text
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(RtfToPlainText(c.data), QString::fromUtf8(c.text)) << c.data.constData();
}

// Whatever a blob holds, reading stops cleanly.
TEST(Rtf, MalformedInputReadsWithoutFailing)
{
    EnsureApp();
    struct Case {
        const char* name;
        // The nul case passes its length, 11, since a plain literal would be cut at the nul.
        QByteArray data;
        const char* text;
    } cases[] = {
        {"missing close", "{\\rtf1 abc", "abc"},
        {"extra closes", "{\\rtf1 a}}}}b", "a"},
        {"unbalanced open", "{\\rtf1 {{{a}", "a"},
        {"truncated control word", "{\\rtf1 x\\b", "x"},
        {"truncated after backslash", "{\\rtf1 x\\", "x"},
        {"truncated size", "{\\rtf1 x\\fs", "x"},
        {"one hex digit", "{\\rtf1 a\\'4", "a"},
        {"hex escape without digits", "{\\rtf1 a\\'zz", "azz"},
        {"one hex digit then text", "{\\rtf1 a\\'e}", "a"},
        {"huge size", "{\\rtf1 \\fs999999999999999999999 big}", "big"},
        {"negative size", "{\\rtf1 \\fs-40 neg}", "neg"},
        {"huge unicode", "{\\rtf1 \\u-99999999999?x}", "x"},
        {"truncated unicode", "{\\rtf1 \\u", ""},
        {"huge skip count", "{\\rtf1 \\uc99999 \\u241 abcdefghijklmnopqrstuvwxyz}", "\xc3\xb1qrstuvwxyz"},
        {"huge binary run", "{\\rtf1 x\\bin999999999 y}", "x"},
        {"colour index out of table", "{\\rtf1{\\colortbl;}\\cf99\\highlight77 c}", "c"},
        {"font index out of table", "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f42 f}", "f"},
        {"long control word", "{\\rtf1 \\" + QByteArray(100000, 'a') + " z}", "z"},
        {"only the magic", "{\\rtf", ""},
        {"nul bytes", QByteArray("{\\rtf1 a\0b}", 11), "ab"},
        {"deep nesting", "{\\rtf1 " + QByteArray(10000, '{') + "x" + QByteArray(10000, '}') + "y}", "xy"},
        {"deep unbalanced", "{\\rtf1 " + QByteArray(200000, '{') + "x", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RtfToPlainText(c.data), QString::fromUtf8(c.text)) << c.name;
        QTextDocument doc;
        RtfToDocument(c.data, doc);
        EXPECT_EQ(doc.toPlainText(), QString::fromUtf8(c.text)) << c.name;
        // Goes through every run because an absurd \fs must be held down before it reaches the
        // layout, not just leave the text intact.
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                EXPECT_LE(it.fragment().charFormat().fontPointSize(), 1638) << c.name;
    }
}

TEST(Rtf, BytesPackedTwoToACharacter)
{
    struct Case {
        QByteArray bytes;
        // Two bytes share a character, the first in the low half: "ab" gives 0x6261. An even
        // length, zero included, needs a closing 0 character, while an odd one already ends in a
        // zero high byte, as 0x0063 does for the "c" of "abc".
        QList<int> packed;
    } cases[] = {
        {"", {0}},
        {"a", {u'a'}},
        {"ab", {u'a' | (u'b' << 8), 0}},
        {"abc", {u'a' | (u'b' << 8), u'c'}},
        {"\xf1\x80", {0x80F1, 0}},
    };
    for (const Case& c : cases) {
        const QString s = PackBytesInString(c.bytes);
        // Must be an ASSERT, since the loop below indexes both sequences by the string's size.
        ASSERT_EQ(s.size(), c.packed.size()) << c.bytes.constData();
        for (qsizetype i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].unicode(), c.packed[i]) << c.bytes.constData();
        EXPECT_EQ(UnpackBytesFromString(s), c.bytes);
    }

    // A custom header kept in a setting reads back as the same rich text.
    EnsureApp();
    QTextDocument doc;
    // The newline makes two paragraphs, so the trip also covers \par, and the accents cover the
    // escaped bytes.
    doc.setPlainText(QString::fromUtf8("Clínica Dental Sonrisa\nTeléfono 4444-5555"));
    const QByteArray rtf = DocumentToRtf(doc);
    const QByteArray back = UnpackBytesFromString(PackBytesInString(rtf));
    EXPECT_EQ(back, rtf);
    EXPECT_EQ(RtfToPlainText(back), doc.toPlainText());
}
