/*
 * Reads RTF into a QTextDocument or plain text, and writes a QTextDocument back as RTF. For
 * reading, Parser walks the bytes once, keeps a stack of group states and hands runs of uniformly
 * formatted text and paragraph marks to a Sink, which builds either the document or a string. The
 * document sink looks fonts and colours up in the parser's own tables, so it must be given them
 * before the parser runs. For writing, Writer produces the body first and collects fonts and
 * colours on the way, then puts the tables in front. Input without an RTF signature is decoded as
 * plain text, and two separate helpers pack bytes into a QString and unpack them.
 */
#include "platform/ui/Rtf.h"

#include "platform/core/TextCodecs.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qx {

namespace {

QChar DecodeCp1252(unsigned char byte) { return Windows1252ToChar(byte); }

// The byte for a character, or -1 when code page 1252 has none.
int EncodeCp1252(char16_t c) { return CharToWindows1252(c); }

QString DecodePlain(const QByteArray& data)
{
    // Text we wrote ourselves is UTF-8; anything that is not valid UTF-8 came from the
    // single-byte world.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(data);
    // A single invalid sequence makes the whole input be decoded again byte by byte, so a text
    // never mixes the two encodings.
    if (utf8.hasError()) {
        text.clear();
        text.reserve(data.size());
        for (char c : data) text += DecodeCp1252(static_cast<unsigned char>(c));
    }
    // Pairs go first; replacing lone carriage returns before them would turn each CR LF into two
    // line ends.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// ---------------------------------------------------------------------------------------------
// Reader

enum class Dest { Text, FontTable, ColorTable, Object, Skip };

struct CharState {
    int font = -1;  // -1: the default font (\deff)
    // Sizes are in half points, so 24 is 12 pt. A \plain, or an \fs without a number, comes back
    // to this value.
    int halfPoints = 24;
    bool bold = false, italic = false, underline = false, strike = false;
    int fg = 0, bg = 0;  // colour table indexes; 0 is "auto" in what the control writes
};

// Lengths are in twips, 1440 to the inch, and may be negative, as for a hanging first line.
struct ParaState {
    Qt::Alignment align = Qt::AlignLeft;
    int leftTwips = 0, rightTwips = 0, firstTwips = 0;
};

// Everything that ends with a closing brace. A new group starts as a copy of the outer one and is
// thrown away when it closes, which is how formatting set inside braces stops there.
struct GroupState {
    Dest dest = Dest::Text;
    CharState chr;
    ParaState para;
    int uc = 1;
    // True from \fN until the ';' or brace that ends the name. It is not inherited, so a group
    // nested in an entry does not store the font when it closes.
    bool fontEntryOpen = false;
};

// Fonts are keyed by the number the file gives them, colours by their position in the table. Both
// fill up while parsing goes on.
struct Tables {
    int defaultFont = 0;
    QHash<int, QString> fonts;
    QList<QColor> colors;  // an invalid colour stands for "auto"
};

// Receives the parsed content in document order. A paragraph's text comes before its mark, so
// alignment and indents are known only after the text has been delivered; finish() comes once,
// last.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void text(const QString& text, const CharState& chr) = 0;
    virtual void paragraph(const ParaState& para, const CharState& chr) = 0;
    // The end: para and chr are those of the mark that ends the last paragraph.
    virtual void finish(const ParaState& para, const CharState& chr) = 0;
};

enum class Word {
    Unknown, Bin, U, FontTable, ColorTable, Object, Result, SkippedDestination, Red, Green, Blue, Deff, Uc,
    Par, Line, Tab, EmDash, EnDash, Bullet, LQuote, RQuote, LDblQuote, RDblQuote, Space,
    Plain, B, I, Ul, UlNone, Strike, F, Fs, Cf, Highlight,
    Pard, Ql, Qc, Qr, Qj, Li, Ri, Fi,
};

// The table is built on the first call. Its keys are views of string literals, which live as long
// as the program; a key made from a temporary string would dangle. The match is case-sensitive.
Word LookUp(std::string_view name)
{
    static const std::unordered_map<std::string_view, Word> table = [] {
        std::unordered_map<std::string_view, Word> t = {
            {"bin", Word::Bin}, {"u", Word::U}, {"fonttbl", Word::FontTable}, {"colortbl", Word::ColorTable},
            {"object", Word::Object}, {"result", Word::Result}, {"red", Word::Red}, {"green", Word::Green},
            {"blue", Word::Blue}, {"deff", Word::Deff}, {"uc", Word::Uc},
            {"par", Word::Par}, {"sect", Word::Par}, {"page", Word::Par}, {"row", Word::Par},
            {"line", Word::Line}, {"tab", Word::Tab}, {"cell", Word::Tab}, {"emdash", Word::EmDash},
            {"endash", Word::EnDash}, {"bullet", Word::Bullet}, {"lquote", Word::LQuote},
            {"rquote", Word::RQuote}, {"ldblquote", Word::LDblQuote}, {"rdblquote", Word::RDblQuote},
            {"emspace", Word::Space}, {"enspace", Word::Space}, {"qmspace", Word::Space},
            {"plain", Word::Plain}, {"b", Word::B}, {"i", Word::I},
            {"ul", Word::Ul}, {"uld", Word::Ul}, {"uldb", Word::Ul}, {"uldash", Word::Ul}, {"ulth", Word::Ul},
            {"ulw", Word::Ul}, {"ulwave", Word::Ul}, {"ulnone", Word::UlNone},
            {"strike", Word::Strike}, {"striked", Word::Strike}, {"f", Word::F}, {"fs", Word::Fs},
            {"cf", Word::Cf}, {"highlight", Word::Highlight}, {"cb", Word::Highlight}, {"chcbpat", Word::Highlight},
            {"pard", Word::Pard}, {"ql", Word::Ql}, {"qc", Word::Qc}, {"qr", Word::Qr}, {"qj", Word::Qj},
            {"li", Word::Li}, {"ri", Word::Ri}, {"fi", Word::Fi},
        };
        // Destinations whose content is never shown.
        for (const char* d : {"info", "stylesheet", "header", "headerl", "headerr", "headerf", "footer",
                              "footerl", "footerr", "footerf", "pict", "fldinst", "footnote", "annotation",
                              "pntext", "pntxta", "pntxtb", "listtable", "listoverridetable", "revtbl",
                              "rsidtbl", "filetbl", "xmlnstbl", "themedata", "colorschememapping", "datastore",
                              "latentstyles", "generator", "nonshppict", "shppict", "shp", "objdata", "author",
                              "operator", "title", "subject", "comment", "keywords", "doccomm", "company",
                              "userprops", "docvar", "txe", "atnid", "atnauthor", "bkmkstart", "bkmkend", "falt"})
            t.emplace(d, Word::SkippedDestination);
        return t;
    }();
    const auto it = table.find(name);
    return it == table.end() ? Word::Unknown : it->second;
}

// Groups deeper than this still balance but share the state of the deepest kept one, so a
// hostile nesting cannot make the state stack grow without end.
constexpr int kMaxKeptDepth = 4096;
// In points, so sizes are held to 3276 half points both when reading and when writing.
constexpr int kMaxPointSize = 1638;

// Keeps references to the data and the sink, so both must outlive it. The state is not reset
// between runs: use one parser for one document.
class Parser {
public:
    Parser(const QByteArray& data, Sink& sink) : data_(data), sink_(sink) {}

    // The reference stays valid while run() is still filling the tables, which lets a sink resolve
    // fonts and colours in the middle of the parse.
    const Tables& tables() const { return tables_; }

    void run()
    {
        stack_.reserve(64);
        const qsizetype n = data_.size();
        pos_ = 0;
        // Skip to the opening brace of the document.
        while (pos_ < n && data_[pos_] != '{') ++pos_;
        while (pos_ < n) {
            const char c = data_[pos_];
            if (c == '{') {
                ++pos_;
                openGroup();
            } else if (c == '}') {
                ++pos_;
                skipCount_ = 0;
                // Whatever follows the outermost closing brace is ignored.
                if (!closeGroup()) break;
            } else if (c == '\\') {
                ++pos_;
                controlSequence();
            } else {
                ++pos_;
                // Raw line ends only lay out the file. They are passed over before any skip
                // counting, so they do not use up a fallback character.
                if (c == '\r' || c == '\n' || c == '\0') continue;
                if (c == '\t') {
                    special(QStringLiteral("\t"));
                    continue;
                }
                character(DecodeCp1252(static_cast<unsigned char>(c)));
            }
        }
        // Input cut off before its closing brace may still have text in the buffer.
        flush();
        // A mark still held back here is the one that ends the last paragraph. For "a\par b\par"
        // the sink gets text a, paragraph, text b, finish, and no empty paragraph is added after
        // b.
        if (pendingPar_) sink_.finish(pendingParState_, pendingParChar_);
        else sink_.finish(state().para, state().chr);
    }

private:
    // Falls back to root_ before the first group and after the last one. The reference points into
    // the vector, so it must not be kept across openGroup() or closeGroup().
    GroupState& state() { return stack_.empty() ? root_ : stack_.back(); }

    void openGroup()
    {
        // Buffered text belongs to the outer group and has to leave with that group's formatting.
        flush();
        skipCount_ = 0;
        // With 4096 groups open, the next brace only raises overflow_, and its formatting lands in
        // the 4096th group. closeGroup() counts these down before it pops anything.
        if (static_cast<int>(stack_.size()) >= kMaxKeptDepth) {
            ++overflow_;
            return;
        }
        GroupState next = state();
        next.fontEntryOpen = false;
        stack_.push_back(next);
    }

    // False when the outermost group closed: the document ends there.
    bool closeGroup()
    {
        // Must come before the pop, since flush() takes the formatting from the current group.
        flush();
        if (overflow_ > 0) {
            --overflow_;
            return true;
        }
        if (stack_.empty()) return false;
        const GroupState closing = stack_.back();
        stack_.pop_back();
        // Covers an entry closed by its brace without a ';', as in {\f0 Arial}.
        if (closing.dest == Dest::FontTable && closing.fontEntryOpen) endFontEntry();
        return !stack_.empty();
    }

    // Entered just behind the backslash. For "\li-720 x" the word is li, the value -720, the one
    // space is swallowed and x is left as text.
    void controlSequence()
    {
        const qsizetype n = data_.size();
        if (pos_ >= n) return;
        const char c = data_[pos_];
        if (!isLetter(c)) {
            ++pos_;
            controlSymbol(c);
            return;
        }
        const qsizetype start = pos_;
        while (pos_ < n && isLetter(data_[pos_]) && pos_ - start < 32) ++pos_;
        const std::string_view word(data_.constData() + start, static_cast<size_t>(pos_ - start));
        while (pos_ < n && isLetter(data_[pos_])) ++pos_;  // an absurdly long word is cut
        bool hasParam = false;
        bool negative = false;
        std::int64_t param = 0;
        // The minus is a sign only when a digit follows; otherwise it stays in the input and is
        // read as text.
        if (pos_ < n && data_[pos_] == '-' && pos_ + 1 < n && isDigit(data_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        while (pos_ < n && isDigit(data_[pos_])) {
            hasParam = true;
            // Further digits are still consumed but no longer added, so the value stays below
            // 10^12 and cannot overflow before the clamp.
            if (param < 100000000000LL) param = param * 10 + (data_[pos_] - '0');
            ++pos_;
        }
        // One space belongs to the control word as its delimiter; a second one is text.
        if (pos_ < n && data_[pos_] == ' ') ++pos_;
        if (negative) param = -param;
        param = std::clamp<std::int64_t>(param, INT32_MIN, INT32_MAX);
        controlWord(word, hasParam, static_cast<int>(param));
    }

    void controlSymbol(char c)
    {
        switch (c) {
        case '\'': {
            int value = 0;
            int digits = 0;
            // Takes at most two hex digits: \'e9 gives 14 * 16 + 9 = 233, which is é. Without a
            // digit nothing is produced.
            while (digits < 2 && pos_ < data_.size() && hexValue(data_[pos_]) >= 0) {
                value = value * 16 + hexValue(data_[pos_]);
                ++pos_;
                ++digits;
            }
            if (digits > 0) character(DecodeCp1252(static_cast<unsigned char>(value)));
            return;
        }
        case '*':
            // An ignorable destination: we know none worth reading.
            if (consumeSkip()) return;
            flush();
            // Holds for the rest of this group and is copied into the groups inside it; the
            // closing brace brings the outer destination back.
            state().dest = Dest::Skip;
            return;
        // Non-breaking space, soft hyphen and non-breaking hyphen, the same three that
        // Writer::escape() writes as symbols.
        case '~': special(QString(QChar(0x00A0))); return;
        case '-': special(QString(QChar(0x00AD))); return;
        case '_': special(QString(QChar(0x2011))); return;
        case '\\':
        case '{':
        case '}': character(QChar::fromLatin1(c)); return;
        case '\r':
        case '\n': paragraph(); return;  // an escaped line end is a paragraph mark
        case '\t': special(QStringLiteral("\t")); return;
        // An unknown symbol gives no text but still counts as one fallback character.
        default: consumeSkip(); return;
        }
    }

    void controlWord(std::string_view name, bool hasParam, int p)
    {
        const Word w = LookUp(name);
        GroupState& s = state();
        // A switch word is on without a number or with a nonzero one: \b and \b1 turn bold on, \b0
        // turns it off.
        const bool on = !hasParam || p != 0;

        // Comes before the skip check: were the word dropped as a fallback, its raw bytes would be
        // parsed as RTF.
        if (w == Word::Bin) {
            // Raw bytes follow; they may hold braces, so they are stepped over unread.
            if (hasParam && p > 0) pos_ = std::min<qsizetype>(data_.size(), pos_ + p);
            return;
        }
        if (w == Word::U) {
            // Negative values are the signed form of code units above 0x7FFF.
            if (hasParam) character(QChar(static_cast<char16_t>(p & 0xFFFF)), false);
            skipCount_ = std::max(0, s.uc);
            return;
        }
        // Any other control word counts as one fallback character and has no effect while a skip
        // is running.
        if (consumeSkip()) return;

        // Inside the font table \f starts an entry instead of changing the font. An entry left
        // open by a missing ';' is stored first.
        if (s.dest == Dest::FontTable && w == Word::F) {
            if (s.fontEntryOpen) endFontEntry();
            s.fontEntryOpen = true;
            fontNumber_ = p;
            fontName_.clear();
            return;
        }
        // Used for the colour parts. A word without a number has p = 0.
        const int v = std::clamp(p, 0, 255);
        CharState& c = s.chr;
        ParaState& para = s.para;
        switch (w) {
        // Destinations.
        case Word::FontTable: return setDest(Dest::FontTable);
        case Word::ColorTable:
            setDest(Dest::ColorTable);
            // A later colour table replaces the earlier one instead of adding to it.
            tables_.colors.clear();
            pendingColor_ = Rgb{};
            return;
        case Word::Object: return setDest(Dest::Object);
        case Word::Result:
            // An object's content stays hidden until \result, which shows its own group only. It
            // is set directly because setDest() refuses to leave Object for anything but Skip.
            if (s.dest == Dest::Object) s.dest = Dest::Text;
            return;
        case Word::SkippedDestination: return setDest(Dest::Skip);
        case Word::Red: pendingColor_.r = v, pendingColor_.set = true; return;
        case Word::Green: pendingColor_.g = v, pendingColor_.set = true; return;
        case Word::Blue: pendingColor_.b = v, pendingColor_.set = true; return;
        case Word::Deff: tables_.defaultFont = p; return;
        case Word::Uc: s.uc = std::clamp(p, 0, 16); return;
        default: break;
        }
        // Text and formatting words mean nothing inside the two tables, so they end here.
        if (s.dest == Dest::FontTable || s.dest == Dest::ColorTable) return;

        switch (w) {
        // Characters and breaks.
        case Word::Par: return paragraph();
        // A line break stays inside its paragraph, hence the separator character and not a
        // paragraph mark.
        case Word::Line: return special(QString(QChar(QChar::LineSeparator)));
        case Word::Tab: return special(QStringLiteral("\t"));
        case Word::EmDash: return special(QString(QChar(0x2014)));
        case Word::EnDash: return special(QString(QChar(0x2013)));
        case Word::Bullet: return special(QString(QChar(0x2022)));
        case Word::LQuote: return special(QString(QChar(0x2018)));
        case Word::RQuote: return special(QString(QChar(0x2019)));
        case Word::LDblQuote: return special(QString(QChar(0x201C)));
        case Word::RDblQuote: return special(QString(QChar(0x201D)));
        case Word::Space: return special(QStringLiteral(" "));

        // Character formatting.
        case Word::Plain: return changeChar([&] { c = CharState{}; });
        case Word::B: return changeChar([&] { c.bold = on; });
        case Word::I: return changeChar([&] { c.italic = on; });
        case Word::Ul: return changeChar([&] { c.underline = on; });
        case Word::UlNone: return changeChar([&] { c.underline = false; });
        case Word::Strike: return changeChar([&] { c.strike = on; });
        case Word::F: return changeChar([&] { c.font = p; });
        case Word::Fs: return changeChar([&] { c.halfPoints = hasParam ? std::clamp(p, 2, 2 * kMaxPointSize) : 24; });
        // A negative index is taken as 0. One beyond the table is kept and dealt with when the
        // format is built.
        case Word::Cf: return changeChar([&] { c.fg = std::max(0, p); });
        case Word::Highlight: return changeChar([&] { c.bg = std::max(0, p); });

        // Paragraph formatting; it belongs to the paragraph that the next \par ends.
        case Word::Pard: para = ParaState{}; return;
        case Word::Ql: para.align = Qt::AlignLeft; return;
        case Word::Qc: para.align = Qt::AlignHCenter; return;
        case Word::Qr: para.align = Qt::AlignRight; return;
        case Word::Qj: para.align = Qt::AlignJustify; return;
        // The limit of 31680 twips is 22 inches either way.
        case Word::Li: para.leftTwips = std::clamp(p, -31680, 31680); return;
        case Word::Ri: para.rightTwips = std::clamp(p, -31680, 31680); return;
        case Word::Fi: para.firstTwips = std::clamp(p, -31680, 31680); return;
        default: return;  // a word we do not need
        }
    }

    void setDest(Dest d)
    {
        flush();
        GroupState& s = state();
        // Nothing inside a skipped group comes back to life.
        if (s.dest == Dest::Skip) return;
        // Words inside an object cannot make it a font or colour table; it can only be hidden for
        // good.
        if (s.dest == Dest::Object && d != Dest::Skip) return;
        s.dest = d;
    }

    // Text already buffered must go out with the old formatting. In "a\b b" the a is sent as
    // normal text before bold is set.
    template <class F> void changeChar(F change)
    {
        flush();
        change();
    }

    // Characters that stand for a \uN already given are dropped, up to the group's \uc count.
    bool consumeSkip()
    {
        if (skipCount_ <= 0) return false;
        --skipCount_;
        return true;
    }

    void character(QChar ch, bool skippable = true)
    {
        if (skippable && consumeSkip()) return;
        // Control characters are not text, apart from the tab.
        if (ch.unicode() < 0x20) {
            if (ch == u'\t') special(QStringLiteral("\t"));
            return;
        }
        GroupState& s = state();
        switch (s.dest) {
        case Dest::Text:
            // Content after a held-back mark proves that it separates two paragraphs, so it has to
            // reach the sink before this character does.
            if (pendingPar_) emitPendingParagraph();
            buffer_ += ch;
            break;
        case Dest::FontTable:
            if (ch == u';') {
                endFontEntry();
                // Keeps the closing brace from storing the same entry again.
                s.fontEntryOpen = false;
            } else {
                fontName_ += ch;
            }
            break;
        case Dest::ColorTable:
            // Only the ';' counts here. In "{\colortbl ;\red255\green0\blue0;}" the first one
            // appends an invalid colour as entry 0, the second red as entry 1.
            if (ch == u';') {
                tables_.colors.append(pendingColor_.set ? QColor(pendingColor_.r, pendingColor_.g, pendingColor_.b)
                                                        : QColor());
                pendingColor_ = Rgb{};
            }
            break;
        case Dest::Object:
        case Dest::Skip: break;
        }
    }

    // For characters that come from control words and symbols. Unlike character(), it drops them
    // outside visible text, so they never get into a font name.
    void special(const QString& text)
    {
        if (consumeSkip()) return;
        if (state().dest != Dest::Text) return;
        if (pendingPar_) emitPendingParagraph();
        buffer_ += text;
    }

    // Two marks in a row pass the first one on and hold the second, which gives an empty paragraph
    // between them.
    void paragraph()
    {
        if (consumeSkip()) return;
        if (state().dest != Dest::Text) return;
        flush();
        if (pendingPar_) emitPendingParagraph();
        pendingPar_ = true;
        // Copied now, because a \pard or \plain may change the state before the mark is passed on.
        pendingParState_ = state().para;
        pendingParChar_ = state().chr;
    }

    // A paragraph mark is passed on only once something follows it: the mark that ends the
    // last paragraph is the document's own final mark, as in the control.
    void emitPendingParagraph()
    {
        pendingPar_ = false;
        sink_.paragraph(pendingParState_, pendingParChar_);
    }

    // Sends the buffer with the current character format, so it must run before that format or the
    // group changes. Nothing is sent for an empty buffer, so sinks never get empty text.
    void flush()
    {
        if (buffer_.isEmpty()) return;
        sink_.text(buffer_, state().chr);
        buffer_.clear();
    }

    void endFontEntry()
    {
        const QString name = fontName_.trimmed();
        // An empty name is stored only for a number not seen yet and never wipes out a known one;
        // otherwise the later name wins.
        if (!tables_.fonts.contains(fontNumber_) || !name.isEmpty()) tables_.fonts.insert(fontNumber_, name);
        fontName_.clear();
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    struct Rgb {
        int r = 0, g = 0, b = 0;
        // Tells black, given as three zeros, from an entry with no colour words, which is
        // automatic.
        bool set = false;
    };

    const QByteArray& data_;
    Sink& sink_;
    qsizetype pos_ = 0;
    // Used while no group is open; it keeps the defaults as long as nothing is read outside the
    // braces.
    GroupState root_;
    std::vector<GroupState> stack_;
    // Open groups beyond kMaxKeptDepth, which have no entry in stack_.
    int overflow_ = 0;
    int skipCount_ = 0;
    Tables tables_;
    int fontNumber_ = 0;
    QString fontName_;
    Rgb pendingColor_;
    // Text of one character format that the sink has not had yet. It is empty whenever a paragraph
    // mark is being held back.
    QString buffer_;
    bool pendingPar_ = false;
    ParaState pendingParState_;
    CharState pendingParChar_;
};

// Ignores all formatting. Since the parser holds the last mark back, "a\par" gives "a" without a
// trailing newline.
class PlainTextSink : public Sink {
public:
    void text(const QString& text, const CharState&) override { out += text; }
    void paragraph(const ParaState&, const CharState&) override { out += u'\n'; }
    void finish(const ParaState&, const CharState&) override
    {
        out.replace(QChar(QChar::LineSeparator), u'\n');
    }
    QString out;
};

// Inserts at a cursor in the document. A paragraph mark does not open the next block at once;
// blockEnded_ remembers it until more content comes.
class DocumentSink : public Sink {
public:
    explicit DocumentSink(QTextDocument& document) : cursor_(&document) {}
    // Must be called before the first text arrives, because charFormat() uses the pointer
    // unchecked. The tables stay the parser's property.
    void setTables(const Tables* tables) { tables_ = tables; }

    void text(const QString& text, const CharState& chr) override
    {
        if (blockEnded_) {
            // Starts from a blank block format so that the alignment and indents of the paragraph
            // before are not carried over; its own come with its mark.
            cursor_.insertBlock(QTextBlockFormat(), charFormat(chr));
            blockEnded_ = false;
        }
        cursor_.insertText(text, charFormat(chr));
    }

    void paragraph(const ParaState& para, const CharState& chr) override
    {
        // The previous mark has not opened a block yet, so this one ends an empty paragraph that
        // needs a block of its own.
        if (blockEnded_) cursor_.insertBlock(QTextBlockFormat(), charFormat(chr));
        cursor_.setBlockFormat(blockFormat(para));
        // An empty paragraph keeps the size and font of its mark, which sets its height.
        if (cursor_.block().length() <= 1) cursor_.setBlockCharFormat(charFormat(chr));
        blockEnded_ = true;
    }

    void finish(const ParaState& para, const CharState& chr) override
    {
        if (blockEnded_) return;
        cursor_.setBlockFormat(blockFormat(para));
        // An empty block has length 1, the block separator.
        if (cursor_.block().length() <= 1) cursor_.setBlockCharFormat(charFormat(chr));
    }

private:
    QTextCharFormat charFormat(const CharState& c) const
    {
        QTextCharFormat f;
        const int fontIndex = c.font < 0 ? tables_->defaultFont : c.font;
        // A number missing from the table takes the default font's name. If that is missing too,
        // no family is set and the document's own font applies.
        const QString family = tables_->fonts.value(fontIndex, tables_->fonts.value(tables_->defaultFont));
        if (!family.isEmpty()) f.setFontFamilies(QStringList{family});
        // Odd values give half sizes: 17 becomes 8.5 pt.
        f.setFontPointSize(c.halfPoints / 2.0);
        f.setFontWeight(c.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(c.italic);
        f.setFontUnderline(c.underline);
        f.setFontStrikeOut(c.strike);
        // An automatic colour or an index outside the table sets nothing, so the document's own
        // text colour shows.
        if (c.fg < tables_->colors.size() && tables_->colors[c.fg].isValid())
            f.setForeground(tables_->colors[c.fg]);
        if (c.bg > 0 && c.bg < tables_->colors.size() && tables_->colors[c.bg].isValid())
            f.setBackground(tables_->colors[c.bg]);
        return f;
    }

    // The writer multiplies by the same 15, so 720 twips read as 48 pixels are written as 720
    // again.
    static QTextBlockFormat blockFormat(const ParaState& p)
    {
        QTextBlockFormat f;
        f.setAlignment(p.align);
        // Twips to pixels at 96 dots per inch.
        f.setLeftMargin(p.leftTwips / 15.0);
        f.setRightMargin(p.rightTwips / 15.0);
        f.setTextIndent(p.firstTwips / 15.0);
        return f;
    }

    QTextCursor cursor_;
    const Tables* tables_ = nullptr;
    bool blockEnded_ = false;
};

// ---------------------------------------------------------------------------------------------
// Writer

struct RunState {
    // No real run has -1, so the first run always writes its font and size.
    int font = -1;
    int halfPoints = -1;
    bool bold = false, italic = false, underline = false, strike = false;
    int fg = 0, bg = 0;
};

// One instance writes one document: the font and colour lists grow during run() and are not
// cleared.
class Writer {
public:
    explicit Writer(const QTextDocument& document) : doc_(document) {}

    QByteArray run()
    {
        const QFont base = doc_.defaultFont();
        defaultFamily_ = base.family().isEmpty() ? QStringLiteral("Tahoma") : base.family();
        // A font sized in pixels reports no positive point size; 16 half points, or 8 pt, are used
        // then.
        defaultHalfPoints_ = base.pointSizeF() > 0 ? qRound(base.pointSizeF() * 2) : 16;

        QByteArray body;
        // Carried from block to block, because \pard resets only the paragraph; each run writes
        // just what differs from the one before.
        RunState current;
        bool firstBlock = true;
        QTextBlockFormat previous;
        for (QTextBlock block = doc_.begin(); block.isValid(); block = block.next()) {
            const QTextBlockFormat bf = block.blockFormat();
            // Paragraph settings last beyond \par in RTF, so they are written again only when they
            // change.
            if (firstBlock || !sameParagraph(bf, previous)) {
                body += "\\pard";
                paragraphProperties(bf, body);
                pendingWord_ = true;
            }
            firstBlock = false;
            previous = bf;
            bool wroteText = false;
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid()) continue;
                QByteArray text = escape(fragment.text());
                // A fragment that escapes to nothing, such as a lone picture, writes no format
                // words either.
                if (text.isEmpty()) continue;
                runChange(runState(fragment.charFormat()), current, body);
                // Without the space, \b followed by the text "old" would be read as the word
                // \bold.
                if (pendingWord_) body += ' ';
                pendingWord_ = false;
                body += text;
                wroteText = true;
            }
            // An empty paragraph writes the format of its block, which the reader gives back to
            // the empty block.
            if (!wroteText) runChange(runState(block.charFormat()), current, body);
            // The line end closes the control word, so the text that follows needs no space.
            body += "\\par\r\n";
            pendingWord_ = false;
        }

        QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
        // \deff0 refers to entry 0, so the table must have at least one font.
        if (fonts_.isEmpty()) fonts_.append(defaultFamily_);
        for (int i = 0; i < fonts_.size(); ++i) {
            out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 ";
            out += escape(fonts_[i], false);
            out += ";}";
        }
        out += "}\r\n";
        if (!colors_.isEmpty()) {
            // The lone ';' is entry 0, the automatic colour; colors_[0] is therefore written as
            // \cf1.
            out += "{\\colortbl ;";
            for (const QColor& c : colors_)
                out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) +
                       "\\blue" + QByteArray::number(c.blue()) + ';';
            out += "}\r\n";
        }
        out += "\\viewkind4\\uc1";
        out += body;
        out += "}\r\n";
        return out;
    }

private:
    static bool sameParagraph(const QTextBlockFormat& a, const QTextBlockFormat& b)
    {
        // Compares the values as they would be written, so margins that round to the same twips do
        // not cause another \pard.
        return alignWord(a) == alignWord(b) && twips(a.leftMargin()) == twips(b.leftMargin()) &&
               twips(a.rightMargin()) == twips(b.rightMargin()) && twips(a.textIndent()) == twips(b.textIndent());
    }

    static const char* alignWord(const QTextBlockFormat& f)
    {
        const Qt::Alignment h = f.alignment() & Qt::AlignHorizontal_Mask;
        if (h & Qt::AlignJustify) return "\\qj";
        if (h & Qt::AlignHCenter) return "\\qc";
        if (h & Qt::AlignRight) return "\\qr";
        // Left needs no word, since \pard has already set it.
        return "";
    }

    static int twips(qreal pixels) { return qRound(pixels * 15.0); }

    static void paragraphProperties(const QTextBlockFormat& f, QByteArray& out)
    {
        out += alignWord(f);
        // Zero values are left out for the same reason: \pard resets them.
        if (const int v = twips(f.textIndent())) out += "\\fi" + QByteArray::number(v);
        if (const int v = twips(f.leftMargin())) out += "\\li" + QByteArray::number(v);
        if (const int v = twips(f.rightMargin())) out += "\\ri" + QByteArray::number(v);
    }

    // Looks up the numbers for a run and, as a side effect, enters a new family or colour in the
    // lists that become the header tables.
    RunState runState(const QTextCharFormat& f)
    {
        RunState r;
        QString family;
        const QStringList families = f.fontFamilies().toStringList();
        if (!families.isEmpty()) family = families.first();
        // Formats may carry a single family name instead of a list; with neither, the document's
        // default family is used.
        if (family.isEmpty()) family = f.property(QTextFormat::FontFamily).toString();
        if (family.isEmpty()) family = defaultFamily_;
        r.font = indexOf(fonts_, family);
        const qreal pt = f.fontPointSize();
        r.halfPoints = pt > 0 ? std::clamp(qRound(pt * 2), 2, 2 * kMaxPointSize) : defaultHalfPoints_;
        // RTF knows only bold or not, so weights from DemiBold up count as bold.
        r.bold = f.fontWeight() >= QFont::DemiBold;
        r.italic = f.fontItalic();
        r.underline = f.fontUnderline();
        r.strike = f.fontStrikeOut();
        if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
            r.fg = colorIndex(f.foreground().color());
        if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush)
            r.bg = colorIndex(f.background().color());
        return r;
    }

    // Entries are only appended, so an index already written into the body stays right.
    template <class T> static int indexOf(QList<T>& list, const T& value)
    {
        const qsizetype i = list.indexOf(value);
        if (i >= 0) return static_cast<int>(i);
        list.append(value);
        return static_cast<int>(list.size() - 1);
    }

    int colorIndex(const QColor& c)
    {
        // Transparency is dropped, so colours that differ only in alpha share one entry.
        const QColor opaque(c.red(), c.green(), c.blue());
        return indexOf(colors_, opaque) + 1;  // entry 0 is "auto"
    }

    static void word(QByteArray& out, const char* w, int value)
    {
        out += w;
        out += QByteArray::number(value);
    }

    void runChange(const RunState& want, RunState& cur, QByteArray& out)
    {
        const qsizetype before = out.size();
        if (want.bold != cur.bold) out += want.bold ? "\\b" : "\\b0";
        if (want.italic != cur.italic) out += want.italic ? "\\i" : "\\i0";
        if (want.underline != cur.underline) out += want.underline ? "\\ul" : "\\ulnone";
        if (want.strike != cur.strike) out += want.strike ? "\\strike" : "\\strike0";
        if (want.font != cur.font) word(out, "\\f", want.font);
        if (want.halfPoints != cur.halfPoints) word(out, "\\fs", want.halfPoints);
        if (want.fg != cur.fg) word(out, "\\cf", want.fg);
        if (want.bg != cur.bg) word(out, "\\highlight", want.bg);
        // Only ever set here, never cleared: a \pard written just before still needs its delimiter
        // when the run itself adds no words.
        if (out.size() != before) pendingWord_ = true;
        cur = want;
    }

    // Text as RTF. In a table entry the break and tab words mean nothing and are dropped.
    static QByteArray escape(const QString& text, bool body = true)
    {
        QByteArray out;
        out.reserve(text.size());
        for (QChar qc : text) {
            const char16_t c = qc.unicode();
            switch (c) {
            case u'\\': out += "\\\\"; continue;
            case u'{': out += "\\{"; continue;
            case u'}': out += "\\}"; continue;
            case u'\t':
                // The space is the word's delimiter and is swallowed on reading; it does not add
                // to the text.
                if (body) out += "\\tab ";
                continue;
            case QChar::LineSeparator:
            case QChar::ParagraphSeparator:
            case u'\n':
                if (body) out += "\\line ";
                continue;
            case u';':
                if (body) out += ';';  // it would end a font table entry
                continue;
            case 0x00A0: out += "\\~"; continue;
            case 0x00AD: out += "\\-"; continue;
            case 0x2011: out += "\\_"; continue;
            case QChar::ObjectReplacementCharacter: continue;  // pictures are not kept
            default: break;
            }
            if (c < 0x20) continue;
            if (c < 0x80) {
                out += static_cast<char>(c);
                continue;
            }
            const int byte = EncodeCp1252(c);
            if (byte >= 0) {
                static const char hex[] = "0123456789abcdef";
                out += "\\'";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            } else {
                // The number is a signed 16-bit value, so 0xD83D is written as -10179. A character
                // outside the basic plane goes out as its two surrogates, each with its own '?'.
                out += "\\u" + QByteArray::number(static_cast<int>(static_cast<std::int16_t>(c))) + '?';
            }
        }
        return out;
    }

    const QTextDocument& doc_;
    QString defaultFamily_;
    int defaultHalfPoints_ = 16;
    bool pendingWord_ = false;  // the last thing written is a control word, text needs a delimiter
    QList<QString> fonts_;
    QList<QColor> colors_;
};

}  // namespace

// Leading blanks and line ends are allowed. Data shorter than the signature simply does not match.
bool IsRtf(const QByteArray& data)
{
    qsizetype i = 0;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
    return data.mid(i, 5) == "{\\rtf";
}

void RtfToDocument(const QByteArray& data, QTextDocument& document)
{
    document.clear();
    if (!IsRtf(data)) {
        document.setPlainText(DecodePlain(data));
        return;
    }
    // A loaded text is not an edit the user could undo.
    const bool undo = document.isUndoRedoEnabled();
    // Switching undo off also empties the undo history; the user's setting is put back after the
    // parse.
    document.setUndoRedoEnabled(false);
    DocumentSink sink(document);
    Parser parser(data, sink);
    // Has to come before run(), whose first text already needs the tables.
    sink.setTables(&parser.tables());
    parser.run();
    document.setUndoRedoEnabled(undo);
}

QByteArray DocumentToRtf(const QTextDocument& document)
{
    return Writer(document).run();
}

QString RtfToPlainText(const QByteArray& data)
{
    if (!IsRtf(data)) return DecodePlain(data);
    PlainTextSink sink;
    Parser(data, sink).run();
    return sink.out;
}

// Puts two bytes into each character, the first in the low half: 41 42 43 (hex) become 0x4241 and
// 0x0043. The length of size / 2 + 1 has room for an odd byte and leaves a zero character at the
// end when the count is even.
QString PackBytesInString(const QByteArray& bytes)
{
    QString out(bytes.size() / 2 + 1, QChar(0));
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char16_t b = static_cast<unsigned char>(bytes[i]);
        const char16_t old = out[i / 2].unicode();
        out[i / 2] = QChar(static_cast<char16_t>(i % 2 == 0 ? (old | b) : (old | (b << 8))));
    }
    return out;
}

QByteArray UnpackBytesFromString(const QString& packed)
{
    QByteArray out;
    out.reserve(packed.size() * 2);
    for (QChar c : packed) {
        out += static_cast<char>(c.unicode() & 0xFF);
        out += static_cast<char>(c.unicode() >> 8);
    }
    // The padding cannot be told from data, so all zero bytes at the end are cut off; the packed
    // bytes must not rely on trailing zeros of their own.
    qsizetype end = out.size();
    while (end > 0 && out[end - 1] == '\0') --end;
    out.truncate(end);
    return out;
}

}  // namespace qx
