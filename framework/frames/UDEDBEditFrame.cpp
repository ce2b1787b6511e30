#include "framework/frames/UDEDBEditFrame.h"

#include <algorithm>

#include "platform/db/Field.h"
#include "platform/ui/DesignScale.h"
#include "platform/ui/DBControls.h"

#include <QFontMetrics>

using namespace qx;

int EditWidthForDigits(const QWidget* edit, int width)
{
    // Qt fonts have no overhang: the width is the digits and the fixed margin.
    return width * QFontMetrics(edit->font()).horizontalAdvance(QLatin1Char('0')) + 4;
}

TDEDBEditFrame::TDEDBEditFrame(QWidget* parent) : TDEControlFrame(parent), DBEdit1(new TDBEdit(this))
{
    setObjectName(QStringLiteral("DEDBEditFrame"));
    resize(DX(this, 320), DY(this, 27));
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->setGeometry(DX(this, 66), DY(this, 4), DX(this, 143), DY(this, 21));
    SetControl(DBEdit1);
    // A changed edit undoes its change itself; the next Esc reaches the window.
    PassKeysUnlessChanged();
    FrameResize();
}

void TDEDBEditFrame::SetEntity(TDataEntity* Entity)
{
    TDEFrame::SetEntity(Entity);
    if (Field* f = getField(0)) {
        FMaxWidth = EditWidthForDigits(DBEdit1, f->DisplayWidth());
        // A date or time has a short fixed length: the edit area makes room for all of it.
        const FieldType t = f->DataType();
        if (t == FieldType::Date || t == FieldType::Time || t == FieldType::DateTime)
            setMinimumWidth(std::max(minimumWidth(), LabelWidth() + 6 + FMaxWidth + (width() - contentsRect().width())));
    }
    FrameResize();
}

void TDEDBEditFrame::ControlBound()
{
    if (Field* f = getField(0)) DBEdit1->setFocusPolicy(f->ReadOnly() ? Qt::ClickFocus : Qt::StrongFocus);
}

void TDEDBEditFrame::FrameResize()
{
    const int w = LabelWidth();
    int width = std::max(0, contentsRect().width() - w - 6);
    if (FMaxWidth > 0) width = std::min(width, FMaxWidth);
    DBEdit1->setGeometry(w + 6, DY(this, 4), width, DBEdit1->height());
}
