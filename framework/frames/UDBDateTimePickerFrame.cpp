/*
 * Edits one date-and-time field with two pickers. The date picker is the control the base class
 * knows, so each binding or colour step runs the base step for it and then repeats it for the time
 * picker. The layout grows with the caption and with the room the pickers ask for.
 */
#include "framework/frames/UDBDateTimePickerFrame.h"

#include "platform/ui/DesignScale.h"
#include "platform/ui/DBControls.h"

#include <algorithm>

using namespace qx;

TDEDateTimeFrame::TDEDateTimeFrame(QWidget* parent)
    : TDEControlFrame(parent),
      DBDTPFecha(new TDBDateTimePicker(this, TDBDateTimePicker::TDateTimeKind::dtkDate)),
      DBDTPHora(new TDBDateTimePicker(this, TDBDateTimePicker::TDateTimeKind::dtkTime))
{
    setObjectName(QStringLiteral("DEDateTimeFrame"));
    resize(DX(this, 320), DY(this, 35));
    DBDTPFecha->setObjectName(QStringLiteral("DBDTPFecha"));
    DBDTPHora->setObjectName(QStringLiteral("DBDTPHora"));
    DBDTPFecha->setGeometry(DX(this, 72), DY(this, 7), DX(this, 106), DY(this, 21));
    DBDTPHora->setGeometry(DX(this, 184), DY(this, 7), DX(this, 66), DY(this, 21));
    SetControl(DBDTPFecha);
    SetDFormat(QStringLiteral("dd/MM/yyyy"));
    SetTFormat(QStringLiteral("H:mm"));
    SetEFormat(QStringLiteral("  /  /    "));
    // Both pickers pass their keys on without a test for changes, unlike frames that use
    // PassKeysUnlessChanged.
    auto toFrame = [this](int& key, Qt::KeyboardModifiers shift) { ControlERKeyDown(key, shift); };
    DBDTPFecha->OnKeyDown = toFrame;
    DBDTPHora->OnKeyDown = toFrame;
    FrameResize();
}

void TDEDateTimeFrame::FrameResize()
{
    // Both pickers show their whole text and buttons: the frame asks for the room they need.
    const int top = DY(this, 7), height = std::max(DY(this, 21), DBDTPFecha->sizeHint().height());
    const int fecha = std::max(DX(this, 106), DBDTPFecha->sizeHint().width());
    const int hora = std::max(DX(this, 66), DBDTPHora->sizeHint().width());
    // The pickers start at the design's 72 or 6 past the caption, whichever is further right.
    // Unscaled, with a short caption and small size hints, the time picker lands at 72 + 106 + 6 =
    // 184, its design position.
    const int left = std::max(DX(this, 72), LabelWidth() + DX(this, 6));
    DBDTPFecha->setGeometry(left, top, fecha, height);
    DBDTPHora->setGeometry(left + fecha + DX(this, 6), top, hora, height);
    // The minimum only grows, so a wider limit set elsewhere stays. With the time picker at 184
    // and 66 wide, right() is 249 and the minimum 253.
    setMinimumWidth(std::max(minimumWidth(), DBDTPHora->geometry().right() + 4));
}

QString TDEDateTimeFrame::DFormat() const { return DBDTPFecha->Format(); }
void TDEDateTimeFrame::SetDFormat(const QString& f) { DBDTPFecha->SetFormat(f); }
QString TDEDateTimeFrame::TFormat() const { return DBDTPHora->Format(); }
void TDEDateTimeFrame::SetTFormat(const QString& f) { DBDTPHora->SetFormat(f); }
QString TDEDateTimeFrame::EFormat() const { return DBDTPFecha->EmptyFormat(); }
void TDEDateTimeFrame::SetEFormat(const QString& f) { DBDTPFecha->SetEmptyFormat(f); }

void TDEDateTimeFrame::SetDataSource(DataSource* Source)
{
    TDEControlFrame::SetDataSource(Source);
    DBDTPHora->SetDataSource(Source);
}

void TDEDateTimeFrame::SetDataField(int Index, const QString& Name)
{
    TDEControlFrame::SetDataField(Index, Name);
    // Other indexes are ignored, as in the base class, so both pickers stay on the same field.
    if (Index == 0) DBDTPHora->SetDataField(Name);
}

void TDEDateTimeFrame::setFieldColor(TColor Color)
{
    TDEControlFrame::setFieldColor(Color);
    DBDTPHora->SetColor(Color);
}
