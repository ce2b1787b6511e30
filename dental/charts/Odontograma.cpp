/*
 * Shows a dental chart as a widget: the model holds teeth, operations and layout, while the
 * control adds painting, input, focus and events. Mouse and keys change the focused region or the
 * current tooth, which invalidates the cells concerned and fires the change events; painting then
 * draws teeth, operations, focus frame and midlines in that order. The model calls back through a
 * small adapter, so descendants and event handlers can choose the operation class and filter what
 * is saved. Layout is shared by screen and foreign painters, so whoever moves it decides where the
 * next paint and hit test find the teeth.
 */
#include "dental/charts/Odontograma.h"

#include "platform/core/Exceptions.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QIODevice>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

using qx::dental::Canvas;
using qx::dental::ChartModel;
using qx::dental::Round;

// Adapter that turns the model's callbacks into the chart's virtual methods and events, so
// overrides in descendants take effect.
class TOdontograma::Hooks : public ChartModel::Hooks {
public:
    explicit Hooks(TOdontograma& chart) : chart_(chart) {}
    TOperacionClass OperacionClass() override { return chart_.GetOperacionClass(); }
    bool LeaveOut(TOperacion& op) override
    {
        if (!chart_.SkipOperacion(op)) return false;
        // The handler is asked only about operations SkipOperacion wants left out. Without a
        // handler they are left out; setting the flag to false keeps them.
        bool doSkip = true;
        if (chart_.OnSaveSkipOperacion) chart_.OnSaveSkipOperacion(op, doSkip);
        return doSkip;
    }
    void OperationLoaded(TOperacion& op) override
    {
        if (chart_.AfterOperationLoad) chart_.AfterOperationLoad(op);
    }

private:
    TOdontograma& chart_;
};

// The model receives the hooks pointer while being built, so hooks_ must stay declared before
// model_.
TOdontograma::TOdontograma(QWidget* parent)
    : QWidget(parent), hooks_(std::make_unique<Hooks>(*this)), model_(hooks_.get())
{
    setFocusPolicy(Qt::StrongFocus);
    // Promises Qt that every pixel gets painted, which paintEvent honours by erasing the
    // background itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(380, 200);
    // Qt holds back the resize event of a hidden widget until it is shown, so the model gets its
    // size and layout here directly.
    model_.SetSize(380, 200);
    model_.PositionSectors({0, 0}, 1.0);
}

TOdontograma::~TOdontograma()
{
    // Detaches the adapter first, so the model can't call back into a chart that is being torn
    // down.
    model_.SetHooks(nullptr);
}

void TOdontograma::SetOperacion(int i, std::unique_ptr<TOperacion> op)
{
    if (i < 0) return;
    model_.SetOperacion(i, std::move(op));
    update();
}

void TOdontograma::SetCurrentDiente(TDiente* d)
{
    // The old tooth must be invalidated before the model changes over, or its focus frame would
    // stay on screen. Both events fire even when d is already current; a click on another region
    // of the same tooth relies on that.
    InvalidateDiente(model_.CurrentDiente());
    model_.SetCurrent(d);
    InvalidateDiente(d);
    if (OnDienteChange) OnDienteChange(this);
    if (OnCaraChange) OnCaraChange(this);
}

bool TOdontograma::SkipOperacion(TOperacion&)
{
    return false;
}

bool TOdontograma::ClearDiente(const TDiente* d)
{
    const bool removed = model_.ClearDiente(d);
    if (removed) update();
    return removed;
}

bool TOdontograma::Clear()
{
    const bool removed = model_.Clear();
    update();
    return removed;
}

TOperacion* TOdontograma::AddOperacion(const TOperacion& op)
{
    TOperacion* added = nullptr;
    if (op.OperationType() == otNinguna) {
        // The operation's teeth may belong to another chart, so they are matched by number to this
        // chart's own. The result stays null, as nothing is added.
        for (int i = 0; i < op.CantDientes(); ++i)
            if (const TDiente* d = op.GetDiente(i)) ClearDiente(DienteByNumber(d->getNum()));
    } else {
        added = model_.AddOperacion(op, color_);
    }
    update();
    return added;
}

bool TOdontograma::RemoveOperacion(const TOperacion* op)
{
    const bool removed = model_.RemoveOperacion(op);
    if (removed) update();
    return removed;
}

TOperacion* TOdontograma::AdoptOperacion(std::unique_ptr<TOperacion> op)
{
    TOperacion* raw = model_.Adopt(std::move(op));
    update();
    return raw;
}

qx::dental::ChartLoadReport TOdontograma::Load(QIODevice* stream)
{
    // Clearing comes before the device check, so a null stream still empties the chart; it returns
    // an empty report and fires no AfterLoad.
    Clear();
    if (!stream) return {};
    const QByteArray blob = stream->readAll();
    lastLoad_ = model_.Load(blob, FLogDamage);
    update();
    if (AfterLoad) AfterLoad(this);
    return lastLoad_;
}

void TOdontograma::Save(QIODevice* stream)
{
    if (!stream) return;
    // The blob is built completely before the first write, so a failure while building leaves the
    // device untouched. A short write raises an exception.
    const QByteArray blob = model_.Save();
    if (stream->write(blob) != blob.size())
        throw qx::Exception(QStringLiteral("No se pudo guardar el odontograma: %1").arg(stream->errorString()));
}

void TOdontograma::Assign(const QObject* source)
{
    // Descendants of the chart pass too; a null source fails the test and is reported as nil.
    if (!safeIs(source, TOdontograma::staticMetaObject))
        throw qx::EAssignError(QStringLiteral("No se puede asignar %1 a un odontograma")
                                   .arg(source ? QString::fromLatin1(source->metaObject()->className())
                                               : QStringLiteral("nil")));
    // The cast is needed because Save isn't const.
    auto* other = static_cast<TOdontograma*>(const_cast<QObject*>(source));
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    other->Save(&buffer);
    // Load reads from the current position, so the buffer must be rewound. As the blob is complete
    // before Load clears the chart, assigning a chart to itself works too.
    buffer.seek(0);
    Load(&buffer);
}

void TOdontograma::SetLineWidth(int w)
{
    model_.SetLineWidth(w);
    PositionSectors({0, 0}, 1.0);
    update();
}

void TOdontograma::SetLineColor(qx::TColor c)
{
    lineColor_ = c;
    update();
}

void TOdontograma::SetPartesLateral(int v)
{
    // No new layout is needed: the proportions only divide the square inside a tooth's cell.
    model_.SetPartesLateral(v);
    update();
}

void TOdontograma::SetPartesCentro(int v)
{
    model_.SetPartesCentro(v);
    update();
}

void TOdontograma::SetDistanciaEntreDiagramas(int d)
{
    model_.SetSectDist(d);
    PositionSectors({0, 0}, 1.0);  // the gap moves the deciduous rows, not only the midlines
    update();
}

void TOdontograma::SetAllwaysShowFocus(bool b)
{
    allwaysFocus_ = b;
    update();
}

void TOdontograma::SetColor(qx::TColor c)
{
    color_ = c;
    update();
}

void TOdontograma::SetFontColor(qx::TColor c)
{
    fontColor_ = c;
    update();
}

void TOdontograma::PositionSectors(QPoint offset, double scale)
{
    // The model lays out from its own stored size, so the widget's size has to be copied first.
    model_.SetSize(width(), height());
    model_.PositionSectors(offset, scale);
}

void TOdontograma::SetBounds(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
    // A hidden widget gets no resize event at once, so the layout is redone here explicitly.
    PositionSectors({0, 0}, 1.0);
}

void TOdontograma::InvalidateDiente(const TDiente* d)
{
    if (!d) return;
    // The cell plus the focus frame's reach outside it.
    update(d->ClientRect().ToQRect().adjusted(-2, -2, 2, 2));
}

// Assumes the sectors are already laid out for the same offset and scale; this only paints. The
// painter's font, pen and hints are changed, so callers with a borrowed painter save and restore
// it.
void TOdontograma::Draw(QPainter& p, QPoint offset, double scale, bool focus, bool eraseBack, bool setBackground)
{
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setFont(font());
    const int W = width(), H = height();
    const int pen = scale == 1.0 ? 1 : std::max(1, Round(scale));
    p.setPen(QPen(qx::ToQColor(lineColor_), pen, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    if (eraseBack) p.fillRect(QRect(0, 0, W, H), qx::ToQColor(color_));

    Canvas canvas{p, scale, fontColor_};
    // Teeth go first: each Paint stores the square that PaintFocus reads later, and the
    // operations' marks must lie on top of the diagrams.
    for (int i = 0; i < ChartModel::kDientes; ++i) model_.GetDiente(i)->Paint(canvas);
    for (int i = 0; i < model_.GetOpCount(); ++i) {
        TOperacion* op = model_.GetOperacion(i);
        // Done only for the screen; PaintIn leaves the operations' background colour as it is.
        if (setBackground) op->SetBackgroundColor(color_);
        p.save();
        op->Paint(canvas);
        p.restore();
    }
    if (focus && model_.CurrentDiente()) model_.CurrentDiente()->PaintFocus(canvas);

    int lw = model_.LineWidth(), gap = model_.SectDist();
    // The model keeps line width and gap unscaled, so they are scaled here for drawing.
    if (scale != 1.0) lw = Round(lw * scale), gap = Round(gap * scale);
    const int ox = offset.x(), oy = offset.y();
    const int hx = std::max(0, W + lw) / 2;
    // With a 380 x 200 chart, line width 1 and gap 10, hx is 190 and hy is 45: the horizontal
    // midlines lie at 45 and, measured from the bottom, at 155.
    const int hy = std::max(0, std::max(0, H / 2) - gap + lw) / 2;
    p.setPen(QPen(qx::ToQColor(lineColor_), std::max(1, lw), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawLine(ox + hx, oy, ox + hx, oy + H);
    p.drawLine(ox, oy + hy, ox + W, oy + hy);
    // The lower midline stops q short of both edges, 69 pixels for hx = 190, to leave room for the
    // side labels.
    const int q = 3 * (hx / 8);
    p.drawLine(ox + q, oy + H - hy, ox + W - q, oy + H - hy);

    const QFontMetrics fm = p.fontMetrics();
    QString right = QStringLiteral("Derecha"), left = QStringLiteral("Izquierda");
    // If either word doesn't fit into that room, both shrink to their initial, so the pair stays
    // uniform. The patient's right is on the viewer's left.
    if (fm.horizontalAdvance(right) + lw > q || fm.horizontalAdvance(left) + lw > q)
        right = QStringLiteral("D"), left = QStringLiteral("I");
    p.setPen(qx::ToQColor(fontColor_));
    const int y = oy + H - hy + fm.ascent();
    p.drawText(ox + lw, y, right);
    p.drawText(ox + W - fm.horizontalAdvance(left) - lw, y, left);
}

void TOdontograma::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    model_.SetSize(width(), height());
    const bool focus = hasFocus() || allwaysFocus_;
    Draw(p, {0, 0}, 1.0, focus, true, true);
}

void TOdontograma::PaintIn(QPainter& dst, QPoint offset, bool eraseBack, bool drawFocus)
{
    PaintIn(dst, offset, qx::dental::ScaleOf(dst), eraseBack, drawFocus);
}

void TOdontograma::PaintIn(QPainter& dst, QPoint offset, double s, bool eraseBack, bool drawFocus)
{
    // Moves the shared layout and leaves it there, so hit tests and screen paints use it until the
    // sectors are positioned again.
    PositionSectors(offset, s);
    dst.save();
    Draw(dst, offset, s, drawFocus && (hasFocus() || allwaysFocus_), eraseBack, false);
    dst.restore();
}

void TOdontograma::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    PositionSectors({0, 0}, 1.0);
}

void TOdontograma::mousePressEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    pressed_ = e->button() == Qt::LeftButton;
    // Only a plain left press selects: another held button or a modifier key leaves the current
    // tooth alone.
    if (e->button() == Qt::LeftButton && e->buttons() == Qt::LeftButton && e->modifiers() == Qt::NoModifier) {
        const QPoint pt = e->position().toPoint();
        if (TDiente* d = model_.PointToDiente(pt.x(), pt.y())) {
            const int region = d->PointToCara(pt.x(), pt.y());
            // A point in the cell but outside the diagram, such as on the number, selects the
            // centre. The region is set before the tooth so that the change handlers already see
            // it.
            d->SetCFocus(region < 0 ? 4 : region);
            SetCurrentDiente(d);
        }
    }
    if (OnMouseDown) OnMouseDown(this, e);
    QWidget::mousePressEvent(e);
}

void TOdontograma::mouseReleaseEvent(QMouseEvent* e)
{
    // A click needs the left press to have started on this widget and the release to fall inside
    // it; dragging out cancels it.
    const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    if (click && OnClick) OnClick(this);
    QWidget::mouseReleaseEvent(e);
}

void TOdontograma::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && OnDblClick) OnDblClick(this);
    // Qt's default handler passes the event to mousePressEvent, so the second press also selects
    // and raises OnMouseDown after OnDblClick, and its release can raise OnClick again.
    QWidget::mouseDoubleClickEvent(e);
}

void TOdontograma::MoveFocusRegion(int step)
{
    TDiente* d = model_.CurrentDiente();
    if (!d) return;
    // SetCFocus wraps, so a step of 1 from region 4 leads to 0 and a step of -1 from 0 to 4.
    d->SetCFocus(d->CaraConElFoco() + step);
    InvalidateDiente(d);
    if (OnCaraChange) OnCaraChange(this);
}

bool TOdontograma::event(QEvent* e)
{
    // Ctrl+Tab walks the regions of the current tooth before the key goes its usual way (to
    // the key handlers and then the parent, which may use it to switch pages).
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const auto mods = k->modifiers();
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && (mods & Qt::ControlModifier) &&
            !(mods & Qt::AltModifier)) {
            // Shift+Tab can arrive as Key_Backtab or as Tab with Shift, so both count as
            // backwards.
            const bool back = k->key() == Qt::Key_Backtab || (mods & Qt::ShiftModifier);
            MoveFocusRegion(back ? -1 : 1);
        }
    }
    return QWidget::event(e);
}

void TOdontograma::keyPressEvent(QKeyEvent* e)
{
    using D = ChartModel::Direction;
    TDiente* d = model_.CurrentDiente();
    if (d) {
        switch (e->key()) {
        case Qt::Key_Up: SetCurrentDiente(model_.Neighbour(d, D::Up)); break;
        case Qt::Key_Down: SetCurrentDiente(model_.Neighbour(d, D::Down)); break;
        case Qt::Key_Left: SetCurrentDiente(model_.Neighbour(d, D::Left)); break;
        case Qt::Key_Right: SetCurrentDiente(model_.Neighbour(d, D::Right)); break;
        default: break;
        }
    }
    if (OnKeyDown) OnKeyDown(this, e);
    // OnKeyDown sees the tooth already moved. The base handler ignores the key, so arrows also
    // travel on to the parent.
    QWidget::keyPressEvent(e);
}

void TOdontograma::focusInEvent(QFocusEvent* e)
{
    if (TDiente* d = model_.CurrentDiente()) {
        d->SetFocused(true);
        if (!allwaysFocus_) InvalidateDiente(d);
    }
    if (OnEnter) OnEnter(this);
    QWidget::focusInEvent(e);
}

void TOdontograma::focusOutEvent(QFocusEvent* e)
{
    // With a permanent focus frame the tooth keeps its focused flag, and nothing needs redrawing
    // for it.
    if (!allwaysFocus_)
        if (TDiente* d = model_.CurrentDiente()) {
            d->SetFocused(false);
            InvalidateDiente(d);
        }
    if (OnExit) OnExit(this);
    QWidget::focusOutEvent(e);
}
