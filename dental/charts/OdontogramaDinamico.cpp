/*
 * Turns the operation chosen in a palette into marks on teeth, either on a preview's own one or
 * two teeth or on a whole chart. A preview owns its teeth and its copies of the operations, which
 * point at those teeth. The service editor sends an apply, whether it comes from the palette or
 * from a preview, to the preview that last took the focus. The chart editor hands a new operation
 * over to the chart and keeps a plain pointer to a bridge that waits for its second tooth: tooth
 * changes move that end and the next apply fixes it. Child widgets are held through QPointer, so
 * forwarding methods test for null first.
 */
#include "dental/charts/OdontogramaDinamico.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

using qx::TColor;
using qx::dental::Canvas;
using qx::dental::IsCtrlEnter;
using qx::dental::Rect;
using qx::dental::Round;

namespace {

// Takes the inner edge on all four sides. Rectangles that do not overlap give one with Left beyond
// Right or Top beyond Bottom, not an empty one.
Rect Intersect(const Rect& a, const Rect& b)
{
    return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

// A text wider than the space is not shortened. Centred, it hangs over both sides alike: width 60
// and text 100 give left - 20. Right-aligned, it runs out on the left.
int CaptionX(TAlignment a, int left, int width, int textWidth)
{
    switch (a) {
    case taLeftJustify: return left;
    case taRightJustify: return left + width - textWidth;
    case taCenter: break;
    }
    return left + (width - textWidth) / 2;
}

// Makes a tooth that belongs to no chart, with its text switched off. The main preview tooth uses
// position 1 and the second one position 2, both in sector 1.
std::unique_ptr<TDiente> PreviewTooth(int pos)
{
    auto d = std::make_unique<TDiente>();
    d->SetTextPosition(tpNone);
    d->setSector(1);
    d->setPos(pos);
    return d;
}

}  // namespace

// ---- TModeloPrestacion ------------------------------------------------------------------

TModeloPrestacion::TModeloPrestacion(QWidget* parent) : QWidget(parent), FDiente(PreviewTooth(1))
{
    setFocusPolicy(Qt::StrongFocus);
    // Tells Qt not to erase the background first, so paintEvent has to fill the whole widget
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    SetSizeD(FSizeD);
}

TModeloPrestacion::~TModeloPrestacion()
{
    // Operations point at the teeth; they go first.
    FOps.clear();
}

TOperacion* TModeloPrestacion::Operacion(int i) const
{
    return i >= 0 && i < OpCount() ? FOps[i].get() : nullptr;
}

bool TModeloPrestacion::HasTwoToothOp() const
{
    return std::any_of(FOps.begin(), FOps.end(), [](const auto& op) { return op->CantDientes() >= 2; });
}

// The layout is redone because two teeth need more width than one, and both may have to shrink to
// fit.
void TModeloPrestacion::EnsureAuxDiente()
{
    if (FAuxDiente) return;
    FAuxDiente = PreviewTooth(2);
    SetSizeD(FSizeD);
}

// Does nothing while a stored operation spans two teeth, since that operation still points at the
// second one. Callers therefore take the operation out of FOps first.
void TModeloPrestacion::DropAuxDiente()
{
    if (!FAuxDiente || HasTwoToothOp()) return;
    FAuxDiente.reset();
    SetSizeD(FSizeD);
}

// A limit of 0 means no limit. When the list is full and replacing is on, the last operation is
// overwritten: with a limit of 3 and three stored, the third one is reused and the result is index
// 2 again.
int TModeloPrestacion::AddOperation(const TOperacion& op)
{
    std::unique_ptr<TOperacion> stored;
    if (FOpLimit > 0 && OpCount() >= FOpLimit) {
        if (!FRepLimit) return -1;
        stored = std::move(FOps.back());
        FOps.pop_back();
    } else {
        // The factory comes from op's own class, so a descendant of TOperacion is stored as that
        // descendant and not cut down to the base.
        stored = op.ClassType()();
    }
    stored->Assign(op);
    // Comes after Assign, so that the preview's colour stands whatever background op brought
    // along.
    stored->SetBackgroundColor(FColor);
    // Taken before the move, which leaves stored empty.
    TOperacion* raw = stored.get();
    FOps.push_back(std::move(stored));
    // Replaces the tooth the source operation was on: a stored operation draws on the preview's
    // teeth, not on the caller's.
    raw->SetDiente(0, FDiente.get());
    if (raw->CantDientes() < 2) {
        DropAuxDiente();
    } else {
        EnsureAuxDiente();
        raw->SetDiente(1, FAuxDiente.get());
    }
    update();
    return OpCount() - 1;
}

void TModeloPrestacion::RemoveOperation(const TOperacion& op)
{
    const auto it = std::find_if(FOps.begin(), FOps.end(), [&](const auto& o) { return o->isEqual(op); });
    if (it == FOps.end()) return;
    FOps.erase(it);
    // Comes after the erase, so that the removed operation no longer counts as a user of the
    // second tooth.
    DropAuxDiente();
    update();
}

void TModeloPrestacion::Clear()
{
    FOps.clear();
    DropAuxDiente();
    update();
}

// The teeth handed to Op still belong to the preview. The second one can be destroyed as soon as
// no stored operation spans two teeth, so Op should not be kept beyond that.
bool TModeloPrestacion::GetOperacion(int Index, TOperacion* Op) const
{
    const TOperacion* stored = Operacion(Index);
    if (!Op || !stored) return false;
    Op->Assign(*stored);
    Op->SetDiente(0, stored->GetDiente(0));
    if (stored->CantDientes() >= 2) Op->SetDiente(1, stored->GetDiente(1));
    return true;
}

void TModeloPrestacion::SetOpLimit(int n)
{
    // Negative limits become 0, which lifts the limit. A lower limit drops operations from the
    // end, so the earliest added stay.
    FOpLimit = std::max(0, n);
    if (FOpLimit > 0)
        while (OpCount() > FOpLimit) FOps.pop_back();
    update();
}

void TModeloPrestacion::SetAlignment(TAlignment a)
{
    FAlignment = a;
    update();
}

void TModeloPrestacion::SetCaption(const QString& c)
{
    FCaption = c;
    update();
}

void TModeloPrestacion::SetColor(TColor c)
{
    FColor = c;
    update();
}

void TModeloPrestacion::SetFontColor(TColor c)
{
    FFontColor = c;
    update();
}

int TModeloPrestacion::Cara() const
{
    const int main = FDiente->CaraConElFoco();
    return main == 0 && FAuxDiente ? FAuxDiente->CaraConElFoco() : main;
}

// Two teeth and the gap between them take 7/3 of a tooth: 3 + 1 + 3 thirds. With size 40 in a
// width of 120, total is 93 and the teeth start at 13 and 66. In a width of 60 the total is cut to
// 60 and a tooth to 25, so they start at 0 and 33. FSizeD keeps the requested 40, so a wider
// widget gets full-size teeth again.
void TModeloPrestacion::SetSizeD(int size)
{
    FSizeD = size;
    const int W = width(), H = height();
    int main = size, total = size;
    if (FAuxDiente) {
        total = (7 * size) / 3;
        if (total > W) {
            total = W;
            main = (3 * W) / 7;
        }
    }
    const int left = (W - total) / 2, top = (H - size) / 2;
    const Rect cell{left, top, left + main, top + main};
    FDiente->SetClientRect(cell);
    if (FAuxDiente) FAuxDiente->SetClientRect(cell.Offset((4 * main) / 3, 0));
    update();
}

void TModeloPrestacion::SetBounds(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
    // Qt holds back the resize event of a hidden widget until it is shown, so the teeth are laid
    // out here at once.
    if (parentWidget()) SetSizeD(FSizeD);
}

void TModeloPrestacion::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    SetSizeD(FSizeD);
}

// The order sets what covers what: caption, teeth, operations over the teeth, and the focus mark
// on top.
void TModeloPrestacion::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(rect(), qx::ToQColor(FColor));
    p.setFont(font());
    if (!FCaption.isEmpty()) {
        const QFontMetrics fm = p.fontMetrics();
        p.setPen(qx::ToQColor(FFontColor));
        p.drawText(CaptionX(FAlignment, 0, width(), fm.horizontalAdvance(FCaption)), fm.ascent(), FCaption);
    }
    p.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    Canvas canvas{p, 1.0, FFontColor};
    FDiente->Paint(canvas);
    if (FAuxDiente) FAuxDiente->Paint(canvas);
    for (const auto& op : FOps) {
        // Keeps pen and brush changes made by one operation from reaching the next one.
        p.save();
        op->Paint(canvas);
        p.restore();
    }
    if (hasFocus()) {
        // Picks the tooth by the same rule as Cara(), so the mark sits on the region that Cara()
        // reports. With both teeth at region 0 it is the main one.
        const bool onAux = FAuxDiente && FDiente->CaraConElFoco() == 0 && FAuxDiente->CaraConElFoco() != 0;
        (onAux ? FAuxDiente : FDiente)->PaintFocus(canvas);
    }
}

// Borrows the live teeth: their rectangles are saved, replaced by scaled ones inside R for the
// drawing, and put back at the end. The operations follow because they draw on these same teeth.
void TModeloPrestacion::PaintIn(QPainter& p, Rect R)
{
    const double s = qx::dental::ScaleOf(p);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setFont(font());
    if (!FCaption.isEmpty()) {
        const QFontMetrics fm = p.fontMetrics();
        p.save();
        p.setClipRect(R.ToQRect());
        p.setPen(qx::ToQColor(FFontColor));
        p.drawText(CaptionX(FAlignment, R.Left, R.Width(), fm.horizontalAdvance(FCaption)), R.Top + fm.ascent(),
                   FCaption);
        p.restore();
        // The caption's height comes off the top, so the teeth are centred in what remains.
        R.Top += fm.height();
    }
    p.setPen(QPen(Qt::black, std::max(1, Round(s)), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));

    const Rect keepMain = FDiente->ClientRect();
    const Rect keepAux = FAuxDiente ? FAuxDiente->ClientRect() : Rect{};
    // Starts from the tooth as laid out on screen, not from FSizeD. A 40 pixel tooth at scale 2
    // becomes 80, and a pair needs 186; if R is only 120 wide, the teeth shrink to 51 and the
    // second starts 68 to the right of the first.
    int size = Round(keepMain.Width() * s), total = size;
    if (FAuxDiente) {
        total = 7 * size / 3;
        if (total > R.Width()) {
            total = R.Width();
            size = 3 * R.Width() / 7;
        }
    }
    const int left = R.Left + (R.Width() - total) / 2, top = R.Top + (R.Height() - size) / 2;
    const Rect cell = Intersect({left, top, left + size, top + size}, R);
    FDiente->SetClientRect(cell);
    if (FAuxDiente) FAuxDiente->SetClientRect(cell.Offset(4 * size / 3, 0));

    Canvas canvas{p, s, FFontColor};
    // Runs before and after the operations. The first pass brings the teeth to their new
    // rectangles before any operation draws on them.
    auto paintTeeth = [&] {
        FDiente->Paint(canvas);
        if (FAuxDiente) FAuxDiente->Paint(canvas);
    };
    paintTeeth();
    for (const auto& op : FOps) {
        p.save();
        op->Paint(canvas);
        p.restore();
    }
    paintTeeth();  // outlines over the fills
    p.restore();

    FDiente->SetClientRect(keepMain);
    if (FAuxDiente) FAuxDiente->SetClientRect(keepAux);
    update();  // the teeth's diagram squares follow the screen again on the next paint
}

// Only the main tooth is tested for a hit. A region of 0 or more takes the tooth's focus; -1
// leaves it alone but still raises OnCommand; anything lower raises just OnClick.
void TModeloPrestacion::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        // Must come before the callbacks. Gaining focus raises OnEnter, by which
        // TDinamicaPrestacion makes this preview the current one, and OnCommand then applies the
        // operation to the current one.
        setFocus(Qt::MouseFocusReason);
        const QPoint pt = e->position().toPoint();
        const int region = FDiente->PointToCara(pt.x(), pt.y());
        if (region >= 0) {
            FDiente->SetCFocus(region);
            update();
        }
        if (OnClick) OnClick(this);
        if (region >= -1 && OnCommand) OnCommand(this);
    }
    QWidget::mousePressEvent(e);
}

// Ctrl+Tab steps the main tooth's focus to the next region, and with Shift to the previous one.
// Other Tab presses go on to QWidget, which uses plain Tab to move between widgets.
bool TModeloPrestacion::event(QEvent* e)
{
    if (e->type() == QEvent::KeyPress && hasFocus()) {
        auto* k = static_cast<QKeyEvent*>(e);
        const auto mods = k->modifiers();
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && (mods & Qt::ControlModifier) &&
            !(mods & Qt::AltModifier)) {
            const bool back = k->key() == Qt::Key_Backtab || (mods & Qt::ShiftModifier);
            // The sum is passed on unchecked: stepping back from region 0 passes -1, and the range
            // is left to SetCFocus.
            FDiente->SetCFocus(FDiente->CaraConElFoco() + (back ? -1 : 1));
            update();
            return true;
        }
    }
    return QWidget::event(e);
}

void TModeloPrestacion::keyPressEvent(QKeyEvent* e)
{
    if (IsCtrlEnter(e)) {
        if (OnCommand) OnCommand(this);
        // Leaves the event accepted, so Ctrl+Enter does not travel on to the parent widget, even
        // with no OnCommand set.
        return;
    }
    QWidget::keyPressEvent(e);
}

void TModeloPrestacion::focusInEvent(QFocusEvent* e)
{
    // The focus mark is drawn only while the widget has the focus, so gaining or losing it needs a
    // repaint.
    update();
    if (OnEnter) OnEnter(this);
    QWidget::focusInEvent(e);
}

void TModeloPrestacion::focusOutEvent(QFocusEvent* e)
{
    update();
    if (OnExit) OnExit(this);
    QWidget::focusOutEvent(e);
}

// ---- TDinamicaPrestacion ----------------------------------------------------------------

TDinamicaPrestacion::TDinamicaPrestacion(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(180, 120);
    FSelector = new TPanelOperaciones(this);
    FActModel = new TModeloPrestacion(this);
    FPrevModel = new TModeloPrestacion(this);
    struct Side {
        TModeloPrestacion* model;
        qx::TAlign align;
        const char* caption;
    };
    for (const Side& side : {Side{FActModel, qx::TAlign::alLeft, "Prestación a realizar"},
                             Side{FPrevModel, qx::TAlign::alRight, "Prestación realizada"}}) {
        TModeloPrestacion* m = side.model;
        m->resize(60, height());
        m->SetColor(FColor);
        // With a limit of 1 and replacing on, a new apply overwrites the operation shown instead
        // of being refused.
        m->SetOpReplace(true);
        m->SetOpLimit(1);
        m->SetCaption(QString::fromUtf8(side.caption));
        // No OnExit is set, so the preview stays current when the focus moves to the palette. That
        // is how an apply from the palette finds its target.
        m->OnEnter = [this, m](QObject*) { FCurrentPanel = m; };
        m->OnCommand = [this](QObject* sender) { ApplyOperacion(sender); };
        m->SetAlign(side.align);
    }
    qx::AlignLayout::SetAlign(FSelector, qx::TAlign::alClient);
    FSelector->OnOperacionApply = [this](QObject* sender) { ApplyOperacion(sender); };
    setTabOrder(FSelector, FActModel);
    setTabOrder(FActModel, FPrevModel);
    // Gives the palette a target before either preview has had the focus.
    FCurrentPanel = FActModel;
}

TDinamicaPrestacion::~TDinamicaPrestacion() = default;

// The local operation can go out of scope at the end because AddOperation stores its own copy.
void TDinamicaPrestacion::ApplyOperacion(QObject*)
{
    if (!FCurrentPanel || !FSelector) return;
    TOperacion op;
    FSelector->FillOperacion(&op);
    FCurrentPanel->AddOperation(op);
}

TEstadoOperacion TDinamicaPrestacion::CurrentPanel() const
{
    // The null test matters once previews are destroyed: two empty pointers would compare equal
    // and report eoActiva.
    return FCurrentPanel && FCurrentPanel == FActModel ? eoActiva : eoPrevia;
}

// Splits R into thirds and leaves the middle one, the palette's place on screen, blank. A width of
// 200 gives thirds of 66: the previews cover 0 to 66 and 132 to 198, and the odd pixels stay at
// the right.
void TDinamicaPrestacion::PaintIn(QPainter& p, qx::dental::Rect R, bool EraseBack)
{
    if (EraseBack) p.fillRect(R.ToQRect(), qx::ToQColor(FColor));
    const int w = R.Width() / 3;
    if (FActModel) FActModel->PaintIn(p, {R.Left, R.Top, R.Left + w, R.Bottom});
    if (FPrevModel) FPrevModel->PaintIn(p, {R.Left + 2 * w, R.Top, R.Left + 3 * w, R.Bottom});
}

void TDinamicaPrestacion::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), qx::ToQColor(FColor));
}

void TDinamicaPrestacion::SetColor(TColor c)
{
    FColor = c;
    if (FActModel) FActModel->SetColor(c);
    if (FPrevModel) FPrevModel->SetColor(c);
    update();
}

// Forwarded properties read clNone, 0 or false while their target is gone.
#define QX_FWD(Type, Name, target, getter, setter, none)                      \
    Type TDinamicaPrestacion::Name() const { return target ? target->getter() : none; } \
    void TDinamicaPrestacion::Set##Name(Type v)                                \
    {                                                                          \
        if (target) target->setter(v);                                         \
    }

// Each line makes a getter and a setter. The palette's "Actual" colours appear here as "Activo",
// and the replace and limit settings go to the to-do or the done preview. With the target gone, a
// setter drops its value and ShowKind reads oskAll.
QX_FWD(TColor, MainColorActivo, FSelector, MainColorActual, SetMainColorActual, qx::clNone)
QX_FWD(TColor, MainColorPrevio, FSelector, MainColorPrevio, SetMainColorPrevio, qx::clNone)
QX_FWD(TColor, MainColorOtro, FSelector, MainColorOtro, SetMainColorOtro, qx::clNone)
QX_FWD(TColor, ExtraColorActivo, FSelector, ExtraColorActual, SetExtraColorActual, qx::clNone)
QX_FWD(TColor, ExtraColorPrevio, FSelector, ExtraColorPrevio, SetExtraColorPrevio, qx::clNone)
QX_FWD(TColor, ExtraColorOtro, FSelector, ExtraColorOtro, SetExtraColorOtro, qx::clNone)
QX_FWD(bool, OpReplaceActivo, FActModel, OpReplace, SetOpReplace, false)
QX_FWD(bool, OpReplacePrevio, FPrevModel, OpReplace, SetOpReplace, false)
QX_FWD(int, OpLimitActivo, FActModel, OpLimit, SetOpLimit, 0)
QX_FWD(int, OpLimitPrevio, FPrevModel, OpLimit, SetOpLimit, 0)
QX_FWD(int, LineWidth, FSelector, LineWidth, SetLineWidth, 0)
QX_FWD(TColor, ListColor, FSelector, ListColor, SetListColor, qx::clNone)
QX_FWD(TColor, GroupColor, FSelector, GroupColor, SetGroupColor, qx::clNone)
QX_FWD(TOpShowKind, ShowKind, FSelector, ShowKind, SetShowKind, oskAll)
#undef QX_FWD

void TDinamicaPrestacion::SetOnSetColorActivo(TNotifyEvent e)
{
    if (FSelector) FSelector->SetOnSetColorActual(std::move(e));
}

void TDinamicaPrestacion::SetOnSetColorPrevio(TNotifyEvent e)
{
    if (FSelector) FSelector->SetOnSetColorPrevio(std::move(e));
}

void TDinamicaPrestacion::SetOnSetColorOtro(TNotifyEvent e)
{
    if (FSelector) FSelector->SetOnSetColorOtro(std::move(e));
}

// Answers for both previews from the to-do one, while the setter changes both. SizeDiente and
// Alignment work the same way.
int TDinamicaPrestacion::ModelsWidth() const
{
    return FActModel ? FActModel->width() : 0;
}

void TDinamicaPrestacion::SetModelsWidth(int w)
{
    for (TModeloPrestacion* m : {FActModel.data(), FPrevModel.data()})
        if (m) m->resize(w, m->height());
}

int TDinamicaPrestacion::SizeDiente() const
{
    return FActModel ? FActModel->SizeDiente() : 0;
}

void TDinamicaPrestacion::SetSizeDiente(int s)
{
    for (TModeloPrestacion* m : {FActModel.data(), FPrevModel.data()})
        if (m) m->SetSizeD(s);
}

QString TDinamicaPrestacion::ActualCaption() const
{
    return FActModel ? FActModel->Caption() : QString();
}

void TDinamicaPrestacion::SetActualCaption(const QString& c)
{
    if (FActModel) FActModel->SetCaption(c);
}

QString TDinamicaPrestacion::PreviousCaption() const
{
    return FPrevModel ? FPrevModel->Caption() : QString();
}

void TDinamicaPrestacion::SetPreviousCaption(const QString& c)
{
    if (FPrevModel) FPrevModel->SetCaption(c);
}

TAlignment TDinamicaPrestacion::Alignment() const
{
    return FActModel ? FActModel->Alignment() : taLeftJustify;
}

void TDinamicaPrestacion::SetAlignment(TAlignment a)
{
    for (TModeloPrestacion* m : {FActModel.data(), FPrevModel.data()})
        if (m) m->SetAlignment(a);
}

// ---- TOdontogramaDinamico ---------------------------------------------------------------

TOdontogramaDinamico::TOdontogramaDinamico(QWidget* parent) : TOdontogramaDinamico(parent, true) {}

TOdontogramaDinamico::TOdontogramaDinamico(QWidget* parent, bool build) : QFrame(parent)
{
    resize(480, 200);
    // A descendant passes false and calls Build() itself, once its own overrides can be reached.
    if (build) Build();
}

TOdontogramaDinamico::~TOdontogramaDinamico() = default;

// Meant to run once, as it makes new children without removing earlier ones. The chart comes first
// because WireApply does nothing without it.
void TOdontogramaDinamico::Build()
{
    FOdontograma = CreateOdontograma();
    FOdontograma->SetColor(qx::clWindow);
    FOdontograma->OnDienteChange = [this](QObject*) { DienteChange(); };
    FOdontograma->SetAllwaysShowFocus(true);
    FOdontograma->setFocusPolicy(Qt::StrongFocus);
    // Lets eventFilter see the chart's keys before the chart does.
    FOdontograma->installEventFilter(this);
    WireApply();

    FOperaciones = CreateOperaciones();
    FOperaciones->OnOperacionApply = [this](QObject* sender) { OperApply(sender); };
    // As wide as its state rows need at the font: their captions are never cut.
    FOperaciones->resize(std::max(FOperaciones->width(), FOperaciones->minimumSizeHint().width()), FOperaciones->height());
    qx::AlignLayout::SetAlign(FOperaciones, qx::TAlign::alRight);
    qx::AlignLayout::SetAlign(FOdontograma, qx::TAlign::alClient);
}

TOdontograma* TOdontogramaDinamico::CreateOdontograma()
{
    return new TOdontograma(this);
}

TPanelOperaciones* TOdontogramaDinamico::CreateOperaciones()
{
    return new TPanelOperaciones(this);
}

std::unique_ptr<TOperacion> TOdontogramaDinamico::CreateOperacion()
{
    auto op = std::make_unique<TOperacion>();
    op->SetBackgroundColor(FColor);
    return op;
}

// Sets one of the two handlers and empties the other. With both set, a double click would also
// count as a click and apply twice, and a second apply on the same region undoes the first.
void TOdontogramaDinamico::WireApply()
{
    if (!FOdontograma) return;
    TNotifyEvent apply = [this](QObject* sender) { OdontoApply(sender); };
    FOdontograma->OnClick = FClickApply ? apply : nullptr;
    FOdontograma->OnDblClick = FClickApply ? nullptr : apply;
}

void TOdontogramaDinamico::SetAplicarConClick(bool b)
{
    FClickApply = b;
    WireApply();
}

bool TOdontogramaDinamico::eventFilter(QObject* watched, QEvent* e)
{
    // The type test has to precede the cast, which is valid only for key events.
    if (watched == FOdontograma && e->type() == QEvent::KeyPress && IsCtrlEnter(static_cast<QKeyEvent*>(e))) {
        OperApply(watched);
        return true;
    }
    return QFrame::eventFilter(watched, e);
}

// Chart clicks pass through here, while the palette and Ctrl+Enter call OperApply directly. An
// override therefore changes clicks alone.
void TOdontogramaDinamico::OdontoApply(QObject* Sender)
{
    OperApply(Sender);
}

// The pointer does not own the operation and may outlive it. IndexOf must find it in the chart
// before CantDientes reads from it; the other order could read freed memory. The field itself is
// not reset here.
TOperacion* TOdontogramaDinamico::MissingDienteOp() const
{
    // The chart may have dropped it meanwhile (cleared, loaded, the tooth cleared).
    const bool alive = FMissingDienteOp && FOdontograma && FOdontograma->IndexOf(FMissingDienteOp) >= 0 &&
                       FMissingDienteOp->CantDientes() >= 2;
    return alive ? FMissingDienteOp : nullptr;
}

// Works in one of four ways: it completes a waiting bridge, clears the tooth when the palette
// holds otNinguna, toggles the focused region on a matching operation, or adds a new one.
void TOdontogramaDinamico::OperApply(QObject*)
{
    if (!FOdontograma || !FOperaciones) return;
    // A bridge the chart dropped while it waited ends no wait: this apply counts.
    TOperacion* waiting = MissingDienteOp();
    FMissingDienteOp = nullptr;
    if (waiting) {
        // DienteChange moved the second end after the chart had taken the bridge in, so the model
        // has to index it again under its final tooth. This apply then ends without creating
        // anything.
        FOdontograma->Model().Reindex(waiting);
        return;
    }
    TDiente* C = FOdontograma->CurrentDiente();
    if (!C) return;
    const int r = C->CaraConElFoco();
    std::unique_ptr<TOperacion> N = CreateOperacion();
    FOperaciones->FillOperacion(N.get());

    if (N->OperationType() == otNinguna) {
        // Raised before the clearing, so the handler still finds the tooth's operations in place.
        if (OnQuitarOperacion) OnQuitarOperacion(this);
        FOdontograma->ClearDiente(C);
    } else {
        std::vector<TOperacion*> onTooth;
        FOdontograma->OperacionesDiente(C, onTooth);
        // The same symbol: a custom representation by its members and a text by its text too,
        // so that a different one is drawn beside it instead of toggling it.
        const auto same = std::find_if(onTooth.begin(), onTooth.end(), [&](const TOperacion* op) {
            if (op->OperationType() != N->OperationType() || op->Estado() != N->Estado()) return false;
            if (op->OperationType() == otOther) return op->CustomType() == N->CustomType();
            if (op->OperationType() == otTexto) return op->Texto() == N->Texto();
            return true;
        });
        // Colours and line width are not compared, so a match keeps its own. If it marks regions 0
        // and 2, an apply on 2 leaves 0 marked; another on 0 leaves none, and the operation is
        // removed.
        if (same != onTooth.end()) {
            TOperacion* op = *same;
            op->SetCara(r, !op->GetCara(r));
            bool marked = false;
            for (int i = 0; i < 5; ++i) marked = marked || op->GetCara(i);
            if (!marked) FOdontograma->RemoveOperacion(op);
        } else {
            // Clears whatever regions the palette filled in, so that the new operation starts with
            // the focused one alone.
            for (int i = 0; i < 5; ++i) N->SetCara(i, false);
            N->SetCara(r, true);
            N->SetDiente(0, C);
            // Read before the move below, after which N is empty.
            const bool bridge = N->CantDientes() >= 2;
            // Both ends start on the same tooth, so the second is never unset while the bridge
            // waits for DienteChange to move it.
            if (bridge) N->SetDiente(1, C);
            // Ownership passes to the chart; the returned pointer is kept just to find the bridge
            // again.
            TOperacion* added = FOdontograma->AdoptOperacion(std::move(N));
            if (bridge) FMissingDienteOp = added;
        }
    }
    FOdontograma->update();
}

// Makes the free end of a waiting bridge follow the current tooth. Begun on A, it runs A-B when B
// becomes current and A-C after C; going back to A leaves it at A-C, since the first tooth is
// skipped.
void TOdontogramaDinamico::DienteChange()
{
    TOperacion* bridge = MissingDienteOp();
    if (!bridge) return;
    // Needs no null test for the chart: MissingDienteOp returns a bridge only while the chart
    // exists.
    TDiente* current = FOdontograma->CurrentDiente();
    if (current && current != bridge->GetDiente(0)) {
        bridge->SetDiente(1, current);
        FOdontograma->update();
    }
}

TColoresOperacion* TOdontogramaDinamico::ColoresOperacion() const
{
    return FOperaciones ? FOperaciones->Colors() : nullptr;
}

TColor TOdontogramaDinamico::ColorOdontograma() const
{
    return FOdontograma ? FOdontograma->Color() : qx::clNone;
}

void TOdontogramaDinamico::SetColorOdontograma(TColor c)
{
    if (FOdontograma) FOdontograma->SetColor(c);
}

void TOdontogramaDinamico::SetColorOperaciones(TColor c)
{
    // Stored before the test, so ColorOperaciones() returns the new colour even without a palette.
    FOperacionesColor = c;
    if (!FOperaciones) return;
    QPalette pal = FOperaciones->palette();
    pal.setColor(QPalette::Window, qx::ToQColor(c));
    FOperaciones->setPalette(pal);
    // A child widget does not paint its own Window colour by default, so the palette change alone
    // might not show.
    FOperaciones->setAutoFillBackground(true);
}

qx::TAlign TOdontogramaDinamico::OperacionesAlign() const
{
    return FOperaciones ? qx::AlignLayout::Align(FOperaciones) : qx::TAlign::alNone;
}

void TOdontogramaDinamico::SetOperacionesAlign(qx::TAlign a)
{
    if (FOperaciones) qx::AlignLayout::SetAlign(FOperaciones, a);
}

void TOdontogramaDinamico::SetOnSetColorActiva(TNotifyEvent e)
{
    if (FOperaciones) FOperaciones->SetOnSetColorActual(std::move(e));
}

void TOdontogramaDinamico::SetOnSetColorPrevia(TNotifyEvent e)
{
    if (FOperaciones) FOperaciones->SetOnSetColorPrevio(std::move(e));
}

void TOdontogramaDinamico::SetOnSetColorOtra(TNotifyEvent e)
{
    if (FOperaciones) FOperaciones->SetOnSetColorOtro(std::move(e));
}

void TOdontogramaDinamico::SetAfterOperationLoad(TOdontograma::OperationEvent e)
{
    if (FOdontograma) FOdontograma->AfterOperationLoad = std::move(e);
}

void TOdontogramaDinamico::SetAfterLoad(TNotifyEvent e)
{
    if (FOdontograma) FOdontograma->AfterLoad = std::move(e);
}

int TOdontogramaDinamico::LineWidth() const
{
    return FOperaciones ? FOperaciones->LineWidth() : 0;
}

// Sets the width for new operations in the palette and for the chart alike; the getter reads the
// palette's.
void TOdontogramaDinamico::SetLineWidth(int w)
{
    if (FOperaciones) FOperaciones->SetLineWidth(w);
    if (FOdontograma) FOdontograma->SetLineWidth(w);
}
