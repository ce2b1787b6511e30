/*
 * Models single teeth and rows of teeth, and draws a tooth as a square split into four sides and a
 * centre. Sector and position decide the anatomy: which faces a tooth has, which region shows
 * which face, and the printed number. Paint works out the diagram square from the cell and stores
 * it; hit testing and the focus frame read that stored square, so both depend on an earlier Paint.
 * A row owns its teeth, divides its rectangle among them, numbers them and hands colours and
 * proportions on to them.
 */
#include "dental/charts/Diente.h"

#include <QFontMetrics>
#include <QMetaObject>
#include <QObject>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cstring>

using qx::dental::Rect;

namespace {

// The patient's right is drawn on the left of the chart, so teeth of these sectors turn their
// distal side to the left. Sectors 5 to 8 are the deciduous counterparts of 1 to 4.
bool IsRightSector(int s) { return s == 1 || s == 4 || s == 5 || s == 8; }
bool IsUpperSector(int s) { return s == 1 || s == 2 || s == 5 || s == 6; }
bool IsLowerSector(int s) { return s == 3 || s == 4 || s == 7 || s == 8; }

}  // namespace

QString CarasToStr(TCarasDiente caras)
{
    QString out;
    // Walking the enum fixes the letter order, so equal sets give equal text.
    for (int c = cdDistal; c <= cdLingual; ++c)
        if (caras.Contains(TCaraDiente(c))) out += QLatin1Char(CS_CARA_DIENTE[c][0]);
    return out;
}

TCarasDiente StrToCaras(const QString& text)
{
    TCarasDiente out;
    // Collecting into a set makes order and repeats irrelevant: "ODD" gives the same faces as
    // "DO".
    for (QChar ch : text)
        for (int c = cdDistal; c <= cdLingual; ++c)
            if (ch == QLatin1Char(CS_CARA_DIENTE[c][0])) out.Include(TCaraDiente(c));
    return out;
}

bool safeIs(const QObject* obj, const QMetaObject& cls)
{
    if (!obj) return false;
    // The walk starts at the object's own class, so an exact match passes as well as a descendant.
    for (const QMetaObject* m = obj->metaObject(); m; m = m->superClass())
        if (std::strcmp(m->className(), cls.className()) == 0) return true;
    return false;
}

TDiente::TDiente() = default;
TDiente::~TDiente() = default;

void TDiente::SetNum(int n)
{
    FSector = static_cast<std::uint8_t>(n / 10);
    FPos = static_cast<std::uint8_t>(n % 10);
}

void TDiente::setSector(int s)
{
    FSector = static_cast<std::uint8_t>(s);
    // Upper teeth have a palatal face and lower teeth a lingual one, so each replaces the other. A
    // sector outside 1 to 8 is stored but leaves the faces as they were.
    if (IsUpperSector(s)) {
        FCaras.Include(cdPalatina);
        FCaras.Exclude(cdLingual);
    } else if (IsLowerSector(s)) {
        FCaras.Include(cdLingual);
        FCaras.Exclude(cdPalatina);
    }
}

void TDiente::setPos(int p)
{
    FPos = static_cast<std::uint8_t>(p);
    // Positions 1 to 3 are the incisors and the canine, which have an incisal edge; from 4 on the
    // tooth has an occlusal surface instead.
    if (p < 4) {
        FCaras.Include(cdIncisal);
        FCaras.Exclude(cdOclusal);
    } else {
        FCaras.Include(cdOclusal);
        FCaras.Exclude(cdIncisal);
    }
}

// Wrapping lets callers step by one in either direction without a range check. The focused face is
// derived here from sector and position, so those must be set first.
void TDiente::SetCFocus(int region)
{
    if (region > 4)
        region = 0;
    else if (region < 0)
        region = 4;
    FCFocus = static_cast<std::int16_t>(region);
    FFocusedCara = CaraToCaraD(region);
}

// The layout is mirrored by sector: tooth 11 has distal at region 2 and vestibular at 0, while
// tooth 31 has distal at 3, vestibular at 1 and lingual at 0.
std::int16_t TDiente::CaraDToCara(TCaraDiente cara) const
{
    switch (cara) {
    case cdDistal: return IsRightSector(FSector) ? 2 : 3;
    case cdMesial: return IsRightSector(FSector) ? 3 : 2;
    case cdVestibular: return IsUpperSector(FSector) ? 0 : 1;
    case cdOclusal:
    case cdIncisal: return 4;
    case cdPalatina: return 1;
    case cdLingual: return 0;
    }
    return -1;
}

TCaraDiente TDiente::CaraToCaraD(int region) const
{
    switch (region) {
    case 0: return IsLowerSector(FSector) ? cdLingual : cdVestibular;
    case 1: return IsLowerSector(FSector) ? cdVestibular : cdPalatina;
    case 2: return IsRightSector(FSector) ? cdDistal : cdMesial;
    case 3: return IsRightSector(FSector) ? cdMesial : cdDistal;
    // Region 4 and every number outside 0 to 3 end up here.
    default: return FPos < 4 ? cdIncisal : cdOclusal;
    }
}

std::int16_t TDiente::PointToCara(int x, int y) const
{
    const Rect& d = FComp;
    if (d.Left < x && x < d.Right && d.Top < y && y < d.Bottom) {
        const int w = d.Right - d.Left;
        const int q = w / 4;
        // The centre is what remains after a quarter of the side is taken off all round, whatever
        // the drawn proportions are.
        if (d.Left + q < x && x < d.Right - q && d.Top + q < y && y < d.Bottom - q) return 4;
        const int dx = x - d.Left, dy = y - d.Top;
        // The two diagonals sort the rest. With a side of 28, offset (3, 14) sums to 17, lies
        // above the rising diagonal and has dy >= dx, so it is left (2); offset (14, 25) sums to
        // 39 and is bottom (1).
        if (dx + dy <= w) return dy >= dx ? 2 : 0;
        return dy >= dx ? 1 : 3;
    }
    const Rect& r = FClientRect;
    if (r.Left <= x && x <= r.Right && r.Top <= y && y <= r.Bottom) return -1;
    return -2;
}

int TDiente::BandFor(int side) const
{
    const int u = 2 * FPartesL + FPartesC;
    if (u <= 0 || side <= 0) return 0;
    // Integer division keeps whole units only: proportions 2 and 3 give u = 7, so a side of 30 has
    // 4 units and a band of 8.
    return (side / u) * FPartesL;
}

void TDiente::Paint(qx::dental::Canvas& canvas)
{
    QPainter& p = canvas.Painter;
    double s = canvas.Scale;
    // Scales that round to 1 count as exactly 1, so small deviations don't alter the gap and
    // margin.
    if (qx::dental::Round(s) == 1) s = 1.0;
    const int g = s == 1.0 ? 2 : qx::dental::Round(2 * s);

    const Rect& r = FClientRect;
    const int w = std::max(0, r.Width()), h = std::max(0, r.Height());
    if (w == 0 || h == 0) return;

    const QString label = QString::number(FSector) + QString::number(FPos);
    const QFontMetrics fm = p.fontMetrics();
    const int tw = fm.horizontalAdvance(label), th = fm.height();
    Rect work = r;
    int tx = 0, ty = 0;
    bool text = true;
    // The label takes its own size plus the gap off the side it stands on, and the diagram gets
    // the rest. With tpCenter nothing is taken off, so number and diagram overlap.
    switch (FTextPos) {
    case tpTop:
        tx = r.Left + (w - tw) / 2, ty = r.Top;
        work.Top = r.Top + th + g;
        break;
    case tpBottom:
        tx = r.Left + (w - tw) / 2, ty = r.Bottom - th;
        work.Bottom = r.Bottom - (th + g);
        break;
    case tpLeft:
        tx = r.Left, ty = r.Top + (h - th) / 2;
        work.Left = r.Left + tw + g;
        break;
    case tpRight:
        tx = r.Right - tw, ty = r.Top + (h - th) / 2;
        work.Right = r.Right - (tw + g);
        break;
    case tpCenter:
        tx = r.Left + (w - tw) / 2, ty = r.Top + (h - th) / 2;
        break;
    case tpNone:
        text = false;
        // Even without a label, the height of one text line stays reserved at the top.
        work.Top = r.Top + th;
        break;
    }
    if (text) {
        p.save();
        p.setPen(qx::ToQColor(canvas.FontColor));
        // drawText expects the baseline, hence the ascent added to the top of the text.
        p.drawText(tx, ty + fm.ascent(), label);
        p.restore();
    }

    work = work.Shrunk(s == 1.0 ? 1 : qx::dental::Round(s));
    int side = std::min(work.Width(), work.Height());
    const int u = 2 * FPartesL + FPartesC;
    if (side <= 0 || u <= 0) return;
    // Rounding down to a multiple of u makes band and centre whole pixels: 32 becomes 28 with the
    // default proportions, giving bands of 8 around a centre of 12.
    side = (side / u) * u;
    const int left = work.Left + (work.Width() - side) / 2;
    const int top = work.Top + (work.Height() - side) / 2;
    const Rect o{left, top, left + side, top + side};
    const int b = (side / u) * FPartesL;
    const Rect in = o.Shrunk(b);

    // Copies the caller's pen to keep its width and changes only the colour. The label's pen has
    // already been undone by the restore above.
    QPen pen = p.pen();
    pen.setColor(qx::ToQColor(FValido ? FLColor : FInvLColor));
    p.save();
    p.setPen(pen);
    const QPoint outer[5] = {{o.Left, o.Top}, {o.Right, o.Top}, {o.Right, o.Bottom}, {o.Left, o.Bottom}, {o.Left, o.Top}};
    const QPoint inner[5] = {{in.Left, in.Top}, {in.Right, in.Top}, {in.Right, in.Bottom}, {in.Left, in.Bottom}, {in.Left, in.Top}};
    p.drawPolyline(outer, 5);
    p.drawPolyline(inner, 5);
    p.drawLine(o.Left, o.Top, in.Left, in.Top);
    p.drawLine(in.Right, in.Top, o.Right, o.Top);
    p.drawLine(o.Right, o.Bottom, in.Right, in.Bottom);
    p.drawLine(in.Left, in.Bottom, o.Left, o.Bottom);
    p.restore();
    FComp = o;
}

void TDiente::PaintFocus(qx::dental::Canvas& canvas) const
{
    const int s = qx::dental::Round(canvas.Scale);
    Rect o = FComp;
    const int side = std::min(o.Width(), o.Height());
    if (side <= 0) return;
    Rect in = o.Shrunk(BandFor(side));
    // Outer edge in and inner edge out by one scaled pixel, so the frame stays clear of the
    // diagram lines. At scale 1 with side 28 and band 8, the top strip runs from 1 to 7.
    o = o.Shrunk(s);
    in = in.Inflated(s, s);
    Rect f;
    switch (FCFocus) {
    case 0: f = {o.Left, o.Top, o.Right, in.Top}; break;
    case 1: f = {o.Left, in.Bottom, o.Right, o.Bottom}; break;
    case 2: f = {o.Left, o.Top, in.Left, o.Bottom}; break;
    case 3: f = {in.Right, o.Top, o.Right, o.Bottom}; break;
    // The inner square was just inflated by s, so shrinking by 2 * s leaves it s inside its line.
    case 4: f = in.Shrunk(2 * s); break;
    default: f = FClientRect; break;
    }
    qx::dental::DrawFocusRect(canvas.Painter, f);
}

// A negative count gives an empty row. Teeth are held by pointer, so what GetDiente hands out
// stays valid as long as the row lives.
TSectorBucal::TSectorBucal(int cantDientes)
{
    for (int i = 0; i < std::max(0, cantDientes); ++i) FDientes.push_back(std::make_unique<TDiente>());
}

TSectorBucal::~TSectorBucal() = default;

TDiente* TSectorBucal::GetDiente(int i) const
{
    return i >= 0 && i < CantidadDeDientes() ? FDientes[i].get() : nullptr;
}

void TSectorBucal::SetClientRect(const Rect& r)
{
    FClientRect = r;
    const int n = CantidadDeDientes();
    if (n == 0) return;
    // The division leaves a remainder: 100 pixels for 8 teeth give cells of 12 and 4 spare pixels.
    // FLeftAlign puts those before the first tooth; otherwise they stay after the last.
    const int cell = r.Width() / n;
    int x = r.Left;
    if (FLeftAlign) x += r.Width() - n * cell;
    for (auto& d : FDientes) {
        d->SetClientRect({x, r.Top, x + cell - FDDist, r.Bottom});
        x += cell;
    }
}

int TSectorBucal::Sector() const
{
    return FDientes.empty() ? 0 : FDientes.front()->SectorBucal();
}

void TSectorBucal::SetSector(int s)
{
    const int n = CantidadDeDientes();
    for (int i = 0; i < n; ++i) {
        FDientes[i]->setSector(s);
        // By default numbers fall from left to right, 8 to 1 in a row of eight; with FRTLlabels
        // they rise from 1 to 8.
        FDientes[i]->setPos(FRTLlabels ? i + 1 : n - i);
    }
}

void TSectorBucal::SetLeftAlign(bool b)
{
    FLeftAlign = b;
    SetClientRect(FClientRect);
}

void TSectorBucal::SetRTLlabels(bool b)
{
    FRTLlabels = b;
    // Setting the same sector again renumbers the teeth in the new direction.
    SetSector(Sector());
}

void TSectorBucal::SetDDist(int n)
{
    FDDist = n;
    SetClientRect(FClientRect);
}

TTextPosition TSectorBucal::TextPosition() const
{
    return FDientes.empty() ? tpCenter : FDientes.front()->TextPosition();
}

void TSectorBucal::SetTextPosition(TTextPosition p)
{
    for (auto& d : FDientes) d->SetTextPosition(p);
}

qx::TColor TSectorBucal::LineColor() const
{
    return FDientes.empty() ? qx::clNone : FDientes.front()->LineColor();
}

void TSectorBucal::SetLineColor(qx::TColor c)
{
    for (auto& d : FDientes) d->SetLineColor(c);
}

qx::TColor TSectorBucal::InvalidColor() const
{
    return FDientes.empty() ? qx::clNone : FDientes.front()->InvalidLineColor();
}

void TSectorBucal::SetInvalidColor(qx::TColor c)
{
    for (auto& d : FDientes) d->SetInvalidLineColor(c);
}

int TSectorBucal::PartesLateral() const
{
    return FDientes.empty() ? -1 : FDientes.front()->ProporcionLaterales();
}

void TSectorBucal::SetPartesLateral(int v)
{
    // Only stored here; the diagram square and its bands change with the next Paint.
    for (auto& d : FDientes) d->SetProporcionLaterales(v);
}

int TSectorBucal::PartesCentro() const
{
    return FDientes.empty() ? -1 : FDientes.front()->ProporcionCentro();
}

void TSectorBucal::SetPartesCentro(int v)
{
    for (auto& d : FDientes) d->SetProporcionCentro(v);
}
