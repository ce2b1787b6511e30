/*
 * Builds the frame around one value combo box and hands that box to the base class, which then
 * does the binding, field and colour work on it. The item and value lists live in the combo box
 * alone; the frame keeps no copy.
 */
#include "framework/frames/UDBComboSelectFrame.h"

#include "platform/ui/DesignScale.h"
#include "platform/ui/DBControls.h"

using namespace qx;

TDEDBComboValueFrame::TDEDBComboValueFrame(QWidget* parent)
    : TDEControlFrame(parent), DBIndirectComboBox1(new TDBIndirectComboBox(this))
{
    setObjectName(QStringLiteral("DEDBComboValueFrame"));
    resize(DX(this, 320), DY(this, 29));
    DBIndirectComboBox1->setObjectName(QStringLiteral("DBIndirectComboBox1"));
    DBIndirectComboBox1->setGeometry(DX(this, 80), DY(this, 4), DX(this, 145), DY(this, 21));
    // Must run before the frame is bound, since the base class works through this pointer.
    SetControl(DBIndirectComboBox1);
}

QStringList TDEDBComboValueFrame::Items() const { return DBIndirectComboBox1->Items(); }
void TDEDBComboValueFrame::SetItems(const QStringList& items) { DBIndirectComboBox1->SetItems(items); }
QStringList TDEDBComboValueFrame::Values() const { return DBIndirectComboBox1->Values(); }
void TDEDBComboValueFrame::SetValues(const QStringList& values) { DBIndirectComboBox1->SetValues(values); }

