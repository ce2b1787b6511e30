#include "framework/frames/UDEComboBoxFrame.h"

#include "platform/ui/DBControls.h"

using namespace qx;

TDEComboBoxFrame::TDEComboBoxFrame(QWidget* parent) : TDEFrame(parent), DBComboBox1(new TDBComboBox(this))
{
    setObjectName(QStringLiteral("DEComboBoxFrame"));
    resize(320, 34);
    DBComboBox1->setObjectName(QStringLiteral("DBComboBox1"));
    DBComboBox1->setGeometry(66, 6, 145, 21);
    DBComboBox1->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) {
        if (key == Qt::Key_Escape) return;
        ControlERKeyDown(key, shift);
    };
    FrameResize();
}

void TDEComboBoxFrame::SetDataSource(DataSource* Source) { DBComboBox1->SetDataSource(Source); }

void TDEComboBoxFrame::SetDataField(int Index, const QString& Name)
{
    if (Index == 0) DBComboBox1->SetDataField(Name);
}

Field* TDEComboBoxFrame::getField(int Index) { return Index == 0 ? ControlField(*DBComboBox1) : nullptr; }

QString TDEComboBoxFrame::getDataField(int Index) { return Index == 0 ? DBComboBox1->DataField() : QString(); }

TColor TDEComboBoxFrame::getFieldColor() { return DBComboBox1->Color(); }

void TDEComboBoxFrame::setFieldColor(TColor Color) { DBComboBox1->SetColor(Color); }

void TDEComboBoxFrame::FrameResize()
{
    DBComboBox1->move(DBComboBox1->x(), std::max(0, (height() - DBComboBox1->height()) / 2));
}
