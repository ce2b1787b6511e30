#include "framework/core/UDEEdit.h"

#include "framework/core/UDataEntity.h"

#include "platform/core/Color.h"

using namespace qx;

TDEEdit::TDEEdit(QWidget* AOwner) : TDBEdit(AOwner)
{
    // Connected after the base's own handler, so the base has taken the change first.
    connect(this, &QLineEdit::textEdited, this, [this] { Change(); });
}

void TDEEdit::SetDataEntity(TDataEntity* Value)
{
    FEntity = Value;
    if (Value) SetDataSource(Value->Source.get());
}

void TDEEdit::Change()
{
    Field* f = GetField();
    if (!FEntity || !f || FInternalChange || !DataLink().Editing()) return;
    // The entity judges the field's value, so the typed text goes into it first; a text that
    // does not convert yet (half a date) stays pending in the edit until it is left.
    const int caret = cursorPosition();
    try {
        DataLink().UpdateRecord();
    } catch (const std::exception&) {
        DataLink().SetModified();
        return;
    }
    setCursorPosition(caret);
    FEntity->ValidFieldContent(f, false);
}

void TDEEdit::focusInEvent(QFocusEvent* e)
{
    TDBEdit::focusInEvent(e);
    if (isEnabled()) SetColor(clInfoBk);
}

void TDEEdit::focusOutEvent(QFocusEvent* e)
{
    TDBEdit::focusOutEvent(e);
    if (isEnabled()) SetColor(parentWidget() ? FromQColor(parentWidget()->palette().color(parentWidget()->backgroundRole()))
                                             : clWindow);
}
