#include "framework/frames/UDECheckBoxFrame.h"

#include "platform/ui/DBControls.h"

using namespace qx;

TDECheckBoxFrame::TDECheckBoxFrame(QWidget* parent) : TDEFrame(parent), DBCheckBox1(new TDEDBCheckBox(this))
{
    setObjectName(QStringLiteral("DECheckBoxFrame"));
    resize(320, 34);
    DBCheckBox1->setObjectName(QStringLiteral("DBCheckBox1"));
    DBCheckBox1->ValueChecked = QStringLiteral("True");
    DBCheckBox1->ValueUnchecked = QStringLiteral("False");
    DBCheckBox1->setGeometry(72, 8, 97, 17);
    DBCheckBox1->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) {
        if (key == Qt::Key_Escape && (shift & ~Qt::KeypadModifier) == Qt::NoModifier && DBCheckBox1->Modified())
            return;
        ControlERKeyDown(key, shift);
    };
    FrameResize();
}

void TDECheckBoxFrame::SetDataSource(DataSource* Source) { DBCheckBox1->SetDataSource(Source); }

void TDECheckBoxFrame::SetDataField(int Index, const QString& Name)
{
    if (Index == 0) DBCheckBox1->SetDataField(Name);
}

Field* TDECheckBoxFrame::getField(int Index) { return Index == 0 ? ControlField(*DBCheckBox1) : nullptr; }

QString TDECheckBoxFrame::getDataField(int Index) { return Index == 0 ? DBCheckBox1->DataField() : QString(); }

TColor TDECheckBoxFrame::getFieldColor() { return DBCheckBox1->Color(); }

void TDECheckBoxFrame::setFieldColor(TColor Color) { DBCheckBox1->SetColor(Color); }

void TDECheckBoxFrame::FrameResize()
{
    DBCheckBox1->move(DBCheckBox1->x(), std::max(0, (height() - DBCheckBox1->height()) / 2));
}
