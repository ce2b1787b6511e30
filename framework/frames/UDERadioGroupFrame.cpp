#include "framework/frames/UDERadioGroupFrame.h"

#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"

using namespace qx;

TDERadioGroupFrame::TDERadioGroupFrame(QWidget* parent) : TDEFrame(parent), DBRadioGroup1(new TDEDBRadioGroup(this))
{
    setObjectName(QStringLiteral("DERadioGroupFrame"));
    DBRadioGroup1->setObjectName(QStringLiteral("DBRadioGroup1"));
    AlignLayout::SetAlign(DBRadioGroup1, TAlign::alClient);
    // The group hands the keys of its buttons to this handler.
    DBRadioGroup1->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) {
        if (key == Qt::Key_Escape && (shift & ~Qt::KeypadModifier) == Qt::NoModifier && DBRadioGroup1->Modified())
            return;
        ControlERKeyDown(key, shift);
    };
}

void TDERadioGroupFrame::SetDataSource(DataSource* Source) { DBRadioGroup1->SetDataSource(Source); }

void TDERadioGroupFrame::SetDataField(int Index, const QString& Name)
{
    if (Index == 0) DBRadioGroup1->SetDataField(Name);
}

Field* TDERadioGroupFrame::getField(int Index) { return Index == 0 ? ControlField(*DBRadioGroup1) : nullptr; }

QString TDERadioGroupFrame::getDataField(int Index) { return Index == 0 ? DBRadioGroup1->DataField() : QString(); }

TColor TDERadioGroupFrame::getFieldColor() { return DBRadioGroup1->Color(); }

void TDERadioGroupFrame::setFieldColor(TColor Color) { DBRadioGroup1->SetColor(Color); }
