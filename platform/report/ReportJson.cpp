// Report definitions as JSON: {"title", "variables": {...}, "pages": [{paper, orientation,
// margins [l,t,r,b] in mm, columns, columnGap, "objects": [bands and views]}]}. Geometry in
// layout units, fonts in points, as in ReportObjects.h.
#include "platform/report/Report.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

namespace qx {

namespace {

// Every check of the loader ends here, so its messages share one prefix. Being noreturn, it can
// close a function that must return a value, as in kindOf, and the code after a failed check can
// count on the check having held.
[[noreturn]] void bad(const QString& why)
{
    throw EReportError(QStringLiteral("Definición de informe inválida: %1").arg(why));
}

// The default stands in for a missing key only. A key that is present with another type, null
// included, is an error. `where` names the page or object in the message.
double num(const QJsonObject& o, const char* key, double def, const QString& where)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return def;
    if (!v.isDouble()) bad(QStringLiteral("%1: \"%2\" debe ser un número").arg(where, QLatin1String(key)));
    return v.toDouble();
}

// A number within [lo, hi]; stored definitions may be damaged, so nothing is converted before
// this check (a huge double cast to int is undefined).
double ranged(const QJsonObject& o, const char* key, double def, double lo, double hi, const QString& where)
{
    const double d = num(o, key, def, where);
    // Written as a negated "inside" test so that a NaN, for which both comparisons are false, is
    // refused too. The default passes through the same test, so it must lie within the limits.
    if (!(d >= lo && d <= hi)) bad(QStringLiteral("%1: \"%2\" fuera de rango").arg(where, QLatin1String(key)));
    return d;
}

// A whole number within [lo, hi].
qint64 whole(const QJsonObject& o, const char* key, qint64 def, qint64 lo, qint64 hi, const QString& where)
{
    // Limits and default travel as double, which holds whole numbers exactly up to 2^53, well past
    // the int and unsigned limits asked for here. 2.0 is accepted as 2; 2.5 passes the range and
    // fails the floor test.
    const double d = ranged(o, key, double(def), double(lo), double(hi), where);
    if (d != std::floor(d)) bad(QStringLiteral("%1: \"%2\" debe ser un número entero").arg(where, QLatin1String(key)));
    return qint64(d);
}

// Geometry in layout units: far beyond any paper, still far inside what painting converts.
constexpr double kMaxUnits = 1e6;

// Takes JSON true and false only: 0, 1 or "true" is an error, not a conversion.
bool flag(const QJsonObject& o, const char* key, bool def, const QString& where)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return def;
    if (!v.isBool()) bad(QStringLiteral("%1: \"%2\" debe ser verdadero o falso").arg(where, QLatin1String(key)));
    return v.toBool();
}

QString str(const QJsonObject& o, const char* key, const QString& where, const QString& def = {})
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return def;
    if (!v.isString()) bad(QStringLiteral("%1: \"%2\" debe ser un texto").arg(where, QLatin1String(key)));
    return v.toString();
}

// Indexed by TfrViewKind, so the order must follow the enum: "text" is at 1, the value of
// TfrViewKind::Text. kindOf searches it to read and writeObject indexes it to write; a new kind
// needs its name here and a higher bound in kindOf's loop.
const char* kKinds[] = {"band", "text", "rich", "picture", "line", "barcode"};

TfrViewKind kindOf(const QString& k, const QString& where)
{
    for (int i = 0; i < 6; ++i)
        if (k == QLatin1String(kKinds[i])) return TfrViewKind(i);
    // An object with no "kind" gets here too, since str() hands over an empty string that matches
    // no entry.
    bad(QStringLiteral("%1: tipo de objeto desconocido \"%2\"").arg(where, k));
}

// Creates the view of the class that "kind" asks for and reads that class's own fields, then fills
// the fields that views share. The unique_ptr frees the half-built view when a check throws, so
// the caller gets a complete view or none.
std::unique_ptr<TfrView> readObject(const QJsonObject& o, const QString& where)
{
    const QString name = str(o, "name", where);
    // Later messages also carry the object's name when it has one, as in: página 1, objeto 2
    // ("Total").
    const QString at = name.isEmpty() ? where : QStringLiteral("%1 (\"%2\")").arg(where, name);
    std::unique_ptr<TfrView> v;
    switch (kindOf(str(o, "kind", at), at)) {
    case TfrViewKind::Band: {
        // The whole int range is let through so that a wrong number reaches the band type message
        // below: 99 is reported as an unknown band type, not as out of range. A missing type means
        // a master data band.
        const int type = int(whole(o, "type", btMasterData, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), at));
        if (!IsValidBandType(type)) bad(QStringLiteral("%1: tipo de banda %2 desconocido").arg(at).arg(type));
        auto b = std::make_unique<TfrBandView>(name, type);
        b->dataSetName = str(o, "dataSet", at);
        b->condition = str(o, "condition", at);
        b->flags = flBandOnFirstPage | flBandOnLastPage;
        v = std::move(b);
        break;
    }
    case TfrViewKind::Text: v = std::make_unique<TfrMemoView>(name); break;
    case TfrViewKind::RichText: {
        auto r = std::make_unique<TfrRichView>(name);
        r->html = str(o, "html", at);
        v = std::move(r);
        break;
    }
    case TfrViewKind::Picture: {
        auto p = std::make_unique<TfrPictureView>(name);
        const QString file = str(o, "picture", at);
        // No file name leaves the picture empty, to be filled by code later. A name that cannot be
        // read refuses the whole definition.
        if (!file.isEmpty() && !p->loadFromFile(file))
            bad(QStringLiteral("%1: no se pudo leer la imagen \"%2\"").arg(at, file));
        p->keepAspect = flag(o, "keepAspect", true, at);
        p->stretch = flag(o, "stretch", true, at);
        v = std::move(p);
        break;
    }
    case TfrViewKind::Line: {
        auto l = std::make_unique<TfrLineView>(name);
        l->penWidth = ranged(o, "penWidth", l->penWidth, 0, 1000, at);
        // The key is tested first because the default is a colour value and not a text; without
        // the key the line keeps the colour it was constructed with.
        if (o.contains(QLatin1String("color"))) l->color = StringToColor(str(o, "color", at));
        v = std::move(l);
        break;
    }
    case TfrViewKind::BarCode: {
        auto b = std::make_unique<TfrBarCodeView>(name);
        b->ratio = ranged(o, "ratio", b->ratio, 0, 1000, at);
        b->showText = flag(o, "showText", b->showText, at);
        v = std::move(b);
        break;
    }
    }
    // Positions may be negative, which places a view left of or above the printable area's corner.
    // Sizes share these limits and get their own message for a negative value just below.
    v->left = ranged(o, "left", 0, -kMaxUnits, kMaxUnits, at);
    v->top = ranged(o, "top", 0, -kMaxUnits, kMaxUnits, at);
    v->width = ranged(o, "width", 0, -kMaxUnits, kMaxUnits, at);
    v->height = ranged(o, "height", 0, -kMaxUnits, kMaxUnits, at);
    if (v->width < 0 || v->height < 0) bad(QStringLiteral("%1: ancho y alto no pueden ser negativos").arg(at));
    // The default is what the view already holds: 16 + 32 = 48 for a band, so it prints on the
    // first and last page, and 0 for the other kinds. The upper limit keeps the cast to unsigned
    // exact.
    v->flags = unsigned(whole(o, "flags", v->flags, 0, std::numeric_limits<unsigned>::max(), at));
    v->visible = flag(o, "visible", true, at);
    v->format = str(o, "format", at);
    const QString align = str(o, "align", at, QStringLiteral("left"));
    if (align == QLatin1String("left")) v->align = TfrHAlign::Left;
    else if (align == QLatin1String("center")) v->align = TfrHAlign::Center;
    else if (align == QLatin1String("right")) v->align = TfrHAlign::Right;
    else bad(QStringLiteral("%1: alineación \"%2\" desconocida").arg(at, align));
    const QString valign = str(o, "valign", at, QStringLiteral("top"));
    if (valign == QLatin1String("top")) v->valign = TfrVAlign::Top;
    else if (valign == QLatin1String("center")) v->valign = TfrVAlign::Center;
    else if (valign == QLatin1String("bottom")) v->valign = TfrVAlign::Bottom;
    else bad(QStringLiteral("%1: alineación vertical \"%2\" desconocida").arg(at, valign));
    // Two forms are accepted: a string, which setText splits at its line breaks, and a list with
    // one string per line, which is what writeObject produces. Appending works because the memo of
    // a new view is empty.
    const QJsonValue text = o.value(QLatin1String("text"));
    if (text.isString()) v->setText(text.toString());
    else if (text.isArray())
        for (const QJsonValue& line : text.toArray()) {
            if (!line.isString()) bad(QStringLiteral("%1: las líneas del texto deben ser textos").arg(at));
            v->memo << line.toString();
        }
    else if (!text.isUndefined()) bad(QStringLiteral("%1: \"text\" debe ser un texto o una lista de textos").arg(at));
    // Without "font" the view keeps the TfrFontDef defaults. Within it, a missing family, size or
    // colour keeps its default as well, and a missing style counts as off.
    if (o.contains(QLatin1String("font"))) {
        const QJsonValue fv = o.value(QLatin1String("font"));
        if (!fv.isObject()) bad(QStringLiteral("%1: \"font\" debe ser un objeto").arg(at));
        const QJsonObject f = fv.toObject();
        v->font.family = str(f, "family", at, v->font.family);
        v->font.size = num(f, "size", v->font.size, at);
        // Zero is refused along with negative sizes; 500 points is still accepted.
        if (v->font.size <= 0 || v->font.size > 500) bad(QStringLiteral("%1: tamaño de letra imposible").arg(at));
        v->font.bold = flag(f, "bold", false, at);
        v->font.italic = flag(f, "italic", false, at);
        v->font.underline = flag(f, "underline", false, at);
        if (f.contains(QLatin1String("color"))) v->font.color = StringToColor(str(f, "color", at));
    }
    return v;
}

// The counterpart of readObject: keys, spellings and enum words must agree in both. A value may be
// left out only where the reader's default gives it back, as with an empty name or a visible view.
QJsonObject writeObject(const TfrView& v)
{
    QJsonObject o;
    o[QStringLiteral("kind")] = QLatin1String(kKinds[int(v.kind())]);
    if (!v.Name().isEmpty()) o[QStringLiteral("name")] = v.Name();
    o[QStringLiteral("left")] = v.left;
    o[QStringLiteral("top")] = v.top;
    o[QStringLiteral("width")] = v.width;
    o[QStringLiteral("height")] = v.height;
    // QJsonValue has no constructor for unsigned; a double holds any 32-bit flag word exactly.
    o[QStringLiteral("flags")] = double(v.flags);
    if (!v.visible) o[QStringLiteral("visible")] = false;
    switch (v.kind()) {
    case TfrViewKind::Band: {
        const auto& b = static_cast<const TfrBandView&>(v);
        o[QStringLiteral("type")] = b.bandType;
        if (!b.dataSetName.isEmpty()) o[QStringLiteral("dataSet")] = b.dataSetName;
        if (!b.condition.isEmpty()) o[QStringLiteral("condition")] = b.condition;
        // A band ends here, so its alignment, format, text and font are not stored and come back
        // with their defaults.
        return o;
    }
    case TfrViewKind::RichText: o[QStringLiteral("html")] = static_cast<const TfrRichView&>(v).html; break;
    case TfrViewKind::Picture: {
        const auto& p = static_cast<const TfrPictureView&>(v);
        // setImage, setPicture and setPainter leave `source` empty, so what they supplied is not
        // stored; after loading, code has to supply it again.
        if (!p.source.isEmpty()) o[QStringLiteral("picture")] = p.source;
        o[QStringLiteral("keepAspect")] = p.keepAspect;
        o[QStringLiteral("stretch")] = p.stretch;
        break;
    }
    case TfrViewKind::Line: {
        const auto& l = static_cast<const TfrLineView&>(v);
        o[QStringLiteral("penWidth")] = l.penWidth;
        o[QStringLiteral("color")] = ColorToString(l.color);
        break;
    }
    case TfrViewKind::BarCode: {
        const auto& b = static_cast<const TfrBarCodeView&>(v);
        o[QStringLiteral("ratio")] = b.ratio;
        o[QStringLiteral("showText")] = b.showText;
        break;
    }
    default: break;
    }
    // Both tables are indexed by the enum values, so their order must follow TfrHAlign and
    // TfrVAlign.
    static const char* aligns[] = {"left", "center", "right"};
    static const char* valigns[] = {"top", "center", "bottom"};
    o[QStringLiteral("align")] = QLatin1String(aligns[int(v.align)]);
    o[QStringLiteral("valign")] = QLatin1String(valigns[int(v.valign)]);
    if (!v.format.isEmpty()) o[QStringLiteral("format")] = v.format;
    if (!v.memo.isEmpty()) o[QStringLiteral("text")] = QJsonArray::fromStringList(v.memo);
    QJsonObject f;
    f[QStringLiteral("family")] = v.font.family;
    f[QStringLiteral("size")] = v.font.size;
    f[QStringLiteral("bold")] = v.font.bold;
    f[QStringLiteral("italic")] = v.font.italic;
    f[QStringLiteral("underline")] = v.font.underline;
    f[QStringLiteral("color")] = ColorToString(v.font.color);
    o[QStringLiteral("font")] = f;
    return o;
}

}  // namespace

// Parses into local pages and variables, checking each value on the way, and hands them to the
// report after the try block. An error in either leaves the report's own pages and variables as
// they were.
void TfrReport::loadFromJson(const QByteArray& json)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError)
        bad(QStringLiteral("JSON mal formado en la posición %1 (%2)").arg(err.offset).arg(err.errorString()));
    if (!doc.isObject()) bad(QStringLiteral("se esperaba un objeto"));
    const QJsonObject root = doc.object();
    std::vector<std::unique_ptr<TfrPage>> pages;
    TfrVariables vars;
    try {
        const QJsonValue pv = root.value(QLatin1String("pages"));
        // A report needs at least one page, so an empty list is refused like a missing one.
        if (!pv.isArray() || pv.toArray().isEmpty()) bad(QStringLiteral("falta la lista de páginas"));
        int n = 0;
        for (const QJsonValue& pageValue : pv.toArray()) {
            const QString where = QStringLiteral("página %1").arg(++n);
            if (!pageValue.isObject()) bad(QStringLiteral("%1 no es un objeto").arg(where));
            const QJsonObject po = pageValue.toObject();
            auto page = std::make_unique<TfrPage>();
            const QString paper = str(po, "paper", where, QStringLiteral("A4"));
            // An empty paper name means a custom size. Width and height are then required in
            // practice: a missing one reads as 0, below the 20 mm minimum.
            if (paper.isEmpty()) {
                page->paperName.clear();
                page->paperWidthMm = num(po, "width", 0, where);
                page->paperHeightMm = num(po, "height", 0, where);
                if (page->paperWidthMm < 20 || page->paperHeightMm < 20 || page->paperWidthMm > 2000 ||
                    page->paperHeightMm > 2000)
                    bad(QStringLiteral("%1: tamaño de papel imposible").arg(where));
            } else {
                page->setPaper(paper);
            }
            const QString orient = str(po, "orientation", where, QStringLiteral("portrait"));
            if (orient != QLatin1String("portrait") && orient != QLatin1String("landscape"))
                bad(QStringLiteral("%1: orientación \"%2\" desconocida").arg(where, orient));
            page->landscape = orient == QLatin1String("landscape");
            if (po.contains(QLatin1String("margins"))) {
                // toArray() gives an empty list for a value that is not an array, so the size test
                // also catches a wrong type.
                const QJsonArray m = po.value(QLatin1String("margins")).toArray();
                if (m.size() != 4) bad(QStringLiteral("%1: \"margins\" lleva cuatro números en mm").arg(where));
                for (const QJsonValue& mv : m)
                    if (!mv.isDouble() || !(mv.toDouble() >= 0 && mv.toDouble() <= 2000))
                        bad(QStringLiteral("%1: \"margins\" lleva cuatro números en mm").arg(where));
                page->marginLeftMm = m[0].toDouble();
                page->marginTopMm = m[1].toDouble();
                page->marginRightMm = m[2].toDouble();
                page->marginBottomMm = m[3].toDouble();
            }
            // Must come after paper, orientation and margins are all set, since landscape swaps
            // the sides. With side margins of 105 mm, A4 portrait leaves 210 - 210 = 0 and is
            // refused, while landscape leaves 297 - 210 = 87 mm and is accepted.
            if (page->printableWidth() <= 0 || page->printableHeight() <= 0)
                bad(QStringLiteral("%1: los márgenes no dejan lugar para imprimir").arg(where));
            // Range and wholeness are checked on the double, before the cast: 2 is accepted, while
            // 0, 1.5 and 21 are refused.
            const double columns = num(po, "columns", 1, where);
            if (!(columns >= 1 && columns <= 20) || columns != std::floor(columns))
                bad(QStringLiteral("%1: cantidad de columnas imposible").arg(where));
            page->columns = int(columns);
            page->columnGap = ranged(po, "columnGap", 0, 0, kMaxUnits, where);
            int k = 0;
            // A missing list reads as empty, so a page without objects is valid. The order of the
            // list becomes the page's definition order, on which searches for the first match
            // depend.
            for (const QJsonValue& ov : po.value(QLatin1String("objects")).toArray()) {
                const QString at = QStringLiteral("%1, objeto %2").arg(where).arg(++k);
                if (!ov.isObject()) bad(QStringLiteral("%1 no es un objeto").arg(at));
                page->add(readObject(ov.toObject(), at));
            }
            pages.push_back(std::move(page));
        }
        const QJsonObject vo = root.value(QLatin1String("variables")).toObject();
        for (auto it = vo.begin(); it != vo.end(); ++it) vars.set(it.key(), Variant::fromQVariant(it.value().toVariant()));
    } catch (const EReportError&) {
        // These already carry the prefix and the place, so they pass unchanged; the next handler
        // would wrap them a second time.
        throw;
    } catch (const Exception& e) {  // a colour or paper name that does not convert
        bad(e.Message());
    }
    pages_ = std::move(pages);
    // The page list was replaced, but variables are merged: a stored one overwrites the report's
    // variable of that name, and those the definition does not mention are left alone.
    for (const QString& name : vars.names()) variables_.set(name, vars.get(name));
    Title = str(root, "title", QStringLiteral("informe"), Title);
}

void TfrReport::loadFromFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EReportError(QStringLiteral("No se pudo abrir la definición de informe \"%1\": %2").arg(fileName, f.errorString()));
    // 64 MiB, tested before the content is read into memory. A file of exactly that size is still
    // accepted.
    if (f.size() > 64 * 1024 * 1024) bad(QStringLiteral("el archivo \"%1\" es demasiado grande").arg(fileName));
    loadFromJson(f.readAll());
}

// Writes what loadFromJson reads, with pages and objects in their present order.
QByteArray TfrReport::toJson() const
{
    QJsonObject root;
    root[QStringLiteral("title")] = Title;
    QJsonArray pages;
    for (const auto& p : pages_) {
        QJsonObject po;
        po[QStringLiteral("paper")] = p->paperName;
        // A named paper stores only its name, and loading takes the size from setPaper. Changed
        // dimensions are therefore kept only when paperName is empty. They are stored before the
        // landscape swap, which the orientation key restores.
        if (p->paperName.isEmpty()) {
            po[QStringLiteral("width")] = p->paperWidthMm;
            po[QStringLiteral("height")] = p->paperHeightMm;
        }
        po[QStringLiteral("orientation")] = p->landscape ? QStringLiteral("landscape") : QStringLiteral("portrait");
        po[QStringLiteral("margins")] = QJsonArray{p->marginLeftMm, p->marginTopMm, p->marginRightMm, p->marginBottomMm};
        po[QStringLiteral("columns")] = p->columns;
        po[QStringLiteral("columnGap")] = p->columnGap;
        QJsonArray objects;
        for (const auto& o : p->objects()) objects.append(writeObject(*o));
        po[QStringLiteral("objects")] = objects;
        pages.append(po);
    }
    root[QStringLiteral("pages")] = pages;
    QJsonObject vars;
    for (const QString& name : variables_.names()) vars[name] = QJsonValue::fromVariant(variables_.get(name).toQVariant());
    if (!vars.isEmpty()) root[QStringLiteral("variables")] = vars;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

}  // namespace qx
