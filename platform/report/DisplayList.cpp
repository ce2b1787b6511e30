/*
 * Records what a QPainter draws on a page as a byte list of operations plus a table of images, and
 * draws it again on another painter. While recording, RecordingEngine writes changed state and
 * drawings through the put functions, and PageRecorder hands over the finished list. Both play()
 * and fromOperations() go through run(), the first to draw and the second to check bytes it is
 * given. Each put function and its get function must agree field by field, since the bytes carry
 * neither field names nor the length of an operation. Bad data throws BadData through
 * Reader::bad().
 */
#include "platform/report/DisplayList.h"

#include "platform/report/StrictBytes.h"

#include <QBitmap>
#include <QBuffer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QTextItem>
#include <QtDebug>

#include <cmath>

namespace qx {

using bytes::BadData;
using bytes::Reader;
using bytes::Writer;

namespace {

// These values are the bytes stored in a list, so renumbering one changes what existing lists
// mean. State changes lie below 32 and drawings from 32 up; RecordingEngine::start() relies on
// that split to tell when a drawing needs a held clip.
enum class Op : quint8 {
    Pen = 1,
    Brush,
    BrushOrigin,
    Background,
    Transform,
    ClipEnabled,
    ClipRegion,
    ClipPath,
    Hints,
    Composition,
    Opacity,
    Rects = 32,
    Lines,
    Ellipse,
    Path,
    Points,
    Polygon,
    Image,
    Pixmap,
    TiledPixmap,
    Text,
};

// Limits for one operation. A report page draws far less; a file that claims more is forged.
constexpr quint32 kMaxItems = 1'000'000;  // rectangles, lines, points or path elements
constexpr quint32 kMaxText = 100'000;
constexpr quint32 kMaxFamily = 1'000;
constexpr quint32 kMaxRegionRects = 10'000;
constexpr quint32 kMaxStops = 1'024;
constexpr quint32 kMaxDashes = 1'024;
// With every part at most 2^28, a position plus a size stays at or below 2^29 and fits an int.
constexpr qint32 kMaxRegionCoord = 1 << 28;
// These flags all fit in one byte. The recorder masks the hints with this set, and the reader
// rejects a byte with a bit outside it.
constexpr quint8 kKnownHints = QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform |
                               QPainter::VerticalSubpixelPositioning | QPainter::LosslessImageRendering |
                               QPainter::NonCosmeticBrushPatterns;

// The resolution fonts in points resolve at when nothing says otherwise (as Qt's own default).
int recordDpi()
{
    if (QCoreApplication::testAttribute(Qt::AA_Use96Dpi)) return 96;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* s = QGuiApplication::primaryScreen()) return qRound(s->logicalDotsPerInchY());
    return 96;
}

// ---- writing: every number is stored so that the reader accepts it back

void putNum(Writer w, double v)
{
    // NaN and infinity become 0; any other number is brought into the range of bytes::kMaxNumber.
    if (!std::isfinite(v)) v = 0;
    w.f64(std::clamp(v, -bytes::kMaxNumber, bytes::kMaxNumber));
}
void putPoint(Writer w, const QPointF& p)
{
    putNum(w, p.x());
    putNum(w, p.y());
}
void putRect(Writer w, const QRectF& r)
{
    putNum(w, r.x());
    putNum(w, r.y());
    putNum(w, r.width());
    putNum(w, r.height());
}
void putColor(Writer w, const QColor& c)
{
    // Sixteen bits per channel in RGB, whatever colour model the QColor used.
    const QRgba64 v = c.rgba64();
    w.u16(v.red());
    w.u16(v.green());
    w.u16(v.blue());
    w.u16(v.alpha());
}
void putTransform(Writer w, const QTransform& t)
{
    for (double v : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()}) putNum(w, v);
}
void putPath(Writer w, const QPainterPath& path)
{
    w.u8(quint8(path.fillRule()));
    w.u32(quint32(path.elementCount()));
    for (int i = 0; i < path.elementCount(); ++i) {
        // A curve takes three elements, a CurveTo and two CurveToData, and they go out as they
        // stand; getPath() puts them together again.
        const QPainterPath::Element e = path.elementAt(i);
        w.u8(quint8(e.type));
        putNum(w, e.x);
        putNum(w, e.y);
    }
}

// ---- reading

QPointF getPoint(Reader& r)
{
    const double x = r.num();
    return {x, r.num()};
}
QRectF getRect(Reader& r)
{
    const double x = r.num(), y = r.num(), w = r.num();
    return {x, y, w, r.num()};
}
QColor getColor(Reader& r)
{
    // The first three channels are read into variables because C++ leaves the order of call
    // arguments open; only one read may stand inside the call.
    const quint16 red = r.u16(), green = r.u16(), blue = r.u16();
    return QColor(QRgba64::fromRgba64(red, green, blue, r.u16()));
}
QTransform getTransform(Reader& r)
{
    double m[9];
    for (double& v : m) v = r.num();
    return QTransform(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
}
// Rebuilds a path through moveTo, lineTo and cubicTo, so the element order must be one that those
// calls could have produced; anything else is rejected.
QPainterPath getPath(Reader& r)
{
    QPainterPath path;
    path.setFillRule(Qt::FillRule(r.choice(2)));
    // One element is 17 bytes: a type byte and two 8-byte numbers.
    const quint32 n = r.count(17, kMaxItems);
    path.reserve(int(n));
    for (quint32 i = 0; i < n; ++i) {
        const auto type = QPainterPath::ElementType(r.choice(4));
        const QPointF at = getPoint(r);
        // A lineTo on an empty path would start from the origin by itself and give one element
        // more than was stored.
        if (i == 0 && type != QPainterPath::MoveToElement)
            Reader::bad(QStringLiteral("un trazado no empieza donde debe"));
        switch (type) {
        case QPainterPath::MoveToElement: path.moveTo(at); break;
        case QPainterPath::LineToElement: path.lineTo(at); break;
        case QPainterPath::CurveToElement: {
            // The curve at i needs elements i+1 and i+2: with n = 4 a curve at 1 is whole, with n
            // = 3 it is cut short.
            if (i + 2 >= n) Reader::bad(QStringLiteral("una curva está incompleta"));
            QPointF c[2];
            for (QPointF& pt : c) {
                if (r.choice(4) != QPainterPath::CurveToDataElement) Reader::bad(QStringLiteral("una curva está incompleta"));
                pt = getPoint(r);
            }
            path.cubicTo(at, c[0], c[1]);
            // Passes over the two data elements read above; the loop adds the third step.
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement: Reader::bad(QStringLiteral("una curva está incompleta"));
        }
    }
    return path;
}
// Checks the index before callers use it on the list, so an empty image list rejects every index.
quint32 getImageIndex(Reader& r, const QList<QImage>& images)
{
    const quint32 i = r.u32();
    if (i >= quint32(images.size())) Reader::bad(QStringLiteral("una imagen no existe"));
    return i;
}
QList<QPointF> getPoints(Reader& r)
{
    const quint32 n = r.count(16, kMaxItems);
    QList<QPointF> pts;
    pts.reserve(n);
    for (quint32 i = 0; i < n; ++i) pts.append(getPoint(r));
    return pts;
}

// Brushes, pens and fonts in both directions.

bool isBrushStyle(quint32 s) { return s <= Qt::ConicalGradientPattern || s == Qt::TexturePattern; }

// Gives each image drawn an index in the list's images and stores it once per cache key, so
// drawing the same QImage again costs only an index. It holds a reference to the recorder's own
// list, which must outlive it.
class ImageTable {
public:
    explicit ImageTable(QList<QImage>& images) : images_(images) {}
    quint32 add(const QImage& img)
    {
        auto it = keys_.constFind(img.cacheKey());
        if (it != keys_.constEnd()) return *it;
        QImage stored = img;
        // The reader refuses images this large; a smaller copy keeps the page loadable.
        if (qint64(img.width()) * img.height() > kMaxPageImagePixels) {
            // Both sides shrink by the square root of the ratio: an image with four times the
            // allowed pixels gets f = 0.5. Cutting to int rounds down, and the lower limit of 1
            // keeps a very thin image from vanishing.
            const double f = std::sqrt(double(kMaxPageImagePixels) / (double(img.width()) * img.height()));
            stored = img.scaled(std::max(1, int(img.width() * f)), std::max(1, int(img.height() * f)), Qt::IgnoreAspectRatio,
                                Qt::SmoothTransformation);
        }
        images_.append(stored);
        const quint32 index = quint32(images_.size() - 1);
        // The key is that of the image as drawn, not of the shrunken copy, so drawing it again
        // finds the copy.
        keys_.insert(img.cacheKey(), index);
        return index;
    }
    // The scale from an image's own pixels to the stored copy's.
    QSizeF factor(quint32 index, const QSize& original) const
    {
        // 1 by 1 for an image kept as it was, 0.5 by 0.5 when the copy has half the sides. The
        // original size must not be empty, as it divides; the draw functions return early on null
        // images.
        const QSize s = images_[index].size();
        return {double(s.width()) / original.width(), double(s.height()) / original.height()};
    }
    // Only the keys go: take() has moved the images away, and an old index would point into a list
    // that no longer holds them.
    void clear() { keys_.clear(); }

private:
    QList<QImage>& images_;
    QHash<qint64, quint32> keys_;
};

// Writes style, colour and transform for every brush, then the fields that a gradient or texture
// adds. getBrush() reads them in the same order.
void putBrush(Writer w, const QBrush& b, ImageTable& images)
{
    // A style the reader does not know goes out as a solid fill in the brush's colour.
    const Qt::BrushStyle style = isBrushStyle(b.style()) ? b.style() : Qt::SolidPattern;
    w.u8(quint8(style));
    putColor(w, b.color());
    putTransform(w, b.transform());
    if (const QGradient* g = b.gradient(); g && style >= Qt::LinearGradientPattern && style <= Qt::ConicalGradientPattern) {
        w.u8(quint8(g->spread()));
        w.u8(quint8(g->coordinateMode()));
        w.u8(quint8(g->interpolationMode()));
        switch (g->type()) {
        case QGradient::LinearGradient: {
            const auto* l = static_cast<const QLinearGradient*>(g);
            putPoint(w, l->start());
            putPoint(w, l->finalStop());
            break;
        }
        case QGradient::RadialGradient: {
            const auto* rg = static_cast<const QRadialGradient*>(g);
            putPoint(w, rg->center());
            putNum(w, rg->centerRadius());
            putPoint(w, rg->focalPoint());
            putNum(w, rg->focalRadius());
            break;
        }
        default: {
            const auto* c = static_cast<const QConicalGradient*>(g);
            putPoint(w, c->center());
            putNum(w, c->angle());
            break;
        }
        }
        const QGradientStops stops = g->stops().mid(0, kMaxStops);
        w.u32(quint32(stops.size()));
        for (const QGradientStop& s : stops) {
            putNum(w, std::clamp(s.first, 0.0, 1.0));
            putColor(w, s.second);
        }
    } else if (style == Qt::TexturePattern) {
        // A one-bit texture is painted in the brush's colour, an image texture in its own, so the
        // flag tells getBrush() which kind to rebuild.
        const bool bitmap = b.texture().depth() == 1;
        w.u8(bitmap);
        w.u32(images.add(b.textureImage()));
    }
}

QBrush getBrush(Reader& r, const QList<QImage>& images)
{
    const quint32 style = r.u8();
    if (!isBrushStyle(style)) Reader::bad(QStringLiteral("un relleno no es conocido"));
    const QColor color = getColor(r);
    const QTransform t = getTransform(r);
    QBrush b;
    if (style >= Qt::LinearGradientPattern && style <= Qt::ConicalGradientPattern) {
        const auto spread = QGradient::Spread(r.choice(3));
        const auto mode = QGradient::CoordinateMode(r.choice(4));
        const auto interpolation = QGradient::InterpolationMode(r.choice(2));
        std::unique_ptr<QGradient> g;
        if (style == Qt::LinearGradientPattern) {
            const QPointF a = getPoint(r);
            g = std::make_unique<QLinearGradient>(a, getPoint(r));
        } else if (style == Qt::RadialGradientPattern) {
            const QPointF c = getPoint(r);
            const double cr = r.num(0, bytes::kMaxNumber);
            const QPointF f = getPoint(r);
            g = std::make_unique<QRadialGradient>(c, cr, f, r.num(0, bytes::kMaxNumber));
        } else {
            const QPointF c = getPoint(r);
            g = std::make_unique<QConicalGradient>(c, r.num());
        }
        g->setSpread(spread);
        g->setCoordinateMode(mode);
        g->setInterpolationMode(interpolation);
        const quint32 n = r.count(16, kMaxStops);
        QGradientStops stops;
        for (quint32 i = 0; i < n; ++i) {
            const double at = r.num(0, 1);
            // Equal positions pass, since two stops at one place make a hard colour edge.
            if (!stops.isEmpty() && at < stops.last().first) Reader::bad(QStringLiteral("un degradado está desordenado"));
            stops.append({at, getColor(r)});
        }
        g->setStops(stops);
        b = QBrush(*g);
    } else if (style == Qt::TexturePattern) {
        const bool bitmap = r.flag();
        const QImage& img = images[getImageIndex(r, images)];
        if (bitmap) b = QBrush(color, QBitmap::fromImage(img));
        else b = QBrush(img);
    } else {
        b = QBrush(color, Qt::BrushStyle(style));
    }
    // Set at the end because each branch above replaces b, and a transform set earlier would be
    // lost.
    b.setTransform(t);
    return b;
}

void putPen(Writer w, const QPen& pen, ImageTable& images)
{
    Qt::PenStyle style = std::min(pen.style(), Qt::CustomDashLine);
    QList<qreal> dashes;
    if (style == Qt::CustomDashLine) {
        double total = 0;
        for (qreal d : pen.dashPattern().mid(0, kMaxDashes)) {
            dashes.append(std::isfinite(d) ? std::clamp(d, 0.0, bytes::kMaxNumber) : 0.0);
            total += dashes.last();
        }
        // getPen() rejects a custom pattern that is empty, odd in length or has next to no total,
        // and it rejects dashes under any other style, so the style and the list are changed
        // together.
        if (dashes.isEmpty() || dashes.size() % 2 || total <= 1e-6) {  // Qt draws no such pattern
            style = Qt::NoPen;
            dashes.clear();
        }
    }
    w.u8(quint8(style));
    putNum(w, std::max(0.0, pen.widthF()));
    putBrush(w, pen.brush(), images);
    // Qt keeps caps as 0x00, 0x10 and 0x20 and joins as 0x00, 0x40, 0x80 and 0x100; the shifts
    // turn them into 0 to 2 and into 0, 1, 2 and 4.
    w.u8(quint8(pen.capStyle() >> 4));
    w.u8(quint8(pen.joinStyle() >> 6));
    putNum(w, std::max(0.0, pen.miterLimit()));
    w.u8(pen.isCosmetic());
    w.u32(quint32(dashes.size()));
    for (qreal d : dashes) putNum(w, d);
    putNum(w, pen.dashOffset());
}

QPen getPen(Reader& r, const QList<QImage>& images)
{
    const auto style = Qt::PenStyle(r.choice(Qt::CustomDashLine + 1));
    const double width = r.num(0, bytes::kMaxNumber);
    const QBrush brush = getBrush(r, images);
    const auto cap = Qt::PenCapStyle(r.choice(3) << 4);
    const quint32 join = r.choice(5);
    // 3 would be 0xc0, which is no join style; the other values below 5 are.
    if (join == 3) Reader::bad(QStringLiteral("un valor no es conocido"));
    QPen pen(brush, width, style, cap, Qt::PenJoinStyle(join << 6));
    pen.setMiterLimit(r.num(0, bytes::kMaxNumber));
    pen.setCosmetic(r.flag());
    const quint32 n = r.count(8, kMaxDashes);
    QList<qreal> dashes;
    double total = 0;
    for (quint32 i = 0; i < n; ++i) {
        dashes.append(r.num(0, bytes::kMaxNumber));
        total += dashes.last();
    }
    const double offset = r.num();
    if (style == Qt::CustomDashLine) {
        // Qt draws a pattern as pairs of dash and gap; an empty one would never advance.
        if (n == 0 || n % 2 || total <= 1e-6) Reader::bad(QStringLiteral("un trazo discontinuo no es válido"));
        pen.setDashPattern(dashes);
    } else if (n) {
        Reader::bad(QStringLiteral("un trazo discontinuo no es válido"));
    }
    pen.setDashOffset(offset);
    return pen;
}

// A font as read from a list. Its size stays apart from the QFont because the size to set depends
// on the device, which drawText() knows only when it draws.
struct StoredFont {
    QFont font;
    double pixels = 0;  // in the coordinates it was drawn in
    QFont sized;        // `font` at that size on the device being drawn on, once it was drawn
    bool hasSized = false;
};

void putFont(Writer w, const QFont& f, int dpi)
{
    w.str(f.family().left(kMaxFamily));
    // A font sized in points has a pixelSize() of -1 and is converted: 12 points at 96 dpi are 16
    // pixels. The floor of 0.001 is the smallest size getFont() accepts.
    putNum(w, std::max(0.001, f.pixelSize() > 0 ? double(f.pixelSize()) : f.pointSizeF() * dpi / 72.0));
    w.u16(quint16(std::clamp(int(f.weight()), 1, 1000)));
    w.u8(quint8(f.style()));
    w.u16(quint16(std::clamp(f.stretch(), 0, 400)));
    w.u8(quint8(f.capitalization()));
    w.u8(quint8(f.letterSpacingType()));
    putNum(w, f.letterSpacing());
    putNum(w, f.wordSpacing());
    w.u8(quint8(f.hintingPreference()));
    w.u16(quint16(f.styleStrategy()));
    w.u8(f.kerning());
    w.u8(f.fixedPitch());
}

// Reads the fields in the order of putFont() and leaves the QFont without a size; that goes to
// pixels for drawText() to apply.
StoredFont getFont(Reader& r)
{
    StoredFont s;
    s.font.setFamily(r.str(kMaxFamily));
    s.pixels = r.num(0.001, 1e6);
    const quint16 weight = r.u16();
    if (weight < 1 || weight > 1000) Reader::bad(QStringLiteral("un tipo de letra no es válido"));
    s.font.setWeight(QFont::Weight(weight));
    s.font.setStyle(QFont::Style(r.choice(3)));
    const quint16 stretch = r.u16();
    if (stretch > 400) Reader::bad(QStringLiteral("un tipo de letra no es válido"));
    s.font.setStretch(stretch);
    s.font.setCapitalization(QFont::Capitalization(r.choice(5)));
    const auto spacingType = QFont::SpacingType(r.choice(2));
    s.font.setLetterSpacing(spacingType, r.num(-1e6, 1e6));
    s.font.setWordSpacing(r.num(-1e6, 1e6));
    s.font.setHintingPreference(QFont::HintingPreference(r.choice(4)));
    s.font.setStyleStrategy(QFont::StyleStrategy(r.u16()));
    s.font.setKerning(r.flag());
    s.font.setFixedPitch(r.flag());
    return s;
}

// Qt's glyph cache misdraws, and can even overrun its buffers, for glyphs stretched far more one
// way than the other; such text (a stored page could ask for it) is drawn as outlines.
bool glyphsStayInProportion(const QPainter& p, const QFont& f)
{
    // The rows of the matrix show what one unit across and one unit down become on the device, so
    // their lengths are the two scales; a font's own stretch widens the first.
    const QTransform m = p.deviceTransform();
    if (m.type() >= QTransform::TxProject) return false;
    const double sx = std::hypot(m.m11(), m.m12()) * (f.stretch() > 0 ? f.stretch() / 100.0 : 1.0);
    const double sy = std::hypot(m.m21(), m.m22());
    // Written as a negation so that NaN also ends here, before the divisions.
    if (!(sx > 0 && sy > 0)) return false;
    // The area of the transformed unit square over the product of its sides is the sine of the
    // angle between the axes: 1 when they are square, 0.5 at 30 degrees, the least allowed.
    const double skewFree = std::fabs(m.determinant()) / (std::hypot(m.m11(), m.m12()) * sy);
    // At scale 1 by 4 the text is drawn as glyphs, at 1 by 5 as outlines.
    return sx / sy <= 4 && sy / sx <= 4 && skewFree >= 0.5;
}

// Draws a recorded text at its baseline in the font size it had, whatever the device's
// resolution: fonts in points would grow with it.
void drawText(QPainter& p, const QPointF& at, const QString& text, StoredFont& sf, double width)
{
    QFont f = sf.font;
    if (!glyphsStayInProportion(p, f)) {
        f.setPointSizeF(sf.pixels * 72.0 / recordDpi());  // a path's font resolves at that resolution
        QPainterPath path;
        path.addText(at, f, text);
        p.fillPath(path, p.pen().brush());
        return;
    }
    // The size is worked out once per font and kept in sf, as long as FontReader hands out the
    // same one.
    if (!sf.hasSized) {
        const int dpi = p.device() ? p.device()->logicalDpiY() : 96;
        // A whole number of pixels is set exactly; setPixelSize() takes only an int, so 10.5
        // pixels at 96 dpi goes in as 7.875 points.
        if (sf.pixels >= 1 && sf.pixels == std::round(sf.pixels) && sf.pixels < 1e6) f.setPixelSize(int(sf.pixels));
        else f.setPointSizeF(sf.pixels * 72.0 / std::max(1, dpi));
        sf.sized = f;
        sf.hasSized = true;
    }
    f = sf.sized;
    if (p.font() != f) p.setFont(f);
    // Only a line with blanks that was given more room than it needs was justified; the text
    // is measured only then.
    if (width > 1e-3 && text.contains(QLatin1Char(' '))) {
        const QFontMetricsF fm(f, p.device());
        // The margin of half a percent absorbs small differences in measuring: a text that
        // measures 200 is spread only when its stored width is over 201.001.
        if (width > fm.horizontalAdvance(text) * 1.005 + 1e-3) {  // a justified line
            // Text in a rectangle hangs from its top, so the top is set one ascent above the
            // baseline.
            p.drawText(QRectF(at.x(), at.y() - fm.ascent(), width, fm.height()),
                       Qt::TextSingleLine | Qt::TextDontClip | Qt::TextForceLeftToRight | Qt::TextJustificationForced |
                           Qt::AlignJustify,
                       text);
            return;
        }
    }
    p.drawText(at, text);
}

// A bitmap draws its set bits in the pen's colour, as it did when it was recorded.
QPixmap toPixmap(const QImage& img, bool bitmap)
{
    return bitmap ? QPixmap(QBitmap::fromImage(img)) : QPixmap::fromImage(img);
}

// The font of the text before: a page draws most of its texts in a few fonts, so one that is
// stored again byte for byte is neither read nor sized again.
class FontReader {
public:
    // The returned reference points at the one font kept here, so it holds until the next call
    // that reads another font.
    StoredFont& read(Reader& r)
    {
        const char* at = r.position();
        // The bytes carry the font in full, so equal bytes mean an equal font; the length test
        // keeps the comparison inside the data.
        if (!last_.isEmpty() && r.left() >= last_.size() && std::memcmp(at, last_.constData(), size_t(last_.size())) == 0) {
            r.skip(last_.size());
            return font_;
        }
        // A new StoredFont arrives with hasSized false, so drawText() sizes it afresh.
        font_ = getFont(r);
        last_ = QByteArray(at, r.position() - at);
        return font_;
    }

private:
    QByteArray last_;
    StoredFont font_;
};

// Reads the operations one after another; with a painter it draws them, without it only
// checks them. Both go through the same code, so what was accepted is what is drawn.
int run(Reader& r, const QList<QImage>& images, QPainter* p)
{
    // Recorded transforms are complete ones for the page, so each is combined with what the
    // painter had at the start and does not build on the one before.
    const QTransform base = p ? p->transform() : QTransform();
    FontReader fonts;
    int count = 0;
    while (!r.atEnd()) {
        switch (Op(r.u8())) {
        case Op::Pen: {
            // Each case reads all its fields before it looks at p, so a check without a painter
            // moves through the bytes exactly as a drawing does.
            const QPen pen = getPen(r, images);
            if (p && p->pen() != pen) p->setPen(pen);
            break;
        }
        case Op::Brush: {
            const QBrush b = getBrush(r, images);
            if (p) p->setBrush(b);
            break;
        }
        case Op::BrushOrigin: {
            const QPointF o = getPoint(r);
            if (p) p->setBrushOrigin(o);
            break;
        }
        case Op::Background: {
            const auto mode = Qt::BGMode(r.choice(2));
            const QBrush b = getBrush(r, images);
            if (p) {
                p->setBackgroundMode(mode);
                p->setBackground(b);
            }
            break;
        }
        case Op::Transform: {
            const QTransform t = getTransform(r);
            // t * base applies t first and then base, so page coordinates are carried into the
            // place and scale the caller set.
            if (p) p->setTransform(t * base);
            break;
        }
        case Op::ClipEnabled: {
            const bool on = r.flag();
            if (p) p->setClipping(on);
            break;
        }
        case Op::ClipRegion: {
            const auto op = Qt::ClipOperation(r.choice(3));
            const quint32 n = r.count(16, kMaxRegionRects);
            QList<QRect> rects;
            rects.reserve(n);
            for (quint32 i = 0; i < n; ++i) {
                qint32 v[4];
                for (qint32& x : v) {
                    x = r.i32();
                    if (x < -kMaxRegionCoord || x > kMaxRegionCoord) Reader::bad(QStringLiteral("un recorte está fuera de rango"));
                }
                if (v[2] < 0 || v[3] < 0) Reader::bad(QStringLiteral("un recorte está fuera de rango"));
                rects.append(QRect(v[0], v[1], v[2], v[3]));
            }
            if (p) {
                QRegion region;
                region.setRects(rects.constData(), int(rects.size()));
                p->setClipRegion(region, op);
            }
            break;
        }
        case Op::ClipPath: {
            const auto op = Qt::ClipOperation(r.choice(3));
            const QPainterPath path = getPath(r);
            if (p) p->setClipPath(path, op);
            break;
        }
        case Op::Hints: {
            const quint8 h = r.u8();
            if (h & ~kKnownHints) Reader::bad(QStringLiteral("un valor no es conocido"));
            if (p) {
                // setRenderHints() changes only the flags it is given, so all known ones are
                // turned off before the stored ones are turned on.
                p->setRenderHints(QPainter::RenderHints(kKnownHints), false);
                p->setRenderHints(QPainter::RenderHints(h), true);
            }
            break;
        }
        case Op::Composition: {
            const auto mode = QPainter::CompositionMode(r.choice(QPainter::RasterOp_NotDestination + 1));
            if (p) p->setCompositionMode(mode);
            break;
        }
        case Op::Opacity: {
            const double o = r.num(0, 1);
            if (p) p->setOpacity(o);
            break;
        }
        case Op::Rects: {
            const quint32 n = r.count(32, kMaxItems);
            QList<QRectF> rects;
            rects.reserve(n);
            for (quint32 i = 0; i < n; ++i) rects.append(getRect(r));
            if (p) p->drawRects(rects.constData(), int(n));
            break;
        }
        case Op::Lines: {
            const quint32 n = r.count(32, kMaxItems);
            QList<QLineF> lines;
            lines.reserve(n);
            for (quint32 i = 0; i < n; ++i) {
                const QPointF a = getPoint(r);
                lines.append(QLineF(a, getPoint(r)));
            }
            if (p) p->drawLines(lines.constData(), int(n));
            break;
        }
        case Op::Ellipse: {
            const QRectF e = getRect(r);
            if (p) p->drawEllipse(e);
            break;
        }
        case Op::Path: {
            const QPainterPath path = getPath(r);
            if (p) p->drawPath(path);
            break;
        }
        case Op::Points: {
            const QList<QPointF> pts = getPoints(r);
            if (p) p->drawPoints(pts.constData(), int(pts.size()));
            break;
        }
        case Op::Polygon: {
            const auto mode = QPaintEngine::PolygonDrawMode(r.choice(4));
            const QList<QPointF> pts = getPoints(r);
            if (!p) break;
            switch (mode) {
            case QPaintEngine::OddEvenMode: p->drawPolygon(pts.constData(), int(pts.size()), Qt::OddEvenFill); break;
            case QPaintEngine::WindingMode: p->drawPolygon(pts.constData(), int(pts.size()), Qt::WindingFill); break;
            case QPaintEngine::ConvexMode: p->drawConvexPolygon(pts.constData(), int(pts.size())); break;
            case QPaintEngine::PolylineMode: p->drawPolyline(pts.constData(), int(pts.size())); break;
            }
            break;
        }
        case Op::Image: {
            const QRectF target = getRect(r);
            const QImage& img = images[getImageIndex(r, images)];
            const QRectF source = getRect(r);
            const auto flags = Qt::ImageConversionFlags(r.u32() & 0xffff);
            if (p) p->drawImage(target, img, source, flags);
            break;
        }
        case Op::Pixmap: {
            const QRectF target = getRect(r);
            const bool bitmap = r.flag();
            const QImage& img = images[getImageIndex(r, images)];
            const QRectF source = getRect(r);
            if (p) p->drawPixmap(target, toPixmap(img, bitmap), source);
            break;
        }
        case Op::TiledPixmap: {
            const QRectF target = getRect(r);
            const bool bitmap = r.flag();
            const QImage& img = images[getImageIndex(r, images)];
            const QPointF offset = getPoint(r);
            if (p) p->drawTiledPixmap(target, toPixmap(img, bitmap), offset);
            break;
        }
        case Op::Text: {
            const QPointF at = getPoint(r);
            const QString text = r.str(kMaxText);
            StoredFont& font = fonts.read(r);
            const double width = r.num(0, bytes::kMaxNumber);
            if (p) drawText(*p, at, text, font, width);
            break;
        }
        default: Reader::bad(QStringLiteral("una operación de dibujo no es conocida"));
        }
        // Counted once per operation, as RecordingEngine::write() counts, which gives a loaded
        // list its count_.
        ++count;
    }
    return count;
}

}  // namespace

// ---------------------------------------------------------------- recording

class RecordingEngine : public QPaintEngine {
public:
    // AllFeatures makes QPainter hand over gradients, transforms and opacity as they are instead
    // of breaking them down itself. images_ refers to list.images_, so list is declared before it
    // and is only ever assigned to.
    RecordingEngine() : QPaintEngine(AllFeatures), images_(list.images_) {}

    bool begin(QPaintDevice* device) override
    {
        device_ = device;
        return true;
    }
    bool end() override { return true; }
    Type type() const override { return User; }

    // Writes one operation for each kind of state that changed, and decides whether a new clip can
    // be held. Fonts are not written here; drawTextItem() stores one with each text.
    void updateState(const QPaintEngineState& s) override
    {
        DirtyFlags f = s.state();
        Writer w(list.ops_);
        const DirtyFlags clipFlags = f & (DirtyClipEnabled | DirtyClipRegion | DirtyClipPath);
        // Setting NoClip arrives as a clip change, so it is told apart from a new clip by the
        // operation.
        const bool clipOff = (f & (DirtyClipRegion | DirtyClipPath)) && s.clipOperation() == Qt::NoClip;
        if (f & DirtyTransform) held_ = false;  // a held clip is tested in the coordinates it was set in
        // Any change of the clip ends the hold: removing the clip may undo it, anything else keeps
        // it in the list.
        if (held_ && clipFlags) {
            held_ = false;
            if (clipOff) {
                // Nothing drawn while it held went outside it: the clip and its end are left out.
                list.ops_.remove(heldAt_, heldSize_);
                list.count_ -= heldCount_;
                clipSet_ = false;
                f &= ~clipFlags;
            }
        }
        const qsizetype clipAt = list.ops_.size();
        const int countAt = list.count_;
        if (f & DirtyPen) putPen(start(Op::Pen), s.pen(), images_);
        if (f & DirtyBrush) putBrush(start(Op::Brush), s.brush(), images_);
        if (f & DirtyBrushOrigin) putPoint(start(Op::BrushOrigin), s.brushOrigin());
        if (f & (DirtyBackground | DirtyBackgroundMode)) {
            start(Op::Background).u8(quint8(s.backgroundMode()));
            putBrush(w, s.backgroundBrush(), images_);
        }
        // Goes out before the clips because QPainter reads a clip in the transform current when it
        // is set.
        if (f & DirtyTransform) putTransform(start(Op::Transform), s.transform());
        if (f & DirtyClipEnabled) start(Op::ClipEnabled).u8(s.isClipEnabled());
        if (f & DirtyClipRegion) {
            const QRegion region = s.clipRegion();
            if (region.rectCount() > int(kMaxRegionRects)) {  // as a path it has no such limit
                QPainterPath path;
                path.addRegion(region);
                start(Op::ClipPath).u8(quint8(s.clipOperation()));
                putPath(w, path);
            } else {
                start(Op::ClipRegion).u8(quint8(s.clipOperation()));
                w.u32(quint32(region.rectCount()));
                for (const QRect& r : region) {
                    // Clamped to the limits the reader checks, so a huge region is recorded as a
                    // bounded one.
                    const QRect c(std::clamp(r.x(), -kMaxRegionCoord, kMaxRegionCoord),
                                  std::clamp(r.y(), -kMaxRegionCoord, kMaxRegionCoord),
                                  std::clamp(r.width(), 0, kMaxRegionCoord), std::clamp(r.height(), 0, kMaxRegionCoord));
                    for (int v : {c.x(), c.y(), c.width(), c.height()}) w.i32(v);
                }
            }
        }
        if (f & DirtyClipPath) {
            start(Op::ClipPath).u8(quint8(s.clipOperation()));
            putPath(w, limited(s.clipPath()));
        }
        if (f & clipFlags) {
            // Read before clipSet_ changes: only a clip set where none was can be dropped later
            // without bringing back an earlier one.
            const bool hadClip = clipSet_;
            if (f & (DirtyClipRegion | DirtyClipPath)) clipSet_ = !clipOff;
            // A rectangle set where there was no clip, as a text box sets one, waits to be needed.
            if (!hadClip && clipSet_ && s.isClipEnabled() &&
                (s.clipOperation() == Qt::ReplaceClip || s.clipOperation() == Qt::IntersectClip) &&
                clipRect(s, f, heldRect_)) {
                held_ = true;
                heldAt_ = clipAt;
                heldSize_ = list.ops_.size() - clipAt;
                heldCount_ = list.count_ - countAt;
            }
        }
        if (f & DirtyHints) start(Op::Hints).u8(quint8(int(s.renderHints()) & kKnownHints));
        if (f & DirtyCompositionMode) start(Op::Composition).u8(quint8(s.compositionMode()));
        if (f & DirtyOpacity) putNum(start(Op::Opacity), std::clamp(s.opacity(), 0.0, 1.0));
    }

    void drawRects(const QRectF* rects, int n) override
    {
        // A count above the reader's limit is split: 2,500,000 rectangles become three operations
        // of 1,000,000, 1,000,000 and 500,000. An n of 0 writes nothing.
        for (int from = 0; from < n; from += int(kMaxItems)) {
            const int k = std::min(n - from, int(kMaxItems));
            Writer w = start(Op::Rects);
            w.u32(quint32(k));
            for (int i = from; i < from + k; ++i) putRect(w, rects[i]);
        }
    }
    void drawLines(const QLineF* lines, int n) override
    {
        for (int from = 0; from < n; from += int(kMaxItems)) {
            const int k = std::min(n - from, int(kMaxItems));
            Writer w = start(Op::Lines);
            w.u32(quint32(k));
            for (int i = from; i < from + k; ++i) {
                putPoint(w, lines[i].p1());
                putPoint(w, lines[i].p2());
            }
        }
    }
    void drawEllipse(const QRectF& r) override { putRect(start(Op::Ellipse), r); }
    void drawPath(const QPainterPath& path) override { putPath(start(Op::Path), limited(path)); }
    void drawPoints(const QPointF* pts, int n) override
    {
        for (int from = 0; from < n; from += int(kMaxItems)) {
            const int k = std::min(n - from, int(kMaxItems));
            putPoints(start(Op::Points), pts + from, k);
        }
    }
    void drawPolygon(const QPointF* pts, int n, PolygonDrawMode mode) override
    {
        // Unlike rectangles, a polygon cannot be cut into parts without changing its outline and
        // fill, so it is dropped whole.
        if (n > int(kMaxItems)) {
            qWarning("qxreport: a polygon of %d points is beyond what a page keeps; it is left out", n);
            return;
        }
        Writer w = start(Op::Polygon);
        w.u8(quint8(mode));
        putPoints(w, pts, n);
    }
    void drawImage(const QRectF& r, const QImage& img, const QRectF& sr, Qt::ImageConversionFlags flags) override
    {
        // A null image has no size, and factor() would divide by zero.
        if (img.isNull()) return;
        const quint32 index = images_.add(img);
        Writer w = start(Op::Image);
        putRect(w, r);
        w.u32(index);
        putRect(w, scaledSource(index, img.size(), sr));
        w.u32(quint32(flags) & 0xffff);
    }
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override
    {
        if (pm.isNull()) return;
        const quint32 index = images_.add(pm.toImage());
        Writer w = start(Op::Pixmap);
        putRect(w, r);
        w.u8(pm.depth() == 1);
        w.u32(index);
        putRect(w, scaledSource(index, pm.size(), sr));
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap& pm, const QPointF& offset) override
    {
        if (pm.isNull()) return;
        Writer w = start(Op::TiledPixmap);
        putRect(w, r);
        w.u8(pm.depth() == 1);
        w.u32(images_.add(pm.toImage()));
        putPoint(w, offset);
    }
    void drawTextItem(const QPointF& at, const QTextItem& ti) override
    {
        const QString text = ti.text();
        if (text.isEmpty()) {  // glyphs without their characters: drawn as outlines
            QPaintEngine::drawTextItem(at, ti);
            return;
        }
        // Decorations (underline, strike-out) reach us apart, as lines or rectangles.
        if (held_ && !inside(at, ti, text, heldRect_)) held_ = false;
        // Uses write() and not start(), which would end the hold for a text that lies inside the
        // clip.
        Writer w = write(Op::Text);
        putPoint(w, at);
        w.str(text.left(kMaxText));
        // A page writes most of its texts in a few fonts: the last one's bytes are kept.
        const QFont font = ti.font();
        // The font is compared before it is encoded again; the bytes still go into the list in
        // full with each text, so a reader needs nothing from an earlier one.
        if (fontBytes_.isEmpty() || !(font == lastFont_)) {
            fontBytes_.clear();
            putFont(Writer(fontBytes_), font, dpi);
            lastFont_ = font;
        }
        w.bytes(fontBytes_);
        // 0 tells drawText() to place the text without looking for justification.
        putNum(w, keepWidths ? std::max(0.0, double(ti.width())) : 0.0);
    }

    // Hands over the list and starts an empty one. Call it after the painter has ended: a state
    // set before is not written again, while play() starts from the defaults.
    DisplayList take()
    {
        held_ = false;
        clipSet_ = false;
        DisplayList out = std::move(list);
        list = DisplayList();
        images_.clear();
        return out;
    }

    const int dpi = recordDpi();
    bool keepWidths = true;
    DisplayList list;

private:
    // Any drawing but a text inside it needs the held clip.
    Writer start(Op op)
    {
        // State changes leave the hold alone; drawings end it, as only texts are tested against
        // the clip.
        if (op >= Op::Rects) held_ = false;
        return write(op);
    }
    Writer write(Op op)
    {
        // Each operation is its Op byte followed by its fields, with no length, so a caller must
        // write every field the reader expects.
        list.ops_.append(char(op));
        ++list.count_;
        return Writer(list.ops_);
    }
    static void putPoints(Writer w, const QPointF* pts, int n)
    {
        w.u32(quint32(n));
        for (int i = 0; i < n; ++i) putPoint(w, pts[i]);
    }
    static QPainterPath limited(const QPainterPath& path)
    {
        if (path.elementCount() <= int(kMaxItems)) return path;
        qWarning("qxreport: a path of %d elements is beyond what a page keeps; it is left out", path.elementCount());
        // An empty path takes its place, so the operation still has the fields the reader expects.
        return {};
    }
    QRectF scaledSource(quint32 index, const QSize& original, const QRectF& sr) const
    {
        // With a copy at half the sides, a source of 4000 by 2000 becomes 2000 by 1000.
        const QSizeF f = images_.factor(index, original);
        return {sr.x() * f.width(), sr.y() * f.height(), sr.width() * f.width(), sr.height() * f.height()};
    }

    // The clip as one rectangle, when it is one.
    static bool clipRect(const QPaintEngineState& s, DirtyFlags f, QRectF& out)
    {
        if ((f & DirtyClipRegion) && (f & DirtyClipPath)) return false;
        if (f & DirtyClipRegion) {
            const QRegion region = s.clipRegion();
            if (region.rectCount() != 1) return false;
            out = QRectF(region.boundingRect());
            return true;
        }
        if (!(f & DirtyClipPath)) return false;
        const QPainterPath path = s.clipPath();
        // A rectangle path is a move, three lines and a closing line.
        if (path.elementCount() != 5) return false;
        QPainterPath rect;
        rect.addRect(path.boundingRect());
        // Other shapes of four sides also have five elements, so the path is compared with one
        // built from its bounding box.
        if (!(rect == path)) return false;
        out = path.boundingRect();
        return true;
    }

    struct Glyph {
        QRectF ink;  // from the origin on the baseline
        double advance = 0;
    };
    // Measurements of one font. inside() finds it by comparing fonts and fills glyphs as
    // characters turn up.
    struct FontInk {
        QFont font;
        QFontMetricsF metrics;
        QHash<char16_t, Glyph> glyphs;
    };

    // Whether every glyph of the text lies inside `clip`: from each character's own ink and
    // advance, with room for kerning, so no text that the clip would cut passes.
    bool inside(const QPointF& at, const QTextItem& ti, const QString& text, const QRectF& clip)
    {
        const QFont f = ti.font();
        // Right-to-left text, changed capitals and added spacing put glyphs where a sum of single
        // characters does not show them. A false only keeps the clip in the list, so it is the
        // answer in doubt.
        if ((ti.renderFlags() & QTextItem::RightToLeft) || f.capitalization() != QFont::MixedCase ||
            f.letterSpacing() != 0 || f.wordSpacing() != 0)
            return false;
        FontInk* ink = nullptr;
        for (auto& k : inks_)
            if (k->font == f) {
                ink = k.get();
                break;
            }
        if (!ink) {
            if (inks_.size() >= 16) inks_.erase(inks_.begin());
            inks_.push_back(std::make_unique<FontInk>(FontInk{f, QFontMetricsF(f, device_), {}}));
            ink = inks_.back().get();
        }
        double top = 0, bottom = 0, left = 1e9, right = -1e9, advances = 0;
        for (QChar c : text) {
            // Half a surrogate pair cannot be measured alone, and a combining mark is placed by
            // the character before it.
            if (c.isSurrogate() || c.category() == QChar::Mark_NonSpacing) return false;
            auto it = ink->glyphs.find(c.unicode());
            if (it == ink->glyphs.end())
                it = ink->glyphs.insert(c.unicode(), Glyph{ink->metrics.boundingRect(c), ink->metrics.horizontalAdvance(c)});
            advances += it->advance;
            // A blank counts in the advances but has nothing the clip could cut.
            if (it->ink.isEmpty()) continue;
            top = std::min(top, it->ink.top());
            bottom = std::max(bottom, it->ink.bottom());
            left = std::min(left, it->ink.left());
            // How far ink reaches past its own advance: a right edge of 11 with an advance of 10
            // gives 1, and a glyph inside its advance gives a negative.
            right = std::max(right, it->ink.right() - it->advance);
        }
        if (left > 1e8) return true;  // blanks only: nothing to cut
        // Each glyph starts at or after `at` and ends its advance at or before the item's end;
        // kerning or justification moves an end by at most what the item's width and the
        // plain advances differ. The glyph boxes are whole pixels around the ink already; the
        // margin is for where the layout rounds positions.
        constexpr double kMargin = 0.25;
        // An item 103 wide with plain advances of 100 gets 3.25 to the right.
        const double slack = kMargin + std::fabs(ti.width() - advances);
        const QRectF box(QPointF(at.x() + left - kMargin, at.y() + top - kMargin),
                         QPointF(at.x() + ti.width() + right + slack, at.y() + bottom + kMargin));
        return clip.contains(box);
    }

    ImageTable images_;
    QPaintDevice* device_ = nullptr;
    // A clip rectangle no drawing has needed yet: its operations, from heldAt_, are taken out
    // again if it ends before anything is drawn outside it.
    bool held_ = false;
    bool clipSet_ = false;  // a clip path or region is set, enabled or not
    QRectF heldRect_;
    qsizetype heldAt_ = 0, heldSize_ = 0;
    int heldCount_ = 0;
    std::vector<std::unique_ptr<FontInk>> inks_;
    QFont lastFont_;
    QByteArray fontBytes_;
};

PageRecorder::PageRecorder(const QSize& size) : size_(size), engine_(std::make_unique<RecordingEngine>()) {}

// Defined here, where RecordingEngine is a complete type; unique_ptr needs that to delete it.
PageRecorder::~PageRecorder() = default;

QPaintEngine* PageRecorder::paintEngine() const { return engine_.get(); }

DisplayList PageRecorder::takeList() { return engine_->take(); }

// Without widths each text stores 0, and drawText() then spreads none of them.
void PageRecorder::setKeepTextWidths(bool keep) { engine_->keepWidths = keep; }

int PageRecorder::metric(PaintDeviceMetric m) const
{
    // The device reports the resolution the engine uses to turn points into pixels, so text is
    // laid out and stored at one scale.
    const int dpi = engine_->dpi;
    switch (m) {
    case PdmWidth: return size_.width();
    case PdmHeight: return size_.height();
    // 960 pixels at 96 dpi are 254 mm.
    case PdmWidthMM: return qRound(size_.width() * 25.4 / dpi);
    case PdmHeightMM: return qRound(size_.height() * 25.4 / dpi);
    case PdmNumColors: return 0xffffff;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return dpi;
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
    }
    return QPaintDevice::metric(m);
}

// ---------------------------------------------------------------- list

void DisplayList::play(QPainter& p) const
{
    if (ops_.isEmpty()) return;
    // Paired with the restore() below, which gives the caller its painter state back even when
    // run() stops on bad data.
    p.save();
    // A recorder starts from a new painter's state; so does the page, whatever `p` was doing.
    p.setPen(QPen());
    p.setBrush(QBrush());
    p.setBrushOrigin(0, 0);
    p.setBackgroundMode(Qt::TransparentMode);
    p.setBackground(Qt::white);
    p.setOpacity(1);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    Reader r(ops_);
    try {
        run(r, images_, &p);
    } catch (const BadData&) {
        // fromOperations checked the list; nothing else builds one from bytes
    }
    p.restore();
}

DisplayList DisplayList::fromOperations(const QByteArray& ops, QList<QImage> images)
{
    Reader r(ops);
    DisplayList out;
    // The whole list is run through without a painter first; bad bytes throw here, so no list is
    // returned with them.
    out.count_ = run(r, images, nullptr);
    out.ops_ = ops;
    // Moved only now, since run() checked the image indexes against this list.
    out.images_ = std::move(images);
    return out;
}

QImage DecodeStoredImage(const QByteArray& png, qint64 maxPixels)
{
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // With the format named and detection off, data that is not PNG is refused instead of going to
    // another image plugin.
    reader.setDecideFormatFromContent(false);
    // The header says how big the image is before a pixel is decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) Reader::bad(QStringLiteral("una imagen es ilegible"));
    // Multiplied as qint64: 100,000 by 100,000 pixels would overflow an int.
    if (qint64(size.width()) * size.height() > maxPixels) Reader::bad(QStringLiteral("una imagen es demasiado grande"));
    QImage img;
    // The decoded size must match the header, as the limit was checked against the header alone.
    if (!reader.read(&img) || img.size() != size) Reader::bad(QStringLiteral("una imagen es ilegible"));
    return img;
}

}  // namespace qx
