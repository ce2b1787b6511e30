/*
 * Turns one dental operation into its text record and back, reads the oldest binary form, and
 * draws its symbol on the teeth in its slots. Load and OldLoad parse into locals and then replace
 * the fields and teeth; Save writes the fields in the order Load reads them, so the two have to
 * change together. Paint checks that there is a first tooth and hands over to PaintKind, whose
 * helpers take their geometry from it, so teeth need their rectangles set before a paint. Slots
 * are plain pointers; FOwned keeps alive the teeth the loaders created.
 */
#include "dental/charts/Operacion.h"

#include "platform/core/Exceptions.h"
#include "platform/core/TextCodecs.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <optional>

using qx::dental::Rect;
using qx::dental::Round;

namespace {

[[noreturn]] void Malformed(const char* field)
{
    throw qx::EConvertError(
        QStringLiteral("Registro de operación dental no válido: campo %1").arg(QLatin1String(field)));
}

// The record's fields front to back. Numbers are plain decimal digits, as Save writes them.
class Fields {
public:
    explicit Fields(QStringView s) : s_(s) {}

    QStringView Take(qsizetype n, const char* field)
    {
        if (s_.size() - pos_ < n) Malformed(field);
        const QStringView out = s_.sliced(pos_, n);
        pos_ += n;
        return out;
    }
    // Yields nothing for empty text, a lone minus or a character that is no digit; "-05" gives -5.
    // There is no overflow check: the callers pass at most eight characters, far below the limit
    // of qint64.
    static std::optional<qint64> Decimal(QStringView t)
    {
        if (t.isEmpty()) return std::nullopt;
        bool neg = false;
        if (t.front() == u'-') {
            neg = true;
            t = t.sliced(1);
            if (t.isEmpty()) return std::nullopt;
        }
        qint64 v = 0;
        for (QChar c : t) {
            if (c < u'0' || c > u'9') return std::nullopt;
            v = v * 10 + (c.unicode() - u'0');
        }
        return neg ? -v : v;
    }
    static std::optional<qint64> Hex(QStringView t)
    {
        if (t.isEmpty()) return std::nullopt;
        qint64 v = 0;
        for (QChar c : t) {
            const int d = c >= u'0' && c <= u'9'   ? c.unicode() - u'0'
                          : c >= u'A' && c <= u'F' ? c.unicode() - u'A' + 10
                          : c >= u'a' && c <= u'f' ? c.unicode() - u'a' + 10
                                                   : -1;
            if (d < 0) return std::nullopt;
            v = v * 16 + d;
        }
        return v;
    }
    // A field that must be a non-negative number no greater than max.
    int Number(qsizetype width, int max, const char* field)
    {
        const QStringView t = Take(width, field);
        // Decimal would accept a minus, so the digits are checked first. The callers ask for at
        // least one character, so after this loop Decimal cannot come back empty.
        for (QChar c : t)
            if (c < u'0' || c > u'9') Malformed(field);
        const qint64 v = *Decimal(t);
        if (v > max) Malformed(field);
        return static_cast<int>(v);
    }
    QStringView Rest()
    {
        const QStringView out = s_.sliced(pos_);
        pos_ = s_.size();
        return out;
    }

private:
    QStringView s_;
    qsizetype pos_ = 0;
};

// Pads but does not cut: 7 in width 3 gives 007, while 1000 would give four digits and shift the
// fields behind it. Save therefore checks the values that could grow too wide first.
QString Padded(qint64 v, int width)
{
    return QString::number(v).rightJustified(width, u'0');
}

QString Hex8(qx::TColor c)
{
    return QString::number(static_cast<std::uint32_t>(c), 16).toUpper().rightJustified(8, u'0');
}

[[noreturn]] void TooWide(const char* field, qint64 v)
{
    throw qx::EConvertError(QStringLiteral("El valor %1 de %2 no cabe en el registro de la operación dental")
                                .arg(v)
                                .arg(QLatin1String(field)));
}

QString RepairedWidth(qint64 stored, int kept)
{
    return QStringLiteral("ancho de línea %1 llevado a %2").arg(stored).arg(kept);
}

bool IsRegionType(TOperationType t) { return t == otLleno || t == otLlenoDoble || t == otPerimetro; }

QPolygon Poly(std::initializer_list<QPoint> pts) { return QPolygon(QList<QPoint>(pts)); }

}  // namespace

TOperacion::TOperacion() = default;
TOperacion::~TOperacion() = default;

std::unique_ptr<TOperacion> TOperacion::Create()
{
    return std::make_unique<TOperacion>();
}

// An index outside 0 to 4 is ignored. The current FType decides what the call means, so set the
// type before the regions: on otLleno SetCara(2, true) marks region 2, on otCirculo the same call
// marks all five.
void TOperacion::SetCara(int i, bool v)
{
    if (i < 0 || i > 4) return;
    if (IsRegionType(FType))
        FCaras[i] = v;
    else
        FCaras.fill(v);
}

TCarasDiente TOperacion::getAfCaras() const
{
    TCarasDiente out;
    const TDiente* d = GetDiente(0);
    if (!d) return out;
    for (int i = 0; i < 5; ++i)
        if (FCaras[i]) out.Include(d->CaraToCaraD(i));
    return out;
}

// Writes FCaras directly instead of through SetCara, so the given faces are kept one by one
// whatever the type. Without a first tooth there is nothing to map them with and the old marks
// stay.
void TOperacion::setAfCaras(TCarasDiente caras)
{
    const TDiente* d = GetDiente(0);
    if (!d) return;
    FCaras.fill(false);
    for (int c = cdDistal; c <= cdLingual; ++c)
        if (caras.Contains(TCaraDiente(c)))
            if (const int r = d->CaraDToCara(TCaraDiente(c)); r >= 0 && r <= 4) FCaras[r] = true;
}

TDiente* TOperacion::GetDiente(int i) const
{
    return i >= 0 && i < CantDientes() ? FDientes[i] : nullptr;
}

// Deletes d if it is in FOwned and does nothing for a tooth that belongs to someone else. Callers
// take d out of the slots first, since the pointer is dead afterwards.
void TOperacion::ReleaseOwned(TDiente* d)
{
    if (!d) return;
    auto it = std::find_if(FOwned.begin(), FOwned.end(), [d](const auto& o) { return o.get() == d; });
    if (it != FOwned.end()) FOwned.erase(it);
}

void TOperacion::SetDiente(int i, TDiente* d)
{
    if (i == CantDientes()) {
        FDientes.push_back(d);
    } else if (i >= 0 && i < CantDientes()) {
        if (FDientes[i] == d) return;
        TDiente* old = FDientes[i];
        FDientes[i] = d;
        // The same tooth may sit in several slots, so it is released when the last one lets go of
        // it. With slots A, A, replacing slot 0 keeps A alive for slot 1.
        if (std::find(FDientes.begin(), FDientes.end(), old) == FDientes.end()) ReleaseOwned(old);
    }
}

// A negative count is taken as 0. Shrinking drops slots from the back one at a time, so that an
// owned tooth goes when its last slot does; growing appends null slots, which Save leaves out.
void TOperacion::SetCantDientes(int n)
{
    n = std::max(0, n);
    while (CantDientes() > n) {
        TDiente* old = FDientes.back();
        FDientes.pop_back();
        if (std::find(FDientes.begin(), FDientes.end(), old) == FDientes.end()) ReleaseOwned(old);
    }
    FDientes.resize(n, nullptr);
}

void TOperacion::SetOpaqueRecord(const QString& record)
{
    FOpaque = true;
    FRaw = record;
}

// Copies type, look and state but not the tag or the teeth: the number of slots is matched, and
// the teeth already here stay in the slots that remain. Assigning an operation to itself returns
// early, so an opaque one keeps its record.
void TOperacion::Assign(const TOperacion& src)
{
    if (&src == this) return;
    FLineWidth = src.FLineWidth;
    FColor = src.FColor;
    FColorAux = src.FColorAux;
    FBackColor = src.FBackColor;
    FType = src.FType;
    FCustomType = src.FCustomType;
    FTexto = src.FTexto;
    FBold = src.FBold;
    FTxPos = src.FTxPos;
    // SetCara reads FType, so this has to follow the copy of the type. For a type without separate
    // regions each call fills the whole array, and the value of region 4 is the one that stays.
    for (int i = 0; i < 5; ++i) SetCara(i, src.FCaras[i]);
    FEstado = src.FEstado;
    SetCantDientes(src.CantDientes());
    FOpaque = false;
    FRaw.clear();
}

// Compares type, text, state and marked regions. Colours, width, custom members and teeth do not
// count, so the same symbol on two different teeth is equal.
bool TOperacion::isEqual(const TOperacion& o) const
{
    return FType == o.FType && FTexto == o.FTexto && FEstado == o.FEstado && FCaras == o.FCaras;
}

bool TOperacion::onDiente(const TDiente* d) const
{
    return d && std::find(FDientes.begin(), FDientes.end(), d) != FDientes.end();
}

// Fields have no separator, so the widths must be exact. Tag 12, tooth 1-6, otCirculo with five
// regions marked, eoActiva, width 2 and both colours 255 give, with spaces added here, v3 00000012
// 11111 0001 16 01 1 002 000000FF 000000FF 00 0, followed by the text.
void TOperacion::Save(QString& s) const
{
    if (FTag < 0 || FTag > 99999999) TooWide("Tag", FTag);
    if (FLineWidth < 0 || FLineWidth > 999) TooWide("LineWidth", FLineWidth);
    QString out;
    out.reserve(46 + FTexto.size());
    out += QLatin1String("v3");
    out += Padded(FTag, 8);
    for (bool c : FCaras) out += c ? u'1' : u'0';
    QString teeth;
    int count = 0;
    for (const TDiente* d : FDientes) {
        if (!d) continue;
        if (d->SectorBucal() > 9 || d->NumeroDental() > 9) TooWide("Diente", d->getNum());
        teeth += QString::number(d->SectorBucal()) + QString::number(d->NumeroDental());
        ++count;
    }
    if (count > 9999) TooWide("CantDientes", count);
    out += Padded(count, 4);
    out += teeth;
    out += Padded(FType, 2);
    // The member list is written for otOther alone. Members 1 and 11 give 020111: the count, then
    // two digits per type, from the lowest bit up.
    if (FType == otOther) {
        QString members;
        int m = 0;
        for (int t = 0; t < 32; ++t)
            if ((FCustomType.ToBits() >> t) & 1u) {
                members += Padded(t, 2);
                ++m;
            }
        out += Padded(m, 2) + members;
    }
    out += Padded(FEstado, 1);
    out += Padded(FLineWidth, 3);
    out += Hex8(FColor);
    out += Hex8(FColorAux);
    out += Padded(FTxPos, 2);
    out += FBold ? u'1' : u'0';
    out += FTexto;
    s = out;
}

void TOperacion::Load(const QString& s)
{
    if (s.isEmpty()) return;
    QStringView view(s);
    // The prefix decides how the two colours are read further down: hex after v3, decimal in the
    // earlier form. The other fields are read alike.
    const bool v3 = view.startsWith(u"v3");
    if (v3) view = view.sliced(2);
    Fields f(view);

    // Everything is read into locals first; the operation changes only once the whole record parsed.
    const int tag = f.Number(8, 99999999, "Tag");
    std::array<bool, 5> caras{};
    for (bool& c : caras) c = f.Number(1, 9, "Caras") == 1;
    const int count = f.Number(4, 9999, "CantDientes");
    if (count * 2 > view.size()) Malformed("Dientes");
    std::vector<std::pair<int, int>> teeth;
    teeth.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int sector = f.Number(1, 9, "Dientes");
        const int pos = f.Number(1, 9, "Dientes");
        teeth.emplace_back(sector, pos);
    }
    const int type = f.Number(2, kOperationTypeCount - 1, "Tipo");
    // For a type other than otOther the record has no member list, and the operation keeps the one
    // it had.
    TOtherType custom = FCustomType;
    if (type == otOther) {
        const int m = f.Number(2, 99, "Componentes");
        custom.Clear();
        for (int i = 0; i < m; ++i) custom.Include(TOperationType(f.Number(2, 31, "Componentes")));
    }
    const int estado = f.Number(1, eoPrevia, "Estado");
    // Width and colours are read leniently: text that is no number leaves the old value instead of
    // rejecting the record. A minus is accepted, so a width of "-05" is read as -5 and later
    // raised to 0.
    const auto lw = Fields::Decimal(f.Take(3, "LineWidth"));
    const QStringView c1 = f.Take(8, "Color"), c2 = f.Take(8, "ColorAux");
    const auto color = v3 ? Fields::Hex(c1) : Fields::Decimal(c1);
    const auto colorAux = v3 ? Fields::Hex(c2) : Fields::Decimal(c2);
    const int txpos = f.Number(2, otpRightTop, "TextPosition");
    // The first character left is the bold flag and the rest is the text. A record that stops here
    // gives normal weight and an empty text.
    const QStringView boldText = f.Rest();
    const bool bold = boldText.startsWith(u'1');
    const QString text = boldText.size() > 1 ? boldText.sliced(1).toString() : QString();

    FTag = tag;
    FCaras = caras;
    // The slots are emptied before FOwned, so no slot is left pointing at a deleted tooth.
    SetCantDientes(0);
    FOwned.clear();
    for (const auto& [sector, pos] : teeth) {
        auto d = std::make_unique<TDiente>();
        d->setSector(sector);
        d->setPos(pos);
        FDientes.push_back(d.get());
        FOwned.push_back(std::move(d));
    }
    FType = TOperationType(type);
    FCustomType = custom;
    FEstado = TEstadoOperacion(estado);
    FRepair.clear();
    if (lw) {
        FLineWidth = ClampLineWidth(*lw);
        if (FLineWidth != *lw) FRepair = RepairedWidth(*lw, FLineWidth);
    }
    // Going through 32 unsigned bits makes the two forms agree: -1 in decimal and FFFFFFFF in hex
    // end as the same colour.
    if (color) FColor = static_cast<qx::TColor>(static_cast<std::uint32_t>(*color));
    if (colorAux) FColorAux = static_cast<qx::TColor>(static_cast<std::uint32_t>(*colorAux));
    FTxPos = TOpTextPos(txpos);
    FBold = bold;
    FTexto = text;
    FOpaque = false;
    FRaw.clear();
}

// Reads the fixed fields in one chain that stops at the first short read, and checks type, state
// and count before it changes the operation. Nothing read here feeds the tag, the text position or
// the custom members, so those keep their values.
bool TOperacion::OldLoad(qx::dental::ByteReader& in)
{
    std::int32_t ignored = 0, lw = 0, color = 0, colorAux = 0, textLen = 0, bold = 0, mask = 0, count = 0;
    std::uint8_t estado = 0, type = 0;
    QByteArrayView text;
    if (!in.ReadInt32(ignored) || !in.ReadInt32(ignored) || !in.ReadInt32(lw) || !in.ReadByte(estado) ||
        !in.ReadInt32(color) || !in.ReadInt32(colorAux) || !in.ReadByte(type) || !in.ReadInt32(textLen) ||
        !in.Read(textLen, text) || !in.ReadInt32(bold) || !in.ReadInt32(mask) || !in.ReadInt32(count))
        return false;
    // The stored type is one less than the type number; 23 stored is past the last type.
    if (estado > eoPrevia || type + 1 >= kOperationTypeCount || count < 0 || count > in.Left() / 4) return false;
    std::vector<int> indexes;
    indexes.reserve(count);
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t v = 0;
        in.ReadInt32(v);  // fits: count was checked against the bytes left
        indexes.push_back(v & 0xFF);
    }

    FLineWidth = ClampLineWidth(lw);
    // A stored width of 1500 becomes 999, and the note names both numbers.
    FRepair = FLineWidth != lw ? RepairedWidth(lw, FLineWidth) : QString();
    FEstado = TEstadoOperacion(estado);
    FColor = color;
    FColorAux = colorAux;
    FType = TOperationType(type + 1);
    FTexto = qx::FromWindows1252(text);
    FBold = bold > 0;
    for (int i = 0; i < 5; ++i) FCaras[i] = (mask >> i) & 1;
    SetCantDientes(0);
    FOwned.clear();
    for (int index : indexes) {
        auto d = std::make_unique<TDiente>();
        d->SetNum(index);  // sector 0, position = the index in chart order
        FDientes.push_back(d.get());
        FOwned.push_back(std::move(d));
    }
    FOpaque = false;
    FRaw.clear();
    return true;
}

// ---- drawing ---------------------------------------------------------------------------

void TOperacion::Paint(qx::dental::Canvas& canvas)
{
    if (FOpaque || FDientes.empty() || !FDientes.front()) return;
    canvas.Painter.save();
    PaintKind(canvas, FType);
    canvas.Painter.restore();
}

void TOperacion::PaintKind(qx::dental::Canvas& canvas, TOperationType kind)
{
    QPainter& p = canvas.Painter;
    const double s = canvas.Scale;
    const int lw = Round(FLineWidth * s);
    QPen pen(qx::ToQColor(FColor), lw, Qt::SolidLine, lw <= 1 ? Qt::SquareCap : Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    const TDiente* first = FDientes.front();
    const Rect d0 = first->Comp();
    // A stroke reaches half its width to either side of its line, so the rectangle shrinks by that
    // much to keep a thick outline inside the tooth.
    const Rect d = d0.Shrunk(lw / 2);
    const int L = d.Left, T = d.Top, R = d.Right, B = d.Bottom;
    const int midY = T + (B - T) / 2, midX = L + (R - L) / 2;

    switch (kind) {
    case otNinguna: break;
    case otCirculo: p.drawEllipse(QRect(L, T, R - L, B - T)); break;
    case otLineaH: p.drawLine(L, midY, R, midY); break;
    // Each line is lw away from the middle, which leaves a gap of lw between the strokes: for lw 2
    // and midY 20 they lie at 18 and 22.
    case otDobleLineaH:
        p.drawLine(L, midY - lw, R, midY - lw);
        p.drawLine(L, midY + lw, R, midY + lw);
        break;
    case otLineaV: p.drawLine(midX, T, midX, B); break;
    case otDobleLineaV:
        p.drawLine(midX - lw, T, midX - lw, B);
        p.drawLine(midX + lw, T, midX + lw, B);
        break;
    case otLineaD: p.drawLine(L, T, R, B); break;
    case otDobleLineaD:
        p.drawLine(L, T + 2 * lw, R - 2 * lw, B);
        p.drawLine(d0.Left + 2 * lw, d0.Top, d0.Right, d0.Bottom - 2 * lw);
        break;
    case otLineaDI: p.drawLine(R, T, L, B); break;
    case otDobleLineaDI:
        p.drawLine(R - 2 * lw, T, L, B - 2 * lw);
        p.drawLine(d0.Right, d0.Top + 2 * lw, d0.Left + 2 * lw, d0.Bottom);
        break;
    case otDiagonales:
        p.drawLine(L, T, R, B);
        p.drawLine(R, T, L, B);
        break;
    case otLleno:
        FColorAux = qx::clNone;
        PaintRegions(canvas, kind, d);
        break;
    case otLlenoDoble:
    case otPerimetro: PaintRegions(canvas, kind, d); break;
    case otTexto: PaintText(canvas); break;
    case otZigzag:
    case otVZigzag: PaintZigzag(canvas, kind, lw); break;
    case otUnion:
    case otUnionDoble: PaintBridge(canvas, kind, lw); break;
    case otOther:
        // A member otOther would be this very drawing again: it is skipped.
        for (int t = 0; t < kOperationTypeCount; ++t)
            if (t != otOther && FCustomType.Contains(TOperationType(t))) {
                // Members are drawn over one another in type order, each with its own painter
                // state, so the clip that otTexto sets does not cut the next symbol. Set bits from
                // 24 up match no type and draw nothing.
                p.save();
                PaintKind(canvas, TOperationType(t));
                p.restore();
            }
        break;
    case otTrianguloArriba: p.drawPolygon(Poly({{L, B}, {R, B}, {L + (R - L) / 2, T}})); break;
    case otTrianguloAbajo: p.drawPolygon(Poly({{L, T}, {R, T}, {L + (R - L) / 2, B}})); break;
    case otTrianguloDerecha: p.drawPolygon(Poly({{L, B}, {L, T}, {R, T + (B - T) / 2}})); break;
    case otTrianguloIzquierda: p.drawPolygon(Poly({{R, B}, {R, T}, {L, T + (B - T) / 2}})); break;
    }
}

// Treats the tooth as four trapezoids, regions 0 to 3 at top, bottom, left and right, around
// region 4 in the centre, and paints the marked ones.
void TOperacion::PaintRegions(qx::dental::Canvas& canvas, TOperationType kind, const Rect& d)
{
    QPainter& p = canvas.Painter;
    const TDiente* first = FDientes.front();
    const int u = 2 * first->ProporcionLaterales() + first->ProporcionCentro();
    if (u <= 0) return;
    const int L = d.Left, T = d.Top, R = d.Right, B = d.Bottom;
    // Whole pixels per unit: a width of 43 with proportions 1, 2, 1 gives 43 / 4 = 10, so b is 10
    // and the centre takes the remaining 23. The same b is used for the height.
    const int b = ((R - L) / u) * first->ProporcionLaterales();
    const Rect in{L + b, T + b, R - b, B - b};
    const bool outline = kind == otPerimetro;
    const qx::TColor second = kind == otLlenoDoble ? FColorAux : qx::clNone;
    // Filled regions are edged in the tooth's own line colour; otPerimetro keeps the pen PaintKind
    // set, so its outline has the operation's colour and width.
    if (!outline) p.setPen(QPen(qx::ToQColor(first->Valido() ? first->LineColor() : first->InvalidLineColor()), 1));
    const QBrush main = outline ? QBrush(Qt::NoBrush) : QBrush(qx::ToQColor(FColor));
    const QBrush extra = QBrush(qx::ToQColor(second));

    auto region = [&](const QPolygon& whole, const QPolygon& half1, const QPolygon& half2) {
        if (second == qx::clNone) {
            p.setBrush(main);
            p.drawPolygon(whole);
        } else {
            p.setBrush(main);
            p.drawPolygon(half1);
            p.setBrush(extra);
            p.drawPolygon(half2);
        }
    };
    const int mx = in.Left + (in.Right - in.Left) / 2, my = in.Top + (in.Bottom - in.Top) / 2;
    if (FCaras[0])
        region(Poly({{L, T}, {L + b, T + b}, {R - b, T + b}, {R, T}}),
               Poly({{L, T}, {L + b, T + b}, {mx, T + b}, {mx, T}}), Poly({{mx, T}, {mx, T + b}, {R - b, T + b}, {R, T}}));
    if (FCaras[1])
        region(Poly({{L, B}, {L + b, B - b}, {R - b, B - b}, {R, B}}),
               Poly({{L, B}, {L + b, B - b}, {mx, B - b}, {mx, B}}), Poly({{mx, B}, {mx, B - b}, {R - b, B - b}, {R, B}}));
    if (FCaras[2])
        region(Poly({{L, T}, {L + b, T + b}, {L + b, B - b}, {L, B}}),
               Poly({{L, T}, {L + b, T + b}, {L + b, my}, {L, my}}), Poly({{L, my}, {L + b, my}, {L + b, B - b}, {L, B}}));
    if (FCaras[3])
        region(Poly({{R, T}, {R - b, T + b}, {R - b, B - b}, {R, B}}),
               Poly({{R, T}, {R - b, T + b}, {R - b, my}, {R, my}}), Poly({{R, my}, {R - b, my}, {R - b, B - b}, {R, B}}));
    if (FCaras[4]) {
        const QPoint square[5] = {{in.Left, in.Top}, {in.Right, in.Top}, {in.Right, in.Bottom}, {in.Left, in.Bottom}, {in.Left, in.Top}};
        if (kind == otLleno) {
            p.fillRect(in.ToQRect(), qx::ToQColor(FColor));
        } else if (kind == otLlenoDoble) {
            // The halves meet at mx, as they do in the top and bottom regions. The square is drawn
            // after both fills, which would otherwise cover its edge.
            p.fillRect(Rect{in.Left, in.Top, mx, in.Bottom}.ToQRect(), qx::ToQColor(FColor));
            p.fillRect(Rect{mx, in.Top, in.Right, in.Bottom}.ToQRect(), qx::ToQColor(FColorAux));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(square, 5);
        } else {
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(square, 5);
        }
    }
}

// Places the text in the strip of the cell that the drawn tooth leaves free on its label side, and
// clips it to that strip.
void TOperacion::PaintText(qx::dental::Canvas& canvas)
{
    QPainter& p = canvas.Painter;
    const TDiente* first = FDientes.front();
    const Rect comp = first->Comp();
    const TTextPosition label = first->TextPosition();
    Rect a = first->ClientRect();
    switch (label) {
    case tpRight: a.Left = comp.Right; break;
    case tpBottom: a.Top = comp.Bottom; break;
    case tpLeft: a.Right = comp.Left; break;
    default: a.Bottom = comp.Top; break;
    }
    a = a.Shrunk(Round(canvas.Scale));
    QFont font = p.font();
    if (FBold) font.setBold(true);
    p.setFont(font);
    const QFontMetrics fm = p.fontMetrics();
    const int tw = fm.horizontalAdvance(FTexto), th = fm.height();
    if (label == tpBottom) a.Bottom = a.Top + th;
    if (label == tpTop) a.Top = a.Bottom - th;
    const bool side = label == tpLeft || label == tpRight;
    // Centred first; FTxPos then moves the text up or down beside the tooth, or left or right
    // above and below it. In a strip 40 wide, a text of 10 starts at 15 when centred, at 0 for
    // otpLeftBottom and at 30 for otpRightTop.
    const int cx = a.Left + (a.Width() - tw) / 2, cy = a.Top + (a.Height() - th) / 2;
    int x = cx, y = cy;
    if (FTxPos == otpLeftBottom) {
        if (side) y = a.Bottom - th;
        else x = a.Left;
    } else if (FTxPos == otpRightTop) {
        if (side) y = a.Top;
        else x = a.Right - tw;
    }
    if (a.Width() <= 0 || a.Height() <= 0) return;
    p.setClipRect(a.ToQRect(), Qt::IntersectClip);
    if (FBackColor != qx::clNone) p.fillRect(QRect(x, y, tw, th), qx::ToQColor(FBackColor));
    p.setPen(qx::ToQColor(FColor));
    p.drawText(x, y + fm.ascent(), FTexto);
}

void TOperacion::PaintZigzag(qx::dental::Canvas& canvas, TOperationType kind, int lw)
{
    QPainter& p = canvas.Painter;
    const TDiente* first = FDientes.front();
    const Rect comp = first->Comp(), cell = first->ClientRect();
    const TTextPosition label = first->TextPosition();
    Rect z;
    switch (label) {
    case tpTop:
    case tpNone: z = {comp.Left, cell.Top, comp.Right, comp.Top}; break;
    case tpBottom: z = {comp.Left, comp.Bottom, comp.Right, cell.Bottom}; break;
    case tpLeft: z = {cell.Left, comp.Top, comp.Left, comp.Bottom}; break;
    default: z = {comp.Right, comp.Top, cell.Right, comp.Bottom}; break;
    }
    const int rs = Round(canvas.Scale);
    z = z.Shrunk(Round(2 * canvas.Scale));
    // One stroke advances by the pen width plus a scaled pixel, so thick lines do not run
    // together. The check below keeps a zero step out of the divisions.
    const int step = lw + rs;
    if (step <= 0) return;
    QPoint at(z.Left, z.Top);
    if (kind == otZigzag) {
        // The band is half as high as the strip is wide and lies against the tooth above or below
        // it; beside the tooth the strip is trimmed by h / 2 at both ends instead.
        const int h = z.Width() / 2;
        if (label == tpTop || label == tpNone) z.Top = z.Bottom - h;
        else if (label == tpBottom) z.Bottom = z.Top + h;
        else z = z.Inflated(0, -(h / 2));
        at = {z.Left, z.Top};
        const int k = z.Width() / step;
        for (int i = 0; i < k; ++i) {
            const QPoint next(z.Left + step * (i + 1), i % 2 == 0 ? z.Bottom : z.Top);
            p.drawLine(at, next);
            at = next;
        }
    } else {
        const int h = z.Height() / 2;
        if (label == tpLeft) z.Left = z.Right - h;
        else if (label == tpRight) z.Right = z.Left + h;
        else z = z.Inflated(-(h / 2), 0);
        at = {z.Left, z.Top};
        const int k = z.Height() / step;
        for (int i = 0; i < k; ++i) {
            const QPoint next(i % 2 == 0 ? z.Right : z.Left, z.Top + step * (i + 1));
            p.drawLine(at, next);
            at = next;
        }
    }
}

// Joins the teeth in the strip above or below them. When the first tooth has its label at the
// side, nothing is drawn.
void TOperacion::PaintBridge(qx::dental::Canvas& canvas, TOperationType kind, int lw)
{
    QPainter& p = canvas.Painter;
    const TDiente* first = FDientes.front();
    const TTextPosition label = first->TextPosition();
    if (label != tpTop && label != tpNone && label != tpBottom) return;
    const Rect comp = first->Comp();
    Rect u = first->ClientRect();
    // otUnion moves in by dd at its outer edge alone, so its legs still reach the tooth;
    // otUnionDoble is a box and shrinks at top and bottom.
    const int dd = 2 * lw;
    if (label == tpBottom) {
        u.Top = comp.Bottom;
        if (kind == otUnion) u.Bottom -= dd;
        else u = u.Inflated(0, -dd);
    } else {
        u.Bottom = comp.Top;
        if (kind == otUnion) u.Top += dd;
        else u = u.Inflated(0, -dd);
    }
    const int half = std::max(0, u.Width()) / 2;
    for (std::size_t i = 1; i < FDientes.size(); ++i) {
        const TDiente* t = FDientes[i];
        if (!t) continue;
        const Rect c = t->ClientRect();
        if (c.Left < u.Left) u.Left = c.Left;
        else if (c.Right > u.Right) u.Right = c.Right;
    }
    // Cells at 0 to 40 and 40 to 80 make u 0 to 80 and half 20, so the bridge runs from 20 to 60,
    // from the middle of one tooth to the middle of the other.
    u = u.Inflated(-half, 0);
    if (kind == otUnion) {
        const int y = label == tpBottom ? u.Bottom : u.Top;
        p.drawLine(u.Left, y, u.Right, y);
        for (const TDiente* t : FDientes) {
            if (!t) continue;
            const int x = t->ClientRect().Left + half;
            p.drawLine(x, u.Bottom, x, u.Top);
        }
    } else {
        const QPoint box[5] = {{u.Left, u.Top}, {u.Right, u.Top}, {u.Right, u.Bottom}, {u.Left, u.Bottom}, {u.Left, u.Top}};
        p.drawPolyline(box, 5);
    }
}
