/*
 * Prepares a report: walks the bands of each design page, fills their texts from data and
 * variables, and records the result as pages that can be previewed and printed. TfrReport owns the
 * design pages, datasets and variables; PrepareReport runs a ReportEngine for one preparation and
 * takes its pages if it succeeds. For data-driven pages the engine sorts the bands into levels,
 * runs each level over its rows, and lays out each band before drawing it, so that a band that
 * does not fit can move on first. With a manual handler, ShowBand, NewPage and similar calls drive
 * that same engine through engine_, which is set only while a preparation runs.
 */
#include "platform/report/Report.h"

#include "platform/core/DateTime.h"
#include "platform/core/DateTimeFormat.h"
#include "platform/core/NumberFormat.h"
#include "platform/core/Exceptions.h"
#include "platform/report/Barcode.h"
#include "platform/report/ReportPreview.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>
#include <cmath>
#include <map>

namespace qx {

// ---------------------------------------------------------------- variables

void TfrVariables::set(const QString& name, const Variant& value) { values_[name.toLower()] = {name, value}; }

// A missing name gives Null, the same as a stored Null; contains tells the two apart.
Variant TfrVariables::get(const QString& name) const
{
    auto it = values_.constFind(name.toLower());
    return it == values_.constEnd() ? Variant::Null() : it->second;
}

bool TfrVariables::contains(const QString& name) const { return values_.contains(name.toLower()); }
void TfrVariables::remove(const QString& name) { values_.remove(name.toLower()); }
void TfrVariables::clear() { values_.clear(); }

// Names appear as last written by set, not in the lower-case form used as key. Sorting hides the
// hash's arbitrary order.
QStringList TfrVariables::names() const
{
    QStringList out;
    for (const auto& v : values_) out << v.first;
    out.sort(Qt::CaseInsensitive);
    return out;
}

// One set shared by the reports of the process. A report's own variable of the same name comes
// first, both in resolve and in TfrReport::variable.
TfrVariables& frGlobalVariables()
{
    static TfrVariables vars;
    return vars;
}

// ---------------------------------------------------------------- engine

namespace {

// Equal to the page limit for stored reports; raised alone, it would allow reports that can be
// saved but not loaded.
constexpr size_t kMaxReportPages = 100000;
constexpr double kUnitsPerLayout = kMmPerUnit * kPictureUnitsPerMm;  // picture units per layout unit

// Rich text and the natural size of pictures are measured in pixels of this resolution. Without a
// GUI application or a screen it falls back to 96.
double screenDpi()
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* s = app->primaryScreen()) return s->logicalDotsPerInch();
    return 96.0;
}

// Text is laid out at most at this many pixels and the painter scaled up to the size it prints
// at: Qt's font engine keeps the glyphs of such a size, while at the hundreds of pixels a point
// size makes in picture units it asks FreeType again for every glyph of every text. Without
// hinting the widths scale with the size, so the page looks the same.
constexpr int kTextLayoutPixels = 48;

// A view's font as it is drawn: laid out at `font`'s size, in picture units times `scale`.
struct TextStyle {
    // The definition the style was made from, kept so that textStyle can find the style again.
    TfrFontDef def;
    QFont font;
    QFontMetricsF metrics{QFont()};
    double scale = 1;
};

// The colour is left out on purpose: it is set with the pen at each draw, so texts that differ
// only in colour share one style.
bool sameFont(const TfrFontDef& a, const TfrFontDef& b)
{
    return a.size == b.size && a.bold == b.bold && a.italic == b.italic && a.underline == b.underline &&
           a.family == b.family;
}

TextStyle makeTextStyle(const TfrFontDef& f)
{
    // Points to picture units: 10 pt is 10 * 25.4 / 72 * 100, or 353 after rounding. At least 1,
    // because a pixel size of 0 is not valid.
    const int pixels = std::max(1, int(std::lround(f.size * 25.4 / 72.0 * kPictureUnitsPerMm)));
    const int layoutPixels = std::min(pixels, kTextLayoutPixels);
    TextStyle s;
    s.def = f;
    s.font = QFont(f.family);
    s.font.setPixelSize(layoutPixels);
    s.font.setBold(f.bold);
    s.font.setItalic(f.italic);
    s.font.setUnderline(f.underline);
    s.font.setHintingPreference(QFont::PreferNoHinting);  // widths scale with the device
    s.metrics = QFontMetricsF(s.font);
    // The 353 units of a 10 pt font are laid out at 48 pixels with a scale of about 7.35. A 1 pt
    // font is 35 pixels, below the cap, and keeps scale 1.
    s.scale = double(pixels) / layoutPixels;
    return s;
}

// Used for measuring and for drawing alike, so both see the same alignment.
int alignFlags(const TfrView& v)
{
    int f = 0;
    switch (v.align) {
    case TfrHAlign::Left: f |= Qt::AlignLeft; break;
    case TfrHAlign::Center: f |= Qt::AlignHCenter; break;
    case TfrHAlign::Right: f |= Qt::AlignRight; break;
    }
    switch (v.valign) {
    case TfrVAlign::Top: f |= Qt::AlignTop; break;
    case TfrVAlign::Center: f |= Qt::AlignVCenter; break;
    case TfrVAlign::Bottom: f |= Qt::AlignBottom; break;
    }
    return f;
}

// Splits "A.B."C"" at points outside quotes and drops the quotes.
QStringList splitReference(const QString& text, bool& quotedLast)
{
    // A.B."C" gives A, B and C with quotedLast true, while "A.B".C gives A.B and C with quotedLast
    // false.
    QStringList parts;
    QString cur;
    bool inQuote = false;
    quotedLast = false;
    for (QChar c : text) {
        if (c == QLatin1Char('"')) {
            inQuote = !inQuote;
            quotedLast = true;
        } else if (c == QLatin1Char('.') && !inQuote) {
            parts << cur.trimmed();
            cur.clear();
            // The flag describes the part being read, so a point outside quotes starts it afresh.
            quotedLast = false;
        } else {
            cur += c;
        }
    }
    // The last part is added even when it is empty, so the result has at least one element and
    // last() can be called on it.
    parts << cur.trimmed();
    return parts;
}

// A value as a view shows it: dates and numbers through the view's format, dates without a
// date format in the regional short date (and long time when there is one).
QString formatValue(const Variant& value, const QString& format)
{
    // Null and empty values show as nothing, whatever the format.
    if (value.isEmptyOrNull()) return {};
    // One format serves every value of a view, so each kind takes it only when it is its kind.
    static const QRegularExpression dateLetters(QStringLiteral("[dmyhnsz]"), QRegularExpression::CaseInsensitiveOption);
    // With the format "0.00", a number shows two decimals and a date falls back to the regional
    // form. With "dd/mm/yyyy", a number shows its plain text.
    static const QRegularExpression digitPlaces(QStringLiteral("[0#]"));
    switch (value.type()) {
    case VarType::DateTime:
        return FormatDateTime(format.contains(dateLetters) ? format : QString(), value.toDateTime());
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Double:
    case VarType::Currency:
        return format.contains(digitPlaces) ? FormatFloat(format, value.toDouble()) : value.toString();
    default: return value.toString();
    }
}

// One [expression] of a text, read once per preparation: what resolving it needs but the
// current values.
struct Expression {
    QString inner;  // as written, for OnGetValue
    QString name;   // trimmed
    QString key;    // lower-case, for the variables
    enum Kind { Date, Time, PageNumber, Reference } kind = Reference;
    QStringList parts;  // a reference's dataset and field names
    bool reference = false;  // the parts can name a field
};

// A text as literal pieces and expressions, in order: literal i comes before expression i.
struct ParsedText {
    QStringList literals;
    std::vector<Expression> expressions;
};

Expression parseExpression(const QString& inner)
{
    // The built-in words are recognised in any letter case. Parts are split for them too, but
    // resolve returns before it reads them.
    Expression e;
    e.inner = inner;
    e.name = inner.trimmed();
    e.key = e.name.toLower();
    if (e.name.compare(QLatin1String("DATE"), Qt::CaseInsensitive) == 0) e.kind = Expression::Date;
    else if (e.name.compare(QLatin1String("TIME"), Qt::CaseInsensitive) == 0) e.kind = Expression::Time;
    else if (e.name.compare(QLatin1String("PAGE#"), Qt::CaseInsensitive) == 0) e.kind = Expression::PageNumber;
    bool quoted = false;
    e.parts = splitReference(e.name, quoted);
    // A single name counts as a field only when quoted: [Total] can be a variable but not a field,
    // while ["Total"] is a field of the current dataset. More than three parts cannot name a
    // field.
    e.reference = !(e.parts.size() > 3 || (e.parts.size() == 1 && !quoted));
    return e;
}

// "Total: [Sum] EUR" gives the literals "Total: " and " EUR" around the expression Sum. There is
// one literal more than there are expressions, possibly empty, and expand relies on that.
ParsedText parseText(const QString& text)
{
    ParsedText out;
    int i = 0;
    while (i < text.size()) {
        const int open = text.indexOf(QLatin1Char('['), i);
        if (open < 0) break;
        // The closing bracket outside quotes.
        int close = -1;
        // Quotes protect a bracket, so a field name may contain one.
        bool inQuote = false;
        for (int k = open + 1; k < text.size(); ++k) {
            if (text[k] == QLatin1Char('"')) inQuote = !inQuote;
            else if (text[k] == QLatin1Char(']') && !inQuote) {
                close = k;
                break;
            }
        }
        // Without a closing bracket the rest of the text, opening bracket included, stays literal.
        if (close < 0) break;
        out.literals << text.mid(i, open - i);
        out.expressions.push_back(parseExpression(text.mid(open + 1, close - open - 1)));
        i = close + 1;
    }
    out.literals << text.mid(i);
    return out;
}

struct Level {  // one band of the data-driven walk with the bands that go with it
    TfrBandView* header = nullptr;
    TfrBandView* band = nullptr;
    TfrBandView* footer = nullptr;
    // Group headers run from the outermost inwards in page order. Footers are also in page order,
    // which puts the innermost first.
    std::vector<TfrBandView*> groupHeaders, groupFooters;
    std::vector<Level> children;
};

}  // namespace

// Holds the state of one preparation: the pages made so far, the open page with its painter, the
// position on it and the dataset in use. PrepareReport creates it on the stack, so nothing may
// keep a pointer to it afterwards.
class ReportEngine {
public:
    explicit ReportEngine(TfrReport& r) : r_(r) {}

    void run();

    // Manual build.
    void showBand(TfrBandView* band);
    void newColumn();
    void newPage();
    // Top of the next band, in layout units below the top margin. Manual handlers read and move it
    // through CurY and SetCurY.
    double curY = 0;
    double bottomLimit() const;
    int pageNo() const { return int(out_.size()); }  // from 1 while a page is open

private:
    // One view of a band with its text resolved and its size settled. Keeping this apart from
    // drawing lets showBand learn the band's height before it chooses the page.
    struct Item {
        TfrView* view;
        QRectF rect;  // layout units, relative to the band's top-left on the page
        QString text;
        // Set for rich text only; it holds the document already expanded and wrapped to the view's
        // width.
        std::shared_ptr<QTextDocument> doc;
    };

    void buildPage(TfrPage& page);
    std::vector<Level> structure(TfrPage& page);
    void runLevel(const Level& level);
    void openPage();
    void closePage(bool last);
    void printPageBand(int type, bool last);
    std::vector<Item> layoutBand(TfrBandView* band, double& height);
    void drawItems(const std::vector<Item>& items, double x0, double y0);
    const std::vector<TfrView*>& viewsOf(TfrBandView* band);
    void useData(TfrDBDataSet* ds);
    void savePositions();
    void restorePositions();
    TfrDBDataSet* dataSetOf(TfrBandView* band) const;

    const TextStyle& textStyle(const TfrFontDef& f);
    void useScale(double scale);
    void drawText(const TextStyle& style, const QRectF& rect, int flags, const QString& text, const QColor& color);

    QString expand(const QString& text, const TfrView& view);
    QString resolve(const QString& inner, const TfrView& view);
    QString resolve(const Expression& e, const TfrView& view);
    IReportData* findData(const QStringList& parts) const;
    void expandDocument(QTextDocument& doc, const TfrView& view);

    TfrReport& r_;
    TfrPage* page_ = nullptr;
    // openPage appends an entry and closePage fills in its drawing, so the last entry has no
    // drawing while its page is open.
    std::vector<PreparedPage> out_;
    std::unique_ptr<PageRecorder> recorder_;
    // Declared after the recorder so that it is destroyed first: if an exception leaves a page
    // open, the painter must end while its device still exists.
    std::unique_ptr<QPainter> painter_;
    double scale_ = 1;                    // the painter's scale while the page is drawn
    // Compared by address, which works because the styles live behind unique_ptr and do not move
    // when the list grows.
    const TextStyle* font_ = nullptr;     // the painter's font, once set on this page
    std::vector<std::unique_ptr<TextStyle>> styles_;  // every font the preparation drew
    QHash<QString, ParsedText> texts_;                // every text with expressions, read once
    bool pageOpen_ = false;
    bool footerPrinted_ = false;
    // Where columns start on this page, just below the page header.
    double columnTop_ = 0;
    int column_ = 0;
    TfrDBDataSet* current_ = nullptr;  // dataset of the band being printed
    // Filled by viewsOf for the current design page. A std::map keeps references to its lists
    // valid while other bands are added.
    std::map<TfrBandView*, std::vector<TfrView*>> views_;
    // Positions to give back: masters before their details, so a detail's row is restored
    // after its master moved back.
    std::vector<std::pair<IReportData*, QByteArray>> saved_;
    // Data in the order the walk first used it, which puts a master before its details.
    std::vector<IReportData*> walked_;
    friend class TfrReport;
};

// Room for a visible page footer is kept on each page, including those where its first-page or
// last-page flags suppress it.
double ReportEngine::bottomLimit() const
{
    double limit = page_->printableHeight();
    if (TfrBandView* f = page_->findBandType(btPageFooter); f && f->visible) limit -= f->height;
    return limit;
}

const std::vector<TfrView*>& ReportEngine::viewsOf(TfrBandView* band)
{
    auto it = views_.find(band);
    if (it != views_.end()) return it->second;
    // A view belongs to the first band whose height holds its top.
    std::vector<TfrView*>& list = views_[band];
    const std::vector<TfrBandView*> bands = page_->bands();
    for (const auto& o : page_->objects()) {
        if (o->kind() == TfrViewKind::Band) continue;
        TfrBandView* owner = nullptr;
        for (TfrBandView* b : bands)
            if (o->top >= b->top && o->top < b->top + b->height) {
                owner = b;
                break;
            }
        if (owner == band) list.push_back(o.get());
    }
    return list;
}

// Null means either no dataset or an unknown name; runLevel tells the two apart with hasDataSet.
TfrDBDataSet* ReportEngine::dataSetOf(TfrBandView* band) const
{
    return band->hasDataSet() ? r_.findDataSet(band->dataSetName) : nullptr;
}

void ReportEngine::useData(TfrDBDataSet* ds)
{
    if (!ds || !ds->data()) return;
    IReportData* d = ds->data();
    if (std::find(walked_.begin(), walked_.end(), d) == walked_.end()) walked_.push_back(d);
}

void ReportEngine::savePositions()
{
    // Several report datasets may share the same data, so each position is saved once. Inactive
    // data has no row to return to and is skipped.
    for (const auto& ds : r_.dataSets()) {
        IReportData* d = ds->data();
        if (!d || !d->active()) continue;
        if (std::none_of(saved_.begin(), saved_.end(), [&](const auto& s) { return s.first == d; }))
            saved_.emplace_back(d, d->bookmark());
    }
}

void ReportEngine::restorePositions()
{
    // Data the walk used goes first, in walk order; the rest follows in the order it was saved.
    std::vector<IReportData*> order = walked_;
    for (const auto& s : saved_)
        if (std::find(order.begin(), order.end(), s.first) == order.end()) order.push_back(s.first);
    for (IReportData* d : order)
        for (const auto& [data, mark] : saved_)
            if (data == d && d->active() && !mark.isEmpty()) d->gotoBookmark(mark);
}

// ---- expressions

IReportData* ReportEngine::findData(const QStringList& parts) const
{
    // Everything before the last part: A.B."C" looks for "A.B", and a lone quoted field has an
    // empty prefix, which means the current dataset.
    const QString prefix = parts.mid(0, parts.size() - 1).join(QLatin1Char('.'));
    if (prefix.isEmpty()) return current_ ? current_->data() : nullptr;
    // The data's full name wins over the report dataset's name, and both win over the short form
    // below.
    for (const auto& ds : r_.dataSets())
        if (ds->data() && ds->data()->name().compare(prefix, Qt::CaseInsensitive) == 0) return ds->data();
    for (const auto& ds : r_.dataSets())
        if (ds->data() && ds->Name().compare(prefix, Qt::CaseInsensitive) == 0) return ds->data();
    // Compares the part after the last point, so data named Main.Customers also answers to
    // [Customers."Name"]. A reference with three parts has to match in full.
    if (parts.size() == 2)  // DataSet."Field": the data's own dataset name
        for (const auto& ds : r_.dataSets())
            if (ds->data() && ds->data()->name().section(QLatin1Char('.'), -1).compare(prefix, Qt::CaseInsensitive) == 0)
                return ds->data();
    return nullptr;
}

QString ReportEngine::resolve(const QString& inner, const TfrView& view) { return resolve(parseExpression(inner), view); }

QString ReportEngine::resolve(const Expression& e, const TfrView& view)
{
    // The handler is asked before anything else and gets the text untrimmed. Leaving the variant
    // unassigned means it declines; a Null it assigns is an answer and prints as empty.
    if (r_.OnGetValue) {
        Variant v;
        r_.OnGetValue(e.inner, v);
        if (!v.isUnassigned()) return formatValue(v, view.format);
    }
    switch (e.kind) {
    case Expression::Date: return view.format.isEmpty() ? DateToStr(Date()) : FormatDateTime(view.format, Date());
    case Expression::Time: return view.format.isEmpty() ? TimeToStr(Now()) : FormatDateTime(view.format, Now());
    // The page open at this moment, which is why showBand expands such texts again after a page
    // break.
    case Expression::PageNumber: return QString::number(pageNo());
    case Expression::Reference: break;
    }
    // Handlers may set variables while the report prepares, so they are looked up every time.
    if (auto it = r_.variables_.values_.constFind(e.key); it != r_.variables_.values_.constEnd())
        return formatValue(it->second, view.format);
    const TfrVariables& global = frGlobalVariables();
    if (auto it = global.values_.constFind(e.key); it != global.values_.constEnd()) return formatValue(it->second, view.format);

    if (!e.reference) return {};
    IReportData* d = findData(e.parts);
    // Data that is unknown, closed or without rows gives an empty text instead of an error, and so
    // does a missing field below.
    if (!d || !d->active() || d->recordCount() == 0) return {};
    const QString& field = e.parts.last();
    if (!d->hasField(field)) return {};
    // With a format the raw value is formatted here; without one the data supplies its own display
    // text.
    if (!view.format.isEmpty()) return formatValue(d->fieldValue(field), view.format);
    return d->fieldText(field);
}

QString ReportEngine::expand(const QString& text, const TfrView& view)
{
    if (!text.contains(QLatin1Char('['))) return text;
    // The key is the text as written in the design, not its result, so each row reuses the parsed
    // form while the values are looked up again.
    auto it = texts_.constFind(text);
    if (it == texts_.constEnd()) it = texts_.insert(text, parseText(text));
    QString out;
    out.reserve(text.size());
    for (size_t i = 0; i < it->expressions.size(); ++i) {
        out += it->literals[qsizetype(i)];
        out += resolve(it->expressions[i], view);
    }
    // The piece after the last expression, which parseText adds even when it is empty.
    out += it->literals.last();
    return out;
}

void ReportEngine::expandDocument(QTextDocument& doc, const TfrView& view)
{
    // Matches a bracket pair with no bracket inside. The search works block by block, so an
    // expression split across paragraphs is left as written.
    static const QRegularExpression re(QStringLiteral(R"(\[[^\[\]]*\])"));
    QTextCursor c(&doc);
    for (;;) {
        // The cursor stands after the value just inserted, so brackets inside a value are not
        // expanded again and the loop comes to an end.
        c = doc.find(re, c);
        if (c.isNull()) break;
        const QString sel = c.selectedText();
        const QString value = resolve(sel.mid(1, sel.size() - 2), view);
        if (value.startsWith(QLatin1String("{\\rtf"))) {
            QTextDocument sub;
            // If no converter is installed or it fails, the expression is removed, so that raw RTF
            // codes do not print.
            if (RtfToDocumentFn fn = RtfToDocumentHook(); fn && fn(value.toLatin1(), sub))
                c.insertFragment(QTextDocumentFragment(&sub));
            else
                c.removeSelectedText();
        } else if (Qt::mightBeRichText(value)) {
            c.insertHtml(value);
        } else {
            c.insertText(value);
        }
    }
}

// ---- layout and drawing

std::vector<ReportEngine::Item> ReportEngine::layoutBand(TfrBandView* band, double& height)
{
    std::vector<Item> items;
    // Starts at the design height. Of the bands, only one with flStretched can grow beyond it, at
    // the end of the loop.
    height = band->height;
    const double maxWidth = page_->printableWidth();
    for (TfrView* v : viewsOf(band)) {
        // Hidden views get the event too, so a handler can show them again for this row.
        QStringList memo = v->memo;
        // The handler gets a copy of the memo lines, so its changes to them last for this row. The
        // view is passed as it is, and the size and position it leaves there are read below.
        if (r_.OnEnterRect) r_.OnEnterRect(memo, *v);
        if (!v->visible) continue;
        Item it{v, QRectF(v->left - band->left, v->top - band->top, v->width, v->height), {}, nullptr};
        switch (v->kind()) {
        case TfrViewKind::Text: {
            QStringList lines;
            for (const QString& line : memo) lines << expand(line, *v);
            it.text = lines.join(QLatin1Char('\n'));
            if (v->flags & (flAutoSize | flStretched)) {
                const TextStyle& style = textStyle(v->font);
                // Layout units covered by one pixel of the measuring font; dividing by it turns a
                // width back into pixels.
                const double unitsPerPixel = style.scale / kUnitsPerLayout;
                if (v->flags & flAutoSize) {
                    double w = 0;
                    for (const QString& line : lines) w = std::max(w, style.metrics.horizontalAdvance(line));
                    w = w * unitsPerPixel + 1;
                    // The text can widen the view but not past the printable right edge, and that
                    // cap wins even over the design width: a view at 650 of 700 gets at most 50.
                    it.rect.setWidth(std::min(std::max(it.rect.width(), w), std::max(1.0, maxWidth - v->left)));
                }
                if (v->flags & flStretched) {
                    const int wrap = (v->flags & flWordWrap) ? Qt::TextWordWrap : 0;
                    // Measured after the automatic width, because wrapping depends on the final
                    // width. The height of 1e9 leaves the text room to run on.
                    const QRectF need = style.metrics.boundingRect(QRectF(0, 0, it.rect.width() / unitsPerPixel, 1e9),
                                                                   wrap | alignFlags(*v), it.text);
                    // Stretching adds height but does not take any away.
                    it.rect.setHeight(std::max(it.rect.height(), need.height() * unitsPerPixel));
                }
            }
            break;
        }
        case TfrViewKind::RichText: {
            auto doc = std::make_shared<QTextDocument>();
            doc->setDefaultFont([&] {
                QFont f(v->font.family);
                f.setPointSizeF(v->font.size);
                return f;
            }());
            const QString& html = static_cast<TfrRichView*>(v)->html;
            if (html.isEmpty()) doc->setPlainText(memo.join(QLatin1Char('\n')));
            else doc->setHtml(html);
            expandDocument(*doc, *v);
            // A document has a margin of its own by default, which would shift the text and narrow
            // its lines.
            doc->setDocumentMargin(0);
            // The document is laid out in screen pixels. This factor times the scale used in
            // drawItems equals kUnitsPerLayout, so the wrapped width prints at the view's width;
            // change both together.
            const double pxPerLayout = kMmPerUnit / 25.4 * screenDpi();
            doc->setTextWidth(it.rect.width() * pxPerLayout);
            it.rect.setHeight(std::max(it.rect.height(), doc->size().height() / pxPerLayout));
            it.text = doc->toPlainText();
            it.doc = doc;
            break;
        }
        case TfrViewKind::BarCode: {
            QStringList lines;
            for (const QString& line : memo) lines << expand(line, *v);
            // Memo lines are joined with nothing between them, so a code may be spread over
            // several lines.
            it.text = lines.join(QString()).trimmed();
            break;
        }
        default: break;
        }
        if (band->flags & flStretched) height = std::max(height, it.rect.bottom());
        items.push_back(std::move(it));
    }
    return items;
}

void ReportEngine::drawItems(const std::vector<Item>& items, double x0, double y0)
{
    QPainter& p = *painter_;
    PreparedPage& page = out_.back();
    // Keeps each text and its box in step, converting picture units to millimetres from the
    // paper's corner.
    const auto record = [&page](const QString& text, const QRectF& r) {
        page.texts << text;
        page.textBoxes << QRectF(r.x() / kPictureUnitsPerMm, r.y() / kPictureUnitsPerMm, r.width() / kPictureUnitsPerMm,
                                 r.height() / kPictureUnitsPerMm);
    };
    // Origin of the band in picture units; a left margin of 10 mm contributes 1000.
    const double ox = page_->marginLeftMm * kPictureUnitsPerMm + x0 * kUnitsPerLayout;
    const double oy = page_->marginTopMm * kPictureUnitsPerMm + y0 * kUnitsPerLayout;
    for (const Item& it : items) {
        const QRectF rect(ox + it.rect.x() * kUnitsPerLayout, oy + it.rect.y() * kUnitsPerLayout,
                          it.rect.width() * kUnitsPerLayout, it.rect.height() * kUnitsPerLayout);
        const TfrView& v = *it.view;
        if (v.kind() != TfrViewKind::Text) useScale(1);  // the other views draw in picture units
        switch (v.kind()) {
        case TfrViewKind::Text: {
            // An empty text is neither drawn nor recorded.
            if (it.text.isEmpty()) break;
            drawText(textStyle(v.font), rect, alignFlags(v) | ((v.flags & flWordWrap) ? Qt::TextWordWrap : 0), it.text,
                     ToQColor(v.font.color));
            record(it.text, rect);
            break;
        }
        case TfrViewKind::RichText: {
            // Save and restore undo the translation and scale, so scale_ and font_ still describe
            // the painter afterwards.
            p.save();
            p.translate(rect.topLeft());
            // Picture units per screen pixel: at 96 dpi, 2540 / 96, or about 26.46.
            const double s = kPictureUnitsPerMm * 25.4 / screenDpi();
            p.scale(s, s);
            it.doc->drawContents(&p);
            p.restore();
            if (!it.text.isEmpty()) record(it.text, QRectF(rect.topLeft(), QSizeF(rect.width(), it.rect.height() * kUnitsPerLayout)));
            break;
        }
        case TfrViewKind::Picture: {
            const auto& pv = static_cast<const TfrPictureView&>(v);
            if (pv.painter()) {
                p.save();
                // A drawing callback may paint anywhere, so it is clipped to the view and its
                // painter changes are undone afterwards.
                p.setClipRect(rect);
                pv.painter()(p, rect, kPictureUnitsPerMm * 25.4 / screenDpi());
                p.restore();
                break;
            }
            QRectF src;
            if (!pv.image().isNull()) src = QRectF(pv.image().rect());
            else if (!pv.picture().isNull()) src = QRectF(pv.picture().boundingRect());
            // Neither an image nor a picture is set, or it has no area; going on would divide by
            // zero when scaling a picture.
            if (src.isEmpty()) break;
            QRectF dst = rect;
            if (!pv.stretch) {
                // The size at screen resolution: 96 pixels at 96 dpi are one inch, or 2540 units.
                const QSizeF natural(src.width() / screenDpi() * 25.4 * kPictureUnitsPerMm,
                                     src.height() / screenDpi() * 25.4 * kPictureUnitsPerMm);
                dst.setSize(natural.boundedTo(rect.size()));
                dst.moveCenter(rect.center());
            } else if (pv.keepAspect) {
                // A 200 x 100 image in a 300 x 300 view becomes 300 x 150, centred.
                const QSizeF sz = src.size().scaled(rect.size(), Qt::KeepAspectRatio);
                dst.setSize(sz);
                dst.moveCenter(rect.center());
            }
            if (!pv.image().isNull()) {
                p.drawImage(dst, pv.image());
            } else {
                p.save();
                p.translate(dst.topLeft());
                p.scale(dst.width() / src.width(), dst.height() / src.height());
                // Painter transforms apply in reverse order: the picture's own corner moves to
                // zero, is then scaled, and lands on the destination.
                p.translate(-src.topLeft());
                p.drawPicture(0, 0, pv.picture());
                p.restore();
            }
            break;
        }
        case TfrViewKind::Line: {
            const auto& lv = static_cast<const TfrLineView&>(v);
            QPen pen(ToQColor(lv.color));
            // The pen width is in points, so 1 pt becomes about 35.3 units.
            pen.setWidthF(lv.penWidth * 25.4 / 72.0 * kPictureUnitsPerMm);
            p.setPen(pen);
            // The line is the view's diagonal, so a view without height gives a horizontal line
            // and one without width a vertical one.
            p.drawLine(rect.topLeft(), rect.bottomRight());
            break;
        }
        case TfrViewKind::BarCode: {
            const auto& bv = static_cast<const TfrBarCodeView&>(v);
            if (it.text.isEmpty()) break;
            QRectF bars = rect;
            const TextStyle& style = textStyle(v.font);
            // The metrics are in pixels of the reduced layout font, so the scale brings them back
            // to picture units.
            const double textH = bv.showText ? style.metrics.height() * style.scale : 0;
            // At least one unit is left for the bars when the text is as tall as the view.
            bars.setHeight(std::max(1.0, rect.height() - textH));
            try {
                PaintI2of5(p, bars, it.text, bv.ratio);
            } catch (const EConvertError&) {
                break;  // not digits: the code prints nothing rather than a wrong code
            }
            if (bv.showText)
                drawText(style, QRectF(rect.left(), bars.bottom(), rect.width(), textH), Qt::AlignHCenter | Qt::AlignTop,
                         it.text, Qt::black);
            record(it.text, rect);
            break;
        }
        case TfrViewKind::Band: break;
        }
    }
}

// A linear search is enough for the few fonts a report uses. The reference stays valid for the
// whole preparation.
const TextStyle& ReportEngine::textStyle(const TfrFontDef& f)
{
    for (const auto& s : styles_)
        if (sameFont(s->def, f)) return *s;
    styles_.push_back(std::make_unique<TextStyle>(makeTextStyle(f)));
    return *styles_.back();
}

void ReportEngine::useScale(double scale)
{
    // scale_ has to match the painter, so code that changes the transform directly must put it
    // back with save and restore.
    if (scale == scale_) return;
    // Replaces the whole transform instead of adding to it, so a translation left in force would
    // be lost.
    painter_->setTransform(QTransform::fromScale(scale, scale));
    scale_ = scale;
}

// Font and pen are set only when they change: the page records every change it is given.
void ReportEngine::drawText(const TextStyle& style, const QRectF& rect, int flags, const QString& text, const QColor& color)
{
    QPainter& p = *painter_;
    useScale(style.scale);
    if (font_ != &style) {
        p.setFont(style.font);
        font_ = &style;
    }
    p.setPen(color);  // a painter compares pens itself
    const double k = style.scale;
    // A memo is never justified: its lines keep no width for the page to stretch them to.
    recorder_->setKeepTextWidths(false);
    // The painter is scaled by k, so the rectangle is divided by it: at scale 7.35, a width of
    // 7350 units is passed as 1000.
    p.drawText(QRectF(rect.x() / k, rect.y() / k, rect.width() / k, rect.height() / k), flags, text);
    // On again for the other drawing, such as rich text, whose lines may be justified.
    recorder_->setKeepTextWidths(true);
}

// ---- pages

void ReportEngine::openPage()
{
    // A handler that never lets its data reach the end would fill memory page after page.
    if (out_.size() >= kMaxReportPages)
        throw EReportError(QStringLiteral("El informe superó las %1 páginas; se detuvo su preparación.").arg(kMaxReportPages));
    PreparedPage pp;
    pp.sizeMm = page_->paperSizeMm();
    pp.landscape = page_->landscape;
    // Added before handlers and the header run, so pageNo already counts this page when they ask.
    out_.push_back(std::move(pp));
    const QSizeF mm = page_->paperSizeMm();
    recorder_ = std::make_unique<PageRecorder>(QSize(qRound(mm.width() * kPictureUnitsPerMm), qRound(mm.height() * kPictureUnitsPerMm)));
    painter_ = std::make_unique<QPainter>(recorder_.get());
    // The new painter starts unscaled and without a chosen font; values kept from the last page
    // would make useScale and drawText skip needed changes.
    scale_ = 1;
    font_ = nullptr;
    // The page keeps its hints, so it looks the same in the preview, the PDF and the printer.
    painter_->setRenderHint(QPainter::Antialiasing);
    painter_->setRenderHint(QPainter::TextAntialiasing);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform);
    pageOpen_ = true;
    footerPrinted_ = false;
    column_ = 0;
    curY = 0;
    // The handler gets a zero-based index, whereas pageNo counts from 1.
    if (r_.OnBeginPage) r_.OnBeginPage(r_, pageNo() - 1);
    printPageBand(btPageHeader, false);
    // Columns begin below whatever the header took up, or at the top if none printed.
    columnTop_ = curY;
}

void ReportEngine::printPageBand(int type, bool last)
{
    TfrBandView* band = page_->findBandType(type);
    if (!band || !band->visible) return;
    const bool first = pageNo() == 1;
    // A footer on a page closed as the last is let through here, so on a one-page report its
    // last-page flag alone decides.
    if (first && !(band->flags & flBandOnFirstPage) && !(type == btPageFooter && last)) return;
    // Page headers arrive with last false, since a page opens before anyone knows whether another
    // will follow.
    if (last && !(band->flags & flBandOnLastPage) && !(type == btPageHeader && first)) return;
    if (r_.OnBeginBand && !r_.OnBeginBand(*band)) return;
    double h = 0;
    const std::vector<Item> items = layoutBand(band, h);
    if (type == btPageHeader) {
        drawItems(items, 0, 0);
        curY = h;
    } else {
        // Placed by its design height from the bottom, the same height that bottomLimit keeps
        // free. curY does not move.
        drawItems(items, 0, page_->printableHeight() - band->height);
        footerPrinted_ = true;
    }
}

void ReportEngine::closePage(bool last)
{
    if (!pageOpen_) return;
    // Skipped when a manual handler already printed the footer on this page.
    if (!footerPrinted_) printPageBand(btPageFooter, last);
    // The painter must end before the recorder gives up its list, and must go before the recorder
    // does.
    painter_->end();
    painter_.reset();
    out_.back().drawing = recorder_->takeList();
    recorder_.reset();
    pageOpen_ = false;
}

void ReportEngine::newPage()
{
    closePage(false);
    openPage();
}

// With 3 columns the index goes 0, 1, 2 and the next call opens a page. A column count below 1 is
// treated as 1.
void ReportEngine::newColumn()
{
    if (column_ + 1 < std::max(1, page_->columns)) {
        ++column_;
        curY = columnTop_;
        return;
    }
    newPage();
}

void ReportEngine::showBand(TfrBandView* band)
{
    // Null is accepted, so callers can pass the result of a lookup without checking it.
    if (!band || !band->visible) return;
    if (band->bandType == btPageHeader) return;  // every page prints its own
    if (band->bandType == btPageFooter) {
        if (!footerPrinted_) printPageBand(btPageFooter, false);
        return;
    }
    // A handler that returns false drops the band before layout, so it takes no space.
    if (r_.OnBeginBand && !r_.OnBeginBand(*band)) return;
    TfrDBDataSet* const prev = current_;
    // The band's dataset answers lone field names while the band prints; the earlier one returns
    // at the end.
    if (TfrDBDataSet* ds = dataSetOf(band)) current_ = ds;
    double h = 0;
    std::vector<Item> items = layoutBand(band, h);
    // Breaks when the band does not fit, unless it already stands at the top of a column: a band
    // taller than the page prints there instead of opening pages for ever. The 1e-6 absorbs
    // rounding.
    if (curY + h > bottomLimit() + 1e-6 && curY > columnTop_ + 1e-6) {
        const int pageBefore = pageNo();
        newColumn();
        // The items were laid out before the break, so texts with the page number still hold the
        // old one. They are expanded again; sizes and the band's height stay as measured.
        if (pageNo() != pageBefore)  // the page number may be in the band's texts
            for (Item& it : items)
                if (it.view->kind() == TfrViewKind::Text &&
                    it.view->text().contains(QLatin1String("PAGE#"), Qt::CaseInsensitive)) {
                    QStringList lines;
                    for (const QString& line : it.view->memo) lines << expand(line, *it.view);
                    it.text = lines.join(QLatin1Char('\n'));
                }
    }
    // Each column starts one column width plus one gap further right.
    drawItems(items, column_ * (page_->columnWidth() + page_->columnGap), curY);
    curY += h;
    current_ = prev;
}

// ---- the data-driven walk

std::vector<Level> ReportEngine::structure(TfrPage& page)
{
    std::vector<TfrBandView*> bands = page.bands();
    // The order of the bands on the page decides which belong together; bands at the same height
    // keep the order they came in.
    std::stable_sort(bands.begin(), bands.end(), [](auto* a, auto* b) { return a->top < b->top; });
    std::vector<Level> masters;
    // Headers wait here, indexed by depth, until the next data band of that depth takes them.
    TfrBandView* pendingHeader[3] = {nullptr, nullptr, nullptr};
    std::vector<TfrBandView*> pendingGroups;
    // The latest level at a depth, or null if there is none. The pointer is valid until its list
    // grows, so it is used at once.
    const auto levelAt = [&](int depth) -> Level* {
        if (masters.empty()) return nullptr;
        Level* l = &masters.back();
        for (int d = 1; d <= depth; ++d) {
            if (l->children.empty()) return nullptr;
            l = &l->children.back();
        }
        return l;
    };
    for (TfrBandView* b : bands) {
        switch (b->bandType) {
        case btMasterHeader: pendingHeader[0] = b; break;
        case btDetailHeader: pendingHeader[1] = b; break;
        case btSubDetailHeader: pendingHeader[2] = b; break;
        case btGroupHeader: pendingGroups.push_back(b); break;
        case btMasterData: {
            Level l;
            l.band = b;
            l.header = std::exchange(pendingHeader[0], nullptr);
            // Taking the groups empties the list, so they go to this master and not to the next
            // one as well.
            l.groupHeaders = std::exchange(pendingGroups, {});
            masters.push_back(std::move(l));
            break;
        }
        case btDetailData:
        case btSubDetailData: {
            const int depth = b->bandType == btDetailData ? 1 : 2;
            Level* parent = levelAt(depth - 1);
            if (!parent) break;  // a detail without its master prints nowhere
            Level l;
            l.band = b;
            l.header = std::exchange(pendingHeader[depth], nullptr);
            parent->children.push_back(std::move(l));
            break;
        }
        case btMasterFooter:
        case btDetailFooter:
        case btSubDetailFooter: {
            const int depth = b->bandType == btMasterFooter ? 0 : b->bandType == btDetailFooter ? 1 : 2;
            // A footer joins the latest level of its depth. With bands master, detail, detail
            // footer, the footer goes to that master's detail.
            if (Level* l = levelAt(depth)) l->footer = b;
            break;
        }
        case btGroupFooter:
            if (Level* l = levelAt(0)) l->groupFooters.push_back(b);
            break;
        // Page headers, page footers and the summary are printed elsewhere.
        default: break;
        }
    }
    return masters;
}

void ReportEngine::runLevel(const Level& level)
{
    TfrBandView* band = level.band;
    // A hidden data band hides its whole level: header, groups, details and footers.
    if (!band->visible) return;
    TfrDBDataSet* ds = dataSetOf(band);
    if (band->hasDataSet() && !ds) return;  // names a dataset the report does not have
    TfrDBDataSet* const prev = current_;
    useData(ds);
    if (ds) {
        ds->First();
        // A dataset without rows prints nothing at all, not even the level's header or footer.
        if (ds->Eof()) {
            current_ = prev;
            return;
        }
    }
    if (ds) current_ = ds;
    showBand(level.header);
    const size_t groups = level.groupHeaders.size();
    // Groups are compared by the text of their condition for the current row, so a format that
    // rounds a value can join rows.
    const auto groupValue = [&](size_t g) { return expand(level.groupHeaders[g]->condition, *level.groupHeaders[g]); };
    // The footer of group g is the g-th from the bottom: inner groups close first.
    const auto footerOf = [&](size_t g) -> TfrBandView* {
        // With two footers, the outer group 0 takes the last and the inner group 1 the first; a
        // group without a footer gets null.
        return g < level.groupFooters.size() ? level.groupFooters[level.groupFooters.size() - 1 - g] : nullptr;
    };
    std::vector<QString> values(groups);
    for (size_t g = 0; g < groups; ++g) {
        values[g] = groupValue(g);
        showBand(level.groupHeaders[g]);
    }
    for (;;) {
        current_ = ds ? ds : prev;
        showBand(band);
        for (const Level& child : level.children) runLevel(child);
        current_ = ds ? ds : prev;
        // A band without a dataset prints once, using the row of the enclosing level.
        if (!ds) break;
        // Remembers the row just printed, for group footers that may have to go back to it. Levels
        // without groups skip the cost.
        const QByteArray mark = groups && ds->data() ? ds->data()->bookmark() : QByteArray();
        ds->Next();
        if (ds->Eof()) break;
        size_t changed = groups;
        // Finds the outermost group that changed; the groups inside it close too, even if their
        // own value is the same.
        for (size_t g = 0; g < groups && changed == groups; ++g)
            if (groupValue(g) != values[g]) changed = g;
        if (changed < groups) {
            // Footers print with the last row of their group.
            const QByteArray here = ds->data()->bookmark();
            ds->data()->gotoBookmark(mark);
            // From the innermost outwards: with groups region and city, a new region closes city
            // and then region, and a new city closes city alone.
            for (size_t k = groups; k-- > changed;) showBand(footerOf(k));
            ds->data()->gotoBookmark(here);
        }
        // Comes after the footers of the old group and before the headers of the new one. The loop
        // has already ended after the last row, so no blank page follows.
        if (band->flags & flBandNewPageAfter) newPage();
        for (size_t g = changed; g < groups; ++g) {
            // From the changed group inwards, values are taken again from the new row, ready for
            // the next comparison.
            values[g] = groupValue(g);
            showBand(level.groupHeaders[g]);
        }
    }
    // The groups still open at the end close here, inner ones first, before the level's footer.
    for (size_t k = groups; k-- > 0;) showBand(footerOf(k));
    showBand(level.footer);
    current_ = prev;
}

void ReportEngine::buildPage(TfrPage& page)
{
    page_ = &page;
    // The lists belong to the bands of one design page and are rebuilt for the next.
    views_.clear();
    openPage();
    // A manual handler replaces the whole data-driven walk, including the summary.
    if (r_.OnManualBuild) {
        r_.OnManualBuild(r_, page);
    } else {
        for (const Level& master : structure(page)) runLevel(master);
        showBand(page.findBandType(btReportSummary));
    }
    // Each design page ends its final sheet as the last, so last-page flags apply per design page,
    // while the first page is counted over the whole report.
    closePage(true);
}

void ReportEngine::run()
{
    // Opened before positions are saved, so this data is restored as well. It stays open after the
    // run.
    for (const auto& ds : r_.dataSets())
        if (ds->openDataSource && ds->data() && !ds->data()->active()) ds->data()->open();
    savePositions();
    struct Restore {  // the caller's rows come back however the run ends
        ReportEngine& e;
        ~Restore()
        {
            // The destructor may run while another exception is on its way, and one escaping from
            // here would end the program.
            try {
                e.restorePositions();
            } catch (...) {
                // a dataset that cannot go back must not hide the run's own outcome
            }
        }
    } restore{*this};
    // Runs after the positions are saved, so rows moved by the handler also return. Data it opens
    // itself was not saved.
    if (r_.OnBeginDoc) r_.OnBeginDoc(r_);
    for (const auto& page : r_.pages_) buildPage(*page);
}

// ---------------------------------------------------------------- report

TfrReport::TfrReport() = default;
TfrReport::~TfrReport() = default;

// The report owns the page. The pointer stays valid as pages are added, until clear or the
// report's end.
TfrPage* TfrReport::addPage()
{
    pages_.push_back(std::make_unique<TfrPage>());
    return pages_.back().get();
}

TfrPage* TfrReport::page(int index) const
{
    return index >= 0 && index < pageCount() ? pages_[index].get() : nullptr;
}

// Removes the design pages only; datasets, variables and the prepared result remain.
void TfrReport::clear() { pages_.clear(); }

// Returns the first match in page order, so the same name on a later page is not reached.
TfrView* TfrReport::findObject(const QString& name) const
{
    for (const auto& p : pages_)
        if (TfrView* v = p->findObject(name)) return v;
    return nullptr;
}

TfrBandView* TfrReport::findBand(const QString& name) const
{
    for (const auto& p : pages_)
        if (TfrBandView* b = p->findBand(name)) return b;
    return nullptr;
}

// A name already present, in any letter case, returns the existing dataset, which keeps
// findDataSet unambiguous.
TfrDBDataSet* TfrReport::addDataSet(const QString& name)
{
    if (TfrDBDataSet* ds = findDataSet(name)) return ds;
    dataSets_.push_back(std::make_unique<TfrDBDataSet>(name));
    return dataSets_.back().get();
}

TfrDBDataSet* TfrReport::findDataSet(const QString& name) const
{
    for (const auto& ds : dataSets_)
        if (ds->Name().compare(name, Qt::CaseInsensitive) == 0) return ds.get();
    return nullptr;
}

bool TfrReport::removeDataSet(const QString& name)
{
    auto it = std::find_if(dataSets_.begin(), dataSets_.end(),
                           [&](const auto& ds) { return ds->Name().compare(name, Qt::CaseInsensitive) == 0; });
    if (it == dataSets_.end()) return false;
    // Destroys the dataset, so pointers obtained from addDataSet or findDataSet are no longer
    // valid.
    dataSets_.erase(it);
    return true;
}

Variant TfrReport::variable(const QString& name) const
{
    // A variable set to Null in the report still hides the global one, because contains is asked
    // first.
    if (variables_.contains(name)) return variables_.get(name);
    return frGlobalVariables().get(name);
}

namespace {
[[noreturn]] void notBuilding()
{
    throw EReportError(QStringLiteral("La construcción manual de páginas solo es posible mientras se prepara el informe."));
}
}  // namespace

// Searches the page being built, not the whole report, and an unknown name is an error.
void TfrReport::ShowBand(const QString& name)
{
    if (!engine_) notBuilding();
    TfrBandView* band = engine_->page_->findBand(name);
    if (!band) throw EReportError(QStringLiteral("El informe no tiene la banda \"%1\".").arg(name));
    engine_->showBand(band);
}

void TfrReport::ShowBand(TfrBandView* band)
{
    if (!engine_) notBuilding();
    engine_->showBand(band);
}

void TfrReport::ShowBandType(int type)
{
    if (!engine_) notBuilding();
    // Unlike the version by name, a type missing on the page prints nothing.
    engine_->showBand(engine_->page_->findBandType(type));
}

double TfrReport::CurY() const
{
    if (!engine_) notBuilding();
    return engine_->curY;
}

void TfrReport::SetCurY(double y)
{
    if (!engine_) notBuilding();
    engine_->curY = y;
}

double TfrReport::CurBottomY() const
{
    if (!engine_) notBuilding();
    // The lowest position a band may reach, with the page footer's height already taken off.
    return engine_->bottomLimit();
}

void TfrReport::NewColumn(const QString& bandName)
{
    Q_UNUSED(bandName);  // every band of the page shares the page's columns
    if (!engine_) notBuilding();
    engine_->newColumn();
}

void TfrReport::NewPage()
{
    if (!engine_) notBuilding();
    engine_->newPage();
}

// Returns 0 outside a preparation, where the neighbouring calls throw.
int TfrReport::CurrentPageNo() const { return engine_ ? engine_->pageNo() : 0; }

bool TfrReport::PrepareReport()
{
    lastError_.clear();
    // A handler could call this again during a run; a second engine would replace the pointer that
    // the running one depends on.
    if (engine_) {
        lastError_ = QStringLiteral("El informe ya se está preparando.");
        return false;
    }
    if (pages_.empty()) {
        lastError_ = QStringLiteral("El informe no tiene páginas.");
        return false;
    }
    ReportEngine engine(*this);
    engine_ = &engine;
    try {
        engine.run();
    } catch (const Abort&) {
        // Leaves the error text empty, so a caller can tell a cancelled run from a failed one.
        engine_ = nullptr;
        return false;
    } catch (const Exception& e) {
        lastError_ = e.Message();
    } catch (const std::exception& e) {
        lastError_ = QString::fromLocal8Bit(e.what());
    }
    // The engine is a local object, so the pointer is cleared on each way out, failures included.
    engine_ = nullptr;
    if (!lastError_.isEmpty()) return false;
    // Reached only after success, so a failed or cancelled run keeps the earlier prepared report.
    prepared_.pages = std::move(engine.out_);
    prepared_.title = Title;
    return true;
}

QPrinter& TfrReport::printer()
{
    // Created on first use and then kept, so that the preview and later prints share its settings.
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

bool TfrReport::PrintPreparedReport(const QString& pages, int copies)
{
    lastError_.clear();
    try {
        // Set here because the same printer is reused and would otherwise keep the last title.
        printer().setDocName(Title);
        prepared_.print(printer(), pages, copies);
        return true;
    } catch (const Exception& e) {
        lastError_ = e.Message();
        return false;
    }
}

void TfrReport::ShowPreparedReport(QWidget* parent)
{
    // An existing preview gets the new pages, and no dialog opens.
    if (preview_) {
        preview_->setPrepared(prepared_);
        return;
    }
    TfrPreviewDialog dialog(parent);
    dialog.setWindowTitle(Title);
    // The printer belongs to the report, which outlives this local dialog.
    dialog.preview()->setPrinter(&printer());
    dialog.preview()->setPrepared(prepared_);
    dialog.exec();
}

}  // namespace qx
