/*
 * Implements the parts shared by the edit frames: caption, sizing, focus tracking and key routing,
 * while a descendant supplies the data source, fields and controls through virtual methods.
 * SetEntity binds the source first, then reads the fields for the caption and minimum width, and
 * ends in FrameResize, so field names must be set before it is called. Inner controls hand their
 * keys to ControlERKeyDown. Handlers started by Qt events run inside Guarded.
 */
#include "framework/frames/UDEFrame.h"

#include "framework/core/UDataEntity.h"

#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/DesignScale.h"
#include "platform/ui/Actions.h"
#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/Guard.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

using namespace qx;

TDEFrame::TDEFrame(QWidget* parent) : QFrame(parent), Label1(new QLabel(this))
{
    setFrameShape(QFrame::NoFrame);
    resize(320, 240);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setText(QStringLiteral("Label1 y Label"));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label1->resize(DX(this, 60), Label1->height());
    AlignLayout::SetAlign(Label1, TAlign::alLeft);
    focusConnection_ = connect(qApp, &QApplication::focusChanged, this,
                               [this](QWidget* o, QWidget* n) { focusChanged(o, n); });
}

// Cut here, not left to QObject: the QWidget destructor can still move the focus, and the lambda
// would then run on a frame whose own members are gone.
TDEFrame::~TDEFrame() { disconnect(focusConnection_); }

void TDEFrame::SetLabelAutoSize(bool v)
{
    FLabelAutoSize = v;
    Label1->setWordWrap(!v);
    Label1->resize(v ? Label1->sizeHint().width() : DX(this, 60), Label1->height());
    FrameResize();
}

int TDEFrame::LabelWidth() const { return FLabelAutoSize ? Label1->width() : DX(this, 60); }

// With nullptr the source is unbound and the method stops there, so caption, widths and layout
// stay as they were.
void TDEFrame::SetEntity(TDataEntity* Entity)
{
    SetDataSource(Entity ? Entity->Source.get() : nullptr);
    if (!Entity) return;
    if (Field* f = getField(0)) {
        Label1->setText(f->DisplayName());
        if (FLabelAutoSize) Label1->resize(Label1->sizeHint().width(), Label1->height());
        QFont font = Label1->font();
        if (f->Required()) font.setUnderline(true);
        Label1->setFont(font);
        int minWidth = f->DisplayWidth() + DX(this, 68);
        // One required field among several is enough to underline the shared caption. The display
        // widths add up: with 100 and 50 the minimum is 150 plus the scaled 68.
        for (int i = 1; i < GetDataFieldCount(); ++i) {
            if (Field* g = getField(i)) {
                if (g->Required()) {
                    QFont u = Label1->font();
                    u.setUnderline(true);
                    Label1->setFont(u);
                }
                minWidth += g->DisplayWidth();
            }
        }
        setMinimumWidth(minWidth);
    }
    FrameResize();
}

TColor TDEFrame::getFieldColor() { return clWindow; }

void TDEFrame::DoEscape(bool& Handled)
{
    Handled = static_cast<bool>(OnEscape);
    if (Handled) OnEscape(this);
}

void TDEFrame::DoReturn(bool& Handled)
{
    Handled = static_cast<bool>(OnReturn);
    if (Handled) OnReturn(this);
}

void TDEFrame::SetFocus()
{
    // Straight to the first control that takes keys; the frame itself only when none can.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        // The focus chain runs through the whole window and is circular, so foreign widgets are
        // skipped and the loop ends on returning to the frame.
        if (!isAncestorOf(w)) continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this) && !w->focusProxy()) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    setFocus(Qt::OtherFocusReason);
}

void TDEFrame::ControlERKeyDown(int& Key, Qt::KeyboardModifiers Shift)
{
    // The keypad flag is masked out because the keypad's Enter carries it and must still count as
    // plain.
    if ((Shift & ~Qt::KeypadModifier) != Qt::NoModifier) return;
    bool handled = false;
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter)
        Guarded([&] { DoReturn(handled); });
    else if (Key == Qt::Key_Escape)
        Guarded([&] { DoEscape(handled); });
    if (handled) Key = 0;
}

void TDEFrame::FrameDblClick()
{
    if (FFormAction && FFormAction->isEnabled()) FFormAction->Execute();
}

Field* TDEFrame::ControlField(const TDBControl& control)
{
    if (Field* f = control.GetField()) return f;
    // A link may have no field yet although its source and field name are set; the lookup by name
    // covers that state.
    DataSource* s = control.GetDataSource();
    DataSet* ds = s ? s->GetDataSet() : nullptr;
    return ds && !control.DataField().isEmpty() ? ds->FindField(control.DataField()) : nullptr;
}

void TDEFrame::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    Guarded([this] { FrameResize(); });
}

void TDEFrame::mouseDoubleClickEvent(QMouseEvent* e)
{
    e->accept();
    Guarded([this] { FrameDblClick(); });
}

void TDEFrame::ForwardDoubleClicks(QWidget* w) { w->installEventFilter(this); }

bool TDEFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick && watched->isWidgetType() && watched != this) {
        Guarded([this] { FrameDblClick(); });
        // False lets the double click go on to the watched widget, so an edit can still select a
        // word.
        return false;
    }
    return QFrame::eventFilter(watched, event);
}

// Compares both ends of the move, so going from one inner control to another raises neither event.
// Either pointer is null when the focus comes from or goes to outside the application.
void TDEFrame::focusChanged(QWidget* old, QWidget* now)
{
    const bool wasIn = old && (old == this || isAncestorOf(old));
    const bool isIn = now && (now == this || isAncestorOf(now));
    if (!wasIn && isIn && OnEnter)
        Guarded([this] { OnEnter(this); });
    else if (wasIn && !isIn && OnExit)
        Guarded([this] { OnExit(this); });
}
