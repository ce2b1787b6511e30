/*
 * Forwards the frame's data and colour calls to the single control a descendant registered.
 * Neither FControl nor its absence is tested here, so SetControl must come before these calls.
 * After each binding step ControlBound lets the descendant adjust to the new field.
 */
#include "framework/frames/UDEControlFrame.h"

#include "platform/ui/DBControls.h"

using namespace qx;

TDEControlFrame::TDEControlFrame(QWidget* parent) : TDEFrame(parent) {}

void TDEControlFrame::SetDataSource(DataSource* Source)
{
    FControl->SetDataSource(Source);
    ControlBound();
}

void TDEControlFrame::SetDataField(int Index, const QString& Name)
{
    if (Index != 0) return;
    FControl->SetDataField(Name);
    ControlBound();
}

Field* TDEControlFrame::getField(int Index) { return Index == 0 ? ControlField(*FControl) : nullptr; }

QString TDEControlFrame::getDataField(int Index) { return Index == 0 ? FControl->DataField() : QString(); }

TColor TDEControlFrame::getFieldColor() { return FControl->Color(); }

void TDEControlFrame::setFieldColor(TColor Color) { FControl->SetColor(Color); }

void TDEControlFrame::PassKeysUnlessChanged()
{
    FControl->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) {
        // The keypad flag is masked out, and Modified is asked at each key press, so Esc goes to
        // the frame again once the change is gone.
        if (key == Qt::Key_Escape && (shift & ~Qt::KeypadModifier) == Qt::NoModifier && FControl->Modified()) return;
        ControlERKeyDown(key, shift);
    };
}
