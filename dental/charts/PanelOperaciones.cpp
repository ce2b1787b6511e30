/*
 * Shows a list of sample operations and a group of state rows with colour swatches, and fills an
 * operation from what is chosen in the two. Custom representations live in a process-wide
 * registry; the free functions that add or clear them also bring the registered lists up to date.
 * A list builds its samples in ResetOps and styles them in SetUpOps, and row i, sample i and the
 * walk through the types have to stay in step. The panel passes the chosen row's colours to the
 * list, and FillOperacion combines sample, colours, state and width.
 */
#include "dental/charts/PanelOperaciones.h"

#include <QAbstractItemDelegate>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

using qx::TColor;
using qx::dental::Canvas;
using qx::dental::IsCtrlEnter;

namespace {

struct CustomOp {
    QString Name;
    TCustomOpData Data;
};

// Both registries live from first use to the end of the process.
std::vector<CustomOp>& Representations()
{
    static std::vector<CustomOp> registry;
    return registry;
}

std::vector<TListaOperaciones*>& Lists()
{
    static std::vector<TListaOperaciones*> registry;
    return registry;
}

// Sample teeth of the built-in symbols are molars, so their centre face is occlusal.
constexpr int kSamplePos = 6;

}  // namespace

// The registry is extended before the lists are told, because a list takes the data of its new
// sample from the registry in SetUpOps, not from the arguments.
void AddCustomOp(TOtherType OpType, const QString& Text, TOpTextPos position)
{
    Representations().push_back({Text, {OpType, position}});
    // A copy: a list's handler must not see the registry change under it.
    const std::vector<TListaOperaciones*> lists = Lists();
    for (TListaOperaciones* l : lists) l->AddCustomOp(OpType, Text, position);
}

// The lists first drop their samples, then the registry is emptied, and SetUpOps restyles what
// remains with no representation left to walk.
void ClearCustomOps()
{
    const std::vector<TListaOperaciones*> lists = Lists();
    for (TListaOperaciones* l : lists) l->ClearCustomOps();
    Representations().clear();
    for (TListaOperaciones* l : lists) l->SetUpOps();
}

int CustomOpCount()
{
    return static_cast<int>(Representations().size());
}

QString CustomOpName(int i)
{
    return i >= 0 && i < CustomOpCount() ? Representations()[i].Name : QString();
}

TCustomOpData CustomOpData(int i)
{
    return i >= 0 && i < CustomOpCount() ? Representations()[i].Data : TCustomOpData{};
}

// ---------------------------------------------------------------------------------------------
// TColorOperacion

TColorOperacion::TColorOperacion(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setFocusPolicy(Qt::StrongFocus);
}

void TColorOperacion::SetColor(TColor c)
{
    FColor = c;
    update();
}

void TColorOperacion::SetExtraColor(TColor c)
{
    FExtraColor = c;
    update();
}

void TColorOperacion::DblClick()
{
    if (OnSetColor) OnSetColor(this);
}

void TColorOperacion::paintEvent(QPaintEvent* e)
{
    {
        // This painter must be gone before the base class opens its own on the same widget, hence
        // the block around it.
        QPainter p(this);
        const QRect inner = contentsRect();
        p.fillRect(inner, qx::ToQColor(FColor));
        const int strip = width() / 4;
        // QRect::right() is the last pixel inside, hence the + 1. With a width of 20 and an inner
        // area from 1 to 18, the strip is 5 wide and covers 14 to 18.
        p.fillRect(QRect(inner.right() + 1 - strip, inner.top(), strip, inner.height()), qx::ToQColor(FExtraColor));
        if (hasFocus()) {
            const QRect f = inner.adjusted(1, 1, -1, -1);
            qx::dental::DrawFocusRect(p, {f.left(), f.top(), f.right() + 1, f.bottom() + 1});
        }
    }
    QFrame::paintEvent(e);
}

void TColorOperacion::mousePressEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    QFrame::mousePressEvent(e);
}

void TColorOperacion::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Handled here: the row holding the swatch must not see the double-click as well.
    e->accept();
    if (e->button() == Qt::LeftButton) DblClick();
}

void TColorOperacion::keyPressEvent(QKeyEvent* e)
{
    // Accepting ends the key here, so the row around the swatch does not run its own Ctrl+Enter as
    // well.
    if (IsCtrlEnter(e)) {
        e->accept();
        DblClick();
        return;
    }
    QFrame::keyPressEvent(e);
}

void TColorOperacion::focusInEvent(QFocusEvent* e)
{
    update();
    QFrame::focusInEvent(e);
}

void TColorOperacion::focusOutEvent(QFocusEvent* e)
{
    update();
    QFrame::focusOutEvent(e);
}

// ---------------------------------------------------------------------------------------------
// TColoresOperacion

// A state row: the radio button with its swatch at the right edge, as wide as the row is high.
class TColoresOperacion::TRow : public QRadioButton {
public:
    TRow(const QString& caption, QWidget* parent) : QRadioButton(caption, parent), swatch(new TColorOperacion(this)) {}

    TColorOperacion* swatch;

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QRadioButton::resizeEvent(e);
        swatch->setGeometry(width() - height(), 0, height(), height());
    }
    QSize sizeHint() const override
    {
        const QSize s = QRadioButton::sizeHint();
        const int h = std::max(s.height(), 20);
        return {s.width() + h + 4, h};
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) Activate();
        QRadioButton::mouseDoubleClickEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (IsCtrlEnter(e)) {
            Activate();
            return;
        }
        QRadioButton::keyPressEvent(e);
    }

private:
    // The row is chosen before the colour handler runs, so a handler that asks for the selected
    // state gets this row.
    void Activate()
    {
        setChecked(true);
        swatch->DblClick();
    }
};

TColoresOperacion::TColoresOperacion(QWidget* parent) : QGroupBox(parent)
{
    struct RowDef {
        TEstadoOperacion state;
        const char* caption;
        TColor main, extra;
    };
    // The position here becomes the tag that SelectedState maps back to a state, so reordering the
    // rows means changing that switch too. FRows and FColores are indexed by state, not by
    // position.
    static constexpr RowDef kRows[] = {{eoActiva, "A realizar", 0xFF0000, 0x0000FF},
                                       {eoPrevia, "Realizada", 0x0000FF, 0xFF0000},
                                       {eoOtra, "Otro", 0x808080, 0xC0C0C0}};
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);
    int tag = 0;
    for (const RowDef& d : kRows) {
        auto* row = new TRow(QString::fromUtf8(d.caption), this);
        row->setProperty("tag", tag++);
        row->swatch->SetColor(d.main);
        row->swatch->SetExtraColor(d.extra);
        layout->addWidget(row);
        FRows[d.state] = row;
        FColores[d.state] = row->swatch;
        // Choosing a row also toggles the old one off; reacting to the on side alone gives one
        // notification per change.
        connect(row, &QRadioButton::toggled, this, [this, row](bool on) {
            if (on) RowChecked(row);
        });
    }
    layout->addStretch(1);
    FRows[eoOtra]->setChecked(true);
    FSelected = FRows[eoOtra];
}

TColoresOperacion::~TColoresOperacion() = default;

QRadioButton* TColoresOperacion::Row(TEstadoOperacion state) const
{
    return FRows[state];
}

// FSelected is updated before the handler runs, since the panel's handler reads SelectedColor and
// SelectedExtraColor.
void TColoresOperacion::RowChecked(QRadioButton* row)
{
    if (FSelected == row) return;
    FSelected = row;
    if (OnSelectionChange) OnSelectionChange(this);
}

TEstadoOperacion TColoresOperacion::SelectedState() const
{
    if (!FSelected) return eoOtra;
    switch (FSelected->property("tag").toInt()) {
    case 0: return eoActiva;
    case 1: return eoPrevia;
    default: return eoOtra;
    }
}

TColor TColoresOperacion::SelectedColor() const
{
    return FSelected ? GetColor(SelectedState(), 0) : qx::clNone;
}

TColor TColoresOperacion::SelectedExtraColor() const
{
    return FSelected ? GetColor(SelectedState(), 1) : qx::clNone;
}

TColor TColoresOperacion::GetColor(TEstadoOperacion state, int index) const
{
    const TColorOperacion* panel = FColores[state];
    if (!panel) return qx::clNone;
    return index == 0 ? panel->Color() : panel->ExtraColor();
}

void TColoresOperacion::SetColor(TEstadoOperacion state, int index, TColor colour)
{
    TColorOperacion* panel = FColores[state];
    if (!panel) return;
    if (index == 0)
        panel->SetColor(colour);
    else
        panel->SetExtraColor(colour);
}

TNotifyEvent TColoresOperacion::GetNeedColor(TEstadoOperacion state) const
{
    const TColorOperacion* panel = FColores[state];
    return panel ? panel->OnSetColor : TNotifyEvent{};
}

// The handler is stored in the swatch itself, so double-clicking the swatch, double-clicking its
// row and pressing Ctrl+Enter on either end in the same call.
void TColoresOperacion::SetNeedColor(TEstadoOperacion state, TNotifyEvent event)
{
    if (TColorOperacion* panel = FColores[state]) panel->OnSetColor = std::move(event);
}

void TColoresOperacion::SetColor(TColor c)
{
    FBack = c;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, qx::ToQColor(c));
    setPalette(pal);
    // Qt does not fill a child widget with its Window colour by default; without this the new
    // background might not show.
    setAutoFillBackground(true);
}

// ---------------------------------------------------------------------------------------------
// TListaOperaciones

class TListaOperaciones::TDelegate : public QAbstractItemDelegate {
public:
    explicit TDelegate(TListaOperaciones* list) : QAbstractItemDelegate(list), list_(list) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The item spans the list's width: bridge samples reach past the 40-pixel hint.
        QRect r = option.rect;
        r.setRight(std::max(r.right(), list_->viewport()->width() - 1));
        list_->DrawItem(*p, r, index.row(), option.state & QStyle::State_Selected);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {kItemHeight, kItemHeight};
    }

private:
    TListaOperaciones* list_;
};

TListaOperaciones::TListaOperaciones(QWidget* parent) : QListWidget(parent)
{
    setItemDelegate(new TDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) { CurrentChanged(row); });
    Lists().push_back(this);
    ResetOps();
}

TListaOperaciones::~TListaOperaciones()
{
    // Leaving the registry keeps AddCustomOp and ClearCustomOps from calling a list that is gone.
    auto& lists = Lists();
    lists.erase(std::remove(lists.begin(), lists.end(), this), lists.end());
    // Tearing down the items moves the current row; no handler should see that.
    disconnect(this, &QListWidget::currentRowChanged, this, nullptr);
}

void TListaOperaciones::SetPrimaryColor(TColor c)
{
    FPrimColor = c;
    SetUpOps();
}

void TListaOperaciones::SetSecondaryColor(TColor c)
{
    FSecColor = c;
    SetUpOps();
}

void TListaOperaciones::SetLineWidth(int w)
{
    FLineWidth = TOperacion::ClampLineWidth(w);
    SetUpOps();
}

// The kind decides how many samples there are, so they are built anew; the colour and width
// setters get by with SetUpOps on the existing ones.
void TListaOperaciones::SetShowKind(TOpShowKind k)
{
    if (k == FShowK) return;
    FShowK = k;
    ResetOps();
}

void TListaOperaciones::SetColor(TColor c)
{
    FColor = c;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, qx::ToQColor(c));
    setPalette(pal);
    SetUpOps();
}

// Null outside the range, which lets SetUpOps, SetOp and DrawItem pass an index without checking
// it first.
TOperacion* TListaOperaciones::Sample(int i) const
{
    return i >= 0 && i < SampleCount() ? FOperac[i].get() : nullptr;
}

// The list owns the tooth, and unique_ptr keeps its address fixed while FDientes grows, as the
// samples hold plain pointers to it. With tpNone, TOperacion draws text, zigzags and bridges above
// the tooth.
TDiente* TListaOperaciones::NewTooth(int sector, int pos)
{
    auto d = std::make_unique<TDiente>();
    d->SetTextPosition(tpNone);
    d->setSector(sector);
    d->setPos(pos);
    FDientes.push_back(std::move(d));
    return FDientes.back().get();
}

void TListaOperaciones::AddSample(std::vector<TDiente*> teeth)
{
    auto op = TOperacion::Create();
    for (TDiente* d : teeth) op->SetDiente(op->CantDientes(), d);
    FOperac.push_back(std::move(op));
}

void TListaOperaciones::FreeOps()
{
    // The operations go first, because their slots point at the teeth.
    FOperac.clear();
    FDientes.clear();
}

// SetUpOps walks the types in the same order and counts k along, so a change to the samples made
// here needs the same change there. A basic list has 23 built-in samples, one for each type but
// otOther; the other kinds that show built-in ones have 26, with three more for otTexto.
void TListaOperaciones::ResetOps()
{
    FreeOps();
    if (FShowK != oskOther) {
        for (int t = 0; t < kOperationTypeCount; ++t) {
            if (t == otOther) continue;
            if (t == otUnion || t == otUnionDoble) {
                TDiente* a = NewTooth(2, kSamplePos);
                TDiente* b = NewTooth(2, kSamplePos + 1);
                AddSample({a, b});
            } else {
                const int copies = t == otTexto && FShowK != oskBasic ? 4 : 1;
                for (int c = 0; c < copies; ++c) AddSample({NewTooth(1, kSamplePos)});
            }
        }
    }
    if (FShowK == oskAll || FShowK == oskOther)
        for (int i = 0; i < CustomOpCount(); ++i) AddSample({NewTooth(1, 1)});
    CheckItems();
    SetUpOps();
}

void TListaOperaciones::Configure(int index, TOperationType type)
{
    TOperacion* op = Sample(index);
    if (!op) return;
    op->SetLineWidth(FLineWidth);
    op->SetOpColor(FPrimColor);
    op->SetExtraColor(FSecColor);
    op->SetBackgroundColor(FColor);
    // The type goes before the regions because SetCara depends on it: otLleno, otLlenoDoble and
    // otPerimetro get regions 2, 3 and 4, while the other types get all five.
    op->SetOperationType(type);
    op->SetCara(2, true);
    op->SetCara(3, true);
    op->SetCara(4, true);
}

void TListaOperaciones::SetUpOps()
{
    // Built-in samples first, in the order ResetOps made them, then the representations, so
    // that they stay the list's tail where ClearCustomOps looks for them.
    int k = 0;
    if (FShowK != oskOther) {
        for (int t = 0; t < kOperationTypeCount; ++t) {
            if (t == otOther) continue;
            const auto type = static_cast<TOperationType>(t);
            Configure(k, type);
            if (TOperacion* op = Sample(k)) op->SetTexto(QStringLiteral("Pd"));
            ++k;
            if (type == otTexto && FShowK != oskBasic) {
                // Sample 13 is the plain text and 14 to 16 are the bold ones in the three
                // positions, so otZigzag, which is type 14, comes to sample 17.
                static constexpr TOpTextPos kPos[] = {otpCenter, otpLeftBottom, otpRightTop};
                for (TOpTextPos pos : kPos) {
                    Configure(k, type);
                    if (TOperacion* op = Sample(k)) {
                        op->SetTexto(QStringLiteral("I"));
                        op->SetBold(true);
                        op->SetTextPosition(pos);
                    }
                    ++k;
                }
            }
        }
    }
    if (FShowK == oskAll || FShowK == oskOther) {
        for (int i = 0; i < CustomOpCount(); ++i, ++k) {
            Configure(k, otOther);
            if (TOperacion* op = Sample(k)) {
                const CustomOp& r = Representations()[i];
                op->SetCustomType(r.Data.OType);
                op->SetTextPosition(r.Data.tpos);
                op->SetTexto(r.Name);
            }
        }
    }
    viewport()->update();
}

void TListaOperaciones::CheckItems()
{
    // Items are added and removed at the end, so row i keeps belonging to sample i. takeItem hands
    // the item over to the caller, which is why it is deleted.
    const int n = SampleCount();
    while (count() < n) addItem(QString::number(count()));
    while (count() > n) delete takeItem(count() - 1);
}

void TListaOperaciones::AddCustomOp(TOtherType OpType, const QString& Text, TOpTextPos position)
{
    Q_UNUSED(OpType);
    Q_UNUSED(Text);
    Q_UNUSED(position);
    if (FShowK != oskAll && FShowK != oskOther) return;
    AddSample({NewTooth(1, 1)});
    CheckItems();
    SetUpOps();
}

void TListaOperaciones::ClearCustomOps()
{
    // Finds the representations by type, from the back, and removes one tooth with each, which
    // holds because they are built with one tooth. The operation goes first, as it points at the
    // tooth.
    while (!FOperac.empty() && FOperac.back()->OperationType() == otOther) {
        FOperac.pop_back();
        FDientes.pop_back();
    }
    CheckItems();
}

// Overwrites type, text, colours, width and state of Op and gives it as many slots as the sample
// has; its tag and the teeth in the remaining slots stay. False means that no row is current or Op
// is null, and nothing was changed.
bool TListaOperaciones::SetOp(TOperacion* Op) const
{
    const TOperacion* sample = Sample(currentRow());
    if (!Op || !sample) return false;
    Op->Assign(*sample);
    return true;
}

// Tells whether some sample has the type of Op; for otTexto the text has to match as well. The
// current row is not moved.
bool TListaOperaciones::SetToOp(const TOperacion* Op) const
{
    if (!Op) return false;
    return std::any_of(FOperac.begin(), FOperac.end(), [Op](const std::unique_ptr<TOperacion>& s) {
        return s->OperationType() == Op->OperationType() &&
               (Op->OperationType() != otTexto || s->Texto() == Op->Texto());
    });
}

// Losing the current row, reported as -1, is remembered but not passed on, so choosing the same
// row afterwards counts as a change.
void TListaOperaciones::CurrentChanged(int row)
{
    if (row == FPrevSelected) return;
    FPrevSelected = row;
    if (row >= 0 && OnSelectionChange) OnSelectionChange(this);
}

void TListaOperaciones::DrawItem(QPainter& p, const QRect& R, int i, bool selected)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(R, qx::ToQColor(FColor));
    TOperacion* op = Sample(i);
    if (op) {
        const double s = qx::dental::ScaleOf(p);
        const int pen = s == 1.0 ? 1 : std::max(1, qx::dental::Round(s));
        p.setFont(font());
        const int left = R.left() + kItemHeight / 4;
        // With an item height of 40 the first tooth starts 10 pixels in and a second one 40
        // further on; the pixels left free take the selection mark. The bottom edge is exclusive
        // here, hence the + 1.
        qx::dental::Rect cell{left, R.top() + 2, left + kItemHeight, R.bottom() + 1 - 2};
        Canvas canvas{p, s, qx::clWindowText};
        for (int t = 0; t < op->CantDientes(); ++t) {
            TDiente* d = op->GetDiente(t);
            if (!d) continue;
            // Has to come before op->Paint, which reads the rectangles of the teeth.
            d->SetClientRect(cell);
            cell = cell.Offset(kItemHeight, 0);
            p.setPen(QPen(qx::ToQColor(d->Valido() ? d->LineColor() : d->InvalidLineColor()), pen));
            d->Paint(canvas);
        }
        p.save();
        op->Paint(canvas);
        p.restore();
    }
    if (selected) {
        const int q = kItemHeight / 4;
        const QPoint a(R.left(), R.top() + q), b(R.left() + q, R.top() + 2 * q), c(R.left(), R.bottom() + 1 - q);
        p.setPen(qx::ToQColor(qx::clBtnShadow));
        p.setBrush(qx::ToQColor(qx::clBtnFace));
        p.drawPolygon(QPolygon({a, b, c}));
        p.setPen(qx::ToQColor(qx::clBtnHighlight));
        p.drawLine(a, b);
    }
    p.restore();
}

// ---------------------------------------------------------------------------------------------
// TPanelOperaciones

TPanelOperaciones::TPanelOperaciones(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    resize(100, 200);
    FOpSel = new TListaOperaciones(this);
    FColorGroup = new TColoresOperacion(this);
    FColorGroup->setTitle(QStringLiteral("Tipo"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(FOpSel, 1);
    layout->addWidget(FColorGroup, 0);
    FColorGroup->OnSelectionChange = [this](QObject*) {
        FOpSel->SetPrimaryColor(FColorGroup->SelectedColor());
        FOpSel->SetSecondaryColor(FColorGroup->SelectedExtraColor());
    };
    // Mouse events of a list arrive at its viewport and key events at the list itself, so both are
    // watched.
    FOpSel->installEventFilter(this);
    FOpSel->viewport()->installEventFilter(this);
    setTabOrder(FOpSel, FColorGroup);
}

void TPanelOperaciones::FillOperacion(TOperacion* Op) const
{
    if (!Op) return;
    // Comes first because Assign also copies the sample's colours, width and state, which the
    // lines below replace with the chosen ones. With no current row the type and text of Op stay,
    // and colours, state and width are still set.
    FOpSel->SetOp(Op);
    const TEstadoOperacion state = FColorGroup->SelectedState();
    Op->SetOpColor(FColorGroup->GetColor(state, 0));
    Op->SetExtraColor(FColorGroup->GetColor(state, 1));
    Op->SetEstado(state);
    Op->SetLineWidth(FOpLineWidth);
}

bool TPanelOperaciones::eventFilter(QObject* watched, QEvent* e)
{
    const bool fromList = watched == FOpSel || watched == FOpSel->viewport();
    if (fromList && OnOperacionApply) {
        // The double-click goes on to the list afterwards, while a handled Ctrl+Enter ends here.
        if (e->type() == QEvent::MouseButtonDblClick &&
            static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            OnOperacionApply(this);
        } else if (e->type() == QEvent::KeyPress && watched == FOpSel && IsCtrlEnter(static_cast<QKeyEvent*>(e))) {
            OnOperacionApply(this);
            return true;
        }
    }
    return QFrame::eventFilter(watched, e);
}
