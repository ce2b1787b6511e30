/*
 * Turns typed text into a criterion, either directly or as a key first checked against a lookup
 * entity. In the plain edit, Enter asks for the search and the operation decides which wildcards
 * are added. In the lookup edit, typed keys, descriptions and picked rows all end in DoFound or
 * DoFail, which set the text and the found state, notify the handler and then ask for the search.
 * The two result slots and the field pointers are shared by these paths, so resolveFields runs
 * before they are used.
 */
#include "framework/views/DESearchEdit.h"

#include "platform/db/Field.h"
#include "platform/ui/Guard.h"

#include <QApplication>
#include <QKeyEvent>

using namespace qx;

namespace {

TDESearchLookup::TSelectHook& selectHook()
{
    // Being local to the function, the hook is built on first use and can be set while other units
    // are still initializing their statics.
    static TDESearchLookup::TSelectHook hook;
    return hook;
}

bool isEnter(const QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

constexpr int NoMaxLength = 32767;  // QLineEdit's own default

}  // namespace

// ---- TDESearchEdit ----------------------------------------------------------------------------

TDESearchEdit::TDESearchEdit(QWidget* AOwner) : SearchControl<QLineEdit>(AOwner)
{
    FDataLink.OnStateChange = [this] {
        setReadOnly(FDataLink.SourceEditing());
        releaseMaxLength();
    };
}

TDESearchEdit::~TDESearchEdit() = default;

// A search text may be longer than the field (a pattern, a part of a name).
void TDESearchEdit::releaseMaxLength()
{
    Field* f = GetField();
    // Lifts the limit only when it equals the field's size: for a size of 20, a limit of 20 is
    // raised, but one of 10 stays.
    if (f && (f->DataType() == FieldType::String || f->DataType() == FieldType::WideString) && f->Size() == maxLength())
        setMaxLength(NoMaxLength);
}

Variant TDESearchEdit::GetValue()
{
    QString t = text();
    // Tested before the wildcards are added, or an empty box under LIKE would become the criterion
    // "%".
    if (t.isEmpty()) return Variant::Null();
    const QString op = GetOperation().toUpper();
    if (op == QLatin1String("LIKE")) t += QLatin1Char('%');
    else if (op == QLatin1String("OLIKE")) t = QLatin1Char('%') + t + QLatin1Char('%');
    return qx::SearchValue(GetField(), Variant(t));
}

void TDESearchEdit::keyPressEvent(QKeyEvent* e)
{
    if (isEnter(e) && !(e->modifiers() & Qt::ControlModifier)) {
        e->accept();
        DoSearch();
        return;
    }
    const QString typed = e->text();
    // Only single printable characters are tested against the field, so control characters such as
    // Backspace still reach the base class.
    if (!isReadOnly() && typed.size() == 1 && typed.at(0) >= QLatin1Char(' ') && typed.at(0) != QChar(0x7f)) {
        if (Field* f = GetField(); f && !f->IsValidChar(typed.at(0))) {
            QApplication::beep();
            e->accept();
            return;
        }
    }
    SearchControl<QLineEdit>::keyPressEvent(e);
}

// ---- TDESearchLookup --------------------------------------------------------------------------

TDESearchLookup::TDESearchLookup(QWidget* AOwner) : TDESearchEdit(AOwner)
{
    // Slot 0 holds the key and slot 1 the search value. Both must exist before resolveFields and
    // lookupBy address them by index.
    FResults.Add(QString(), Variant::Null());
    FResults.Add(QString(), Variant::Null());
}

TDESearchLookup::~TDESearchLookup() = default;

void TDESearchLookup::SetSelectHook(TSelectHook hook) { selectHook() = std::move(hook); }

void TDESearchLookup::resolveFields()
{
    // FLookupEntity turns null when the entity is destroyed, but the field pointers taken from its
    // query do not, so they are looked up afresh here.
    DataSet* ds = FLookupEntity ? FLookupEntity->Query.get() : nullptr;
    FFieldKey = ds && !FKeyField.isEmpty() ? ds->FindField(FKeyField) : nullptr;
    FFieldSearch = ds && !FSearchField.isEmpty() ? ds->FindField(FSearchField) : nullptr;
    FResults.setField(0, FFieldKey);
    FResults.setField(1, FFieldSearch);
    if (!FFieldKey) FResults.SetStrings(0, FKeyField);
    if (!FFieldSearch) FResults.SetStrings(1, FSearchField);
}

void TDESearchLookup::SetLookupEntity(TDataEntity* Entity)
{
    FLookupEntity = Entity;
    resolveFields();
}

void TDESearchLookup::SetLookupKeyField(const QString& Name)
{
    FKeyField = Name;
    resolveFields();
}

void TDESearchLookup::SetLookupSearchField(const QString& Name)
{
    FSearchField = Name;
    resolveFields();
}

// One criterion on the lookup entity; true when the lookup (or, with locateToo, a partial
// locate) found a row, whose key and search values are then in FKeyValue/FSearchValue.
bool TDESearchLookup::lookupBy(Field* field, const QString& text, bool locateToo)
{
    if (!FLookupEntity || !field) return false;
    // The value is checked against the lookup entity's field before it becomes a criterion.
    const Variant value = qx::SearchValue(field, Variant(text));
    if (value.isEmptyOrNull()) return false;
    bool found = false;
    Guarded([&] {
        // A lookup entity handed out closed is opened first: looking up in a closed query
        // finds nothing.
        if (!FLookupEntity->Active()) FLookupEntity->Open();
        resolveFields();
        FCriteria.Clear();
        FCriteria.Add(field == FFieldKey ? FFieldKey : FFieldSearch, value);
        // Emptied first, so that values from an earlier lookup cannot pass for a match.
        FResults.setValue(0, Variant::Null());
        FResults.setValue(1, Variant::Null());
        if (FLookupEntity->Lookup(FCriteria, FResults) && !FResults.getValue(0).isEmptyOrNull()) {
            FKeyValue = FResults.getValue(0);
            FSearchValue = FResults.getValue(1);
            found = true;
        } else if (locateToo && FLookupEntity->Locate(FCriteria)) {
            FKeyValue = FFieldKey ? FFieldKey->Value() : Variant::Null();
            FSearchValue = FFieldSearch ? FFieldSearch->Value() : Variant::Null();
            found = !FKeyValue.isEmptyOrNull();
        }
    });
    return found;
}

void TDESearchLookup::keyPressEvent(QKeyEvent* e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    if (isEnter(e) && ctrl) {
        e->accept();
        DoLookup();
        return;
    }
    // Enter right after a hit skips the lookup and only asks for the search, since the box already
    // holds the key. That Enter also drops FFound below, so the next one looks up again.
    if (isEnter(e) && !FFound) {
        e->accept();
        const QString t = text();
        if (t.isEmpty()) {
            DoFail();
            return;
        }
        resolveFields();
        if (lookupBy(FFieldKey, t, false)) DoFound(FKeyValue, FSearchValue);
        else DoFail();
        return;
    }
    FFound = false;
    TDESearchEdit::keyPressEvent(e);
}

void TDESearchLookup::mouseDoubleClickEvent(QMouseEvent* e)
{
    TDESearchEdit::mouseDoubleClickEvent(e);
    DoLookup();
}

void TDESearchLookup::DoLookup()
{
    if (OnLookup) Guarded([&] { OnLookup(this); });
    // Checked after OnLookup has run, so the handler can still supply the lookup entity.
    if (!FLookupEntity || !selectHook()) return;
    Variant key, search;
    bool chosen = false;
    Guarded([&] { chosen = selectHook()(FLookupEntity, key, search); });
    if (chosen && !key.isEmptyOrNull()) DoFound(key, search);
}

void TDESearchLookup::DoLookup(const QString& SearchData)
{
    if (SearchData.isEmpty()) {
        DoFail();
        return;
    }
    resolveFields();
    if (lookupBy(FFieldSearch, SearchData, true)) DoFound(FKeyValue, FSearchValue);
    else DoFail();
}

void TDESearchLookup::DoFound(const Variant& Key, const Variant& Search)
{
    end(false);
    const int caret = cursorPosition();
    setText(Key.toString());
    // Selects what the key adds beyond the length of the typed text: with "12" typed and key
    // "12345", the caret is 2 and "345" is selected. A shorter key selects nothing.
    setSelection(caret, std::max(0, int(text().size()) - caret));
    // Stored before OnFound, so the handler already reads the new values from this control.
    FKeyValue = Key;
    FSearchValue = Search;
    FFound = true;
    if (OnFound) Guarded([&] { OnFound(this, Key, Search); });
    DoSearch();
}

void TDESearchLookup::DoFail()
{
    // The emptied box makes GetValue answer Null, so the search below runs without this criterion.
    clear();
    FSearchValue = Variant::Null();
    FFound = false;
    if (OnFail) Guarded([&] { OnFail(this); });
    DoSearch();
}
