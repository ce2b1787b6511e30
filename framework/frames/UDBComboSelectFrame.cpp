#include "framework/frames/UDBComboSelectFrame.h"

#include "platform/ui/DBControls.h"

using namespace qx;

TDEDBComboValueFrame::TDEDBComboValueFrame(QWidget* parent)
    : TDEFrame(parent), DBIndirectComboBox1(new TDBIndirectComboBox(this))
{
    setObjectName(QStringLiteral("DEDBComboValueFrame"));
    resize(320, 29);
    DBIndirectComboBox1->setObjectName(QStringLiteral("DBIndirectComboBox1"));
    DBIndirectComboBox1->setGeometry(80, 4, 145, 21);
}

QStringList TDEDBComboValueFrame::Items() const { return DBIndirectComboBox1->Items(); }
void TDEDBComboValueFrame::SetItems(const QStringList& items) { DBIndirectComboBox1->SetItems(items); }
QStringList TDEDBComboValueFrame::Values() const { return DBIndirectComboBox1->Values(); }
void TDEDBComboValueFrame::SetValues(const QStringList& values) { DBIndirectComboBox1->SetValues(values); }

void TDEDBComboValueFrame::SetDataSource(DataSource* Source) { DBIndirectComboBox1->SetDataSource(Source); }

void TDEDBComboValueFrame::SetDataField(int Index, const QString& Name)
{
    if (Index == 0) DBIndirectComboBox1->SetDataField(Name);
}

Field* TDEDBComboValueFrame::getField(int Index) { return Index == 0 ? ControlField(*DBIndirectComboBox1) : nullptr; }

QString TDEDBComboValueFrame::getDataField(int Index)
{
    return Index == 0 ? DBIndirectComboBox1->DataField() : QString();
}

TColor TDEDBComboValueFrame::getFieldColor() { return DBIndirectComboBox1->Color(); }

void TDEDBComboValueFrame::setFieldColor(TColor Color) { DBIndirectComboBox1->SetColor(Color); }
