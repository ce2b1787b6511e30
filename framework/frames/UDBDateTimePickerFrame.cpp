#include "framework/frames/UDBDateTimePickerFrame.h"

#include "platform/ui/DBControls.h"

using namespace qx;

TDEDateTimeFrame::TDEDateTimeFrame(QWidget* parent)
    : TDEControlFrame(parent),
      DBDTPFecha(new TDBDateTimePicker(this, TDBDateTimePicker::TDateTimeKind::dtkDate)),
      DBDTPHora(new TDBDateTimePicker(this, TDBDateTimePicker::TDateTimeKind::dtkTime))
{
    setObjectName(QStringLiteral("DEDateTimeFrame"));
    resize(320, 35);
    DBDTPFecha->setObjectName(QStringLiteral("DBDTPFecha"));
    DBDTPHora->setObjectName(QStringLiteral("DBDTPHora"));
    DBDTPFecha->setGeometry(72, 7, 106, 21);
    DBDTPHora->setGeometry(184, 7, 66, 21);
    SetControl(DBDTPFecha);
    SetDFormat(QStringLiteral("dd/MM/yyyy"));
    SetTFormat(QStringLiteral("H:mm"));
    SetEFormat(QStringLiteral("  /  /    "));
    auto toFrame = [this](int& key, Qt::KeyboardModifiers shift) { ControlERKeyDown(key, shift); };
    DBDTPFecha->OnKeyDown = toFrame;
    DBDTPHora->OnKeyDown = toFrame;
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
    if (Index == 0) DBDTPHora->SetDataField(Name);
}

void TDEDateTimeFrame::setFieldColor(TColor Color)
{
    TDEControlFrame::setFieldColor(Color);
    DBDTPHora->SetColor(Color);
}
