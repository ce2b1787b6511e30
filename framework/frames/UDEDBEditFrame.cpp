#include "framework/frames/UDEDBEditFrame.h"

#include "platform/db/Field.h"
#include "platform/ui/DBControls.h"

#include <QFontMetrics>

using namespace qx;

int EditWidthForDigits(const QWidget* edit, int width)
{
    // Qt fonts have no overhang: the width is the digits and the fixed margin.
    return width * QFontMetrics(edit->font()).horizontalAdvance(QLatin1Char('0')) + 4;
}

TDEDBEditFrame::TDEDBEditFrame(QWidget* parent) : TDEFrame(parent), DBEdit1(new TDBEdit(this))
{
    setObjectName(QStringLiteral("DEDBEditFrame"));
    resize(320, 27);
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->setGeometry(66, 4, 143, 21);
    DBEdit1->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { DBEdit1KeyDown(key, shift); };
    FrameResize();
}

void TDEDBEditFrame::SetEntity(TDataEntity* Entity)
{
    TDEFrame::SetEntity(Entity);
    if (Field* f = getField(0)) FMaxWidth = EditWidthForDigits(DBEdit1, f->DisplayWidth());
    FrameResize();
}

void TDEDBEditFrame::SetDataSource(DataSource* Source)
{
    DBEdit1->SetDataSource(Source);
    UpdateTabStop();
}

void TDEDBEditFrame::SetDataField(int Index, const QString& Name)
{
    if (Index != 0) return;
    DBEdit1->SetDataField(Name);
    UpdateTabStop();
}

void TDEDBEditFrame::UpdateTabStop()
{
    if (Field* f = getField(0)) DBEdit1->setFocusPolicy(f->ReadOnly() ? Qt::ClickFocus : Qt::StrongFocus);
}

Field* TDEDBEditFrame::getField(int Index) { return Index == 0 ? ControlField(*DBEdit1) : nullptr; }

QString TDEDBEditFrame::getDataField(int Index) { return Index == 0 ? DBEdit1->DataField() : QString(); }

TColor TDEDBEditFrame::getFieldColor() { return DBEdit1->Color(); }

void TDEDBEditFrame::setFieldColor(TColor Color) { DBEdit1->SetColor(Color); }

void TDEDBEditFrame::FrameResize()
{
    const int w = LabelWidth();
    int width = std::max(0, contentsRect().width() - w - 6);
    if (FMaxWidth > 0) width = std::min(width, FMaxWidth);
    DBEdit1->setGeometry(w + 6, 4, width, DBEdit1->height());
}

void TDEDBEditFrame::DBEdit1KeyDown(int& Key, Qt::KeyboardModifiers Shift)
{
    // A changed edit undoes its change itself; the next Esc reaches the window.
    if (Key == Qt::Key_Escape && (Shift & ~Qt::KeypadModifier) == Qt::NoModifier && DBEdit1->Modified()) return;
    ControlERKeyDown(Key, Shift);
}
