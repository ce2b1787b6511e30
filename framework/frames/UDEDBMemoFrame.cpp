#include "framework/frames/UDEDBMemoFrame.h"

#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"

#include <QLabel>

using namespace qx;

TDEDBMemoFrame::TDEDBMemoFrame(QWidget* parent) : TDEFrame(parent), DBMemo1(new TDBMemo(this))
{
    setObjectName(QStringLiteral("DEDBMemoFrame"));
    Label1->resize(Label1->width(), 22);
    AlignLayout::SetAlign(Label1, TAlign::alTop);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    AlignLayout::SetAlign(DBMemo1, TAlign::alClient);
    DBMemo1->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) {
        if (key == Qt::Key_Escape && (shift & ~Qt::KeypadModifier) == Qt::NoModifier && DBMemo1->Modified()) return;
        ControlERKeyDown(key, shift);
    };
}

void TDEDBMemoFrame::SetDataSource(DataSource* Source) { DBMemo1->SetDataSource(Source); }

void TDEDBMemoFrame::SetDataField(int Index, const QString& Name)
{
    if (Index == 0) DBMemo1->SetDataField(Name);
}

Field* TDEDBMemoFrame::getField(int Index) { return Index == 0 ? ControlField(*DBMemo1) : nullptr; }

QString TDEDBMemoFrame::getDataField(int Index) { return Index == 0 ? DBMemo1->DataField() : QString(); }

TColor TDEDBMemoFrame::getFieldColor() { return DBMemo1->Color(); }

void TDEDBMemoFrame::setFieldColor(TColor Color) { DBMemo1->SetColor(Color); }
