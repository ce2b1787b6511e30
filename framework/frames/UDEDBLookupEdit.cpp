/*
 * Edits a key field together with the description that belongs to it, looking either one up in
 * FLookEntity. Enter in the key edit runs ResolveKey and Enter in the free edit runs Search; both
 * write the two fields through fill. While the entity browses, the bound description edit is
 * shown, otherwise the free Edit1 in the same place, and DataSetChange swaps them. The frame
 * chains itself into the key field's OnGetText and the entity's OnDataSetChange, and must give
 * both back before it is bound anew or destroyed.
 */
#include "framework/frames/UDEDBLookupEdit.h"

#include "framework/core/Udialogo.h"

#include "platform/db/DataSource.h"
#include "platform/ui/DesignScale.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/Guard.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

using namespace qx;

namespace {
// ResolveKey puts the caption in %1 and the typed text in %2.
const char* const kNoExiste = "No hay %1 con el código %2";
}  // namespace

namespace {

// Takes the mean of the font's average and widest character for each place, plus 4 for the
// margins. With widths 6 and 12, ten characters need 10 * 18 / 2 + 4 = 94.
int widthForChars(const QWidget* edit, int chars)
{
    const QFontMetrics fm(edit->font());
    return static_cast<int>(std::trunc(chars * (fm.averageCharWidth() + fm.maxWidth()) / 2.0)) + 4;
}

bool plain(Qt::KeyboardModifiers m) { return (m & ~Qt::KeypadModifier) == Qt::NoModifier; }
bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// Puts the field's data set into edit, so that the frame may write it.
void editField(Field& f)
{
    DataSet* ds = f.GetDataSet();
    // Only a browsing data set is switched; one already in edit or insert keeps its state.
    if (ds && ds->State() == DataSetState::Browse) ds->Edit();
}

// Handler chained into the entity. The frame pointer is shared, so the frame can null it and leave
// a copy that someone else has wrapped: that copy then just calls the older handler.
struct DataSetChangeHook {
    std::shared_ptr<TDEDBLookupEditFrame*> frame;
    TEntityNotify old;
    void operator()(TDataEntity* e) const
    {
        if (old) old(e);
        if (*frame) (*frame)->DataSetChange();
    }
};

// The same arrangement for the key field's text. With the frame gone the text comes from the older
// handler or, without one, from the field's plain value.
struct GetTextHook {
    std::shared_ptr<TDEDBLookupEditFrame*> frame;
    Field::GetTextEvent old;
    void operator()(Field& f, QString& text, bool display) const
    {
        if (*frame)
            (*frame)->FieldGetText(f, text, display);
        else if (old)
            old(f, text, display);
        else
            text = f.AsString();
    }
};

}  // namespace

// Returns the key and the description of the matching row, in that order, or nothing when no row
// matches. The entity is opened on first use.
std::optional<std::vector<Variant>> TDEDBLookupEditFrame::lookupRow(const QString& Field, const Variant& Value)
{
    if (!FLookEntity->Active()) FLookEntity->Open();
    TFieldMatchList criteria;
    criteria.Add(Field, Value);
    TFieldMatchList results;
    results.Add(FLookKey);
    results.Add(FLookSearch);
    if (!FLookEntity->Lookup(criteria, results)) return std::nullopt;
    return std::vector<Variant>{results.getValue(0), results.getValue(1)};
}

Variant TDEDBLookupEditFrame::currentDescription()
{
    // A description that is itself looked up (the insurer's name of a patient's insurer link)
    // has no stored value: its text is worked out with the entity's lookups on.
    Field& f = FLookEntity->Query->FieldByName(FLookSearch);
    if (!f.IsNull()) return f.Value();
    // The calculation is on only for this one text and is switched off whichever result Guarded
    // gives. A failure or an empty text counts as Null.
    FLookEntity->SetDoCalcLookups(true);
    QString text;
    const bool ok = Guarded([&] { text = f.DisplayText(); });
    FLookEntity->SetDoCalcLookups(false);
    return ok && !text.isEmpty() ? Variant(text) : Variant::Null();
}

// Unlike lookupRow this returns no values: after true, callers read the found row from
// FLookEntity->Query.
bool TDEDBLookupEditFrame::locateRow(const QString& Field, const Variant& Value)
{
    if (!FLookEntity->Active()) FLookEntity->Open();
    TFieldMatchList criteria;
    criteria.Add(Field, Value);
    return FLookEntity->Locate(criteria);
}

TDEDBLookupEditFrame::TDEDBLookupEditFrame(QWidget* parent)
    : TDEFrame(parent), DBEdit1(new TDBEdit(this)), DBEdit2(new TDBEdit(this)), Edit1(new QLineEdit(this))
{
    setObjectName(QStringLiteral("DEDBLookupEditFrame"));
    resize(DX(this, 320), DY(this, 27));
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->setGeometry(DX(this, 66), DY(this, 4), DX(this, 79), DY(this, 21));
    DBEdit2->setObjectName(QStringLiteral("DBEdit2"));
    DBEdit2->setGeometry(DX(this, 146), DY(this, 4), DX(this, 170), DY(this, 21));
    // Tab passes over the description edit, but a click can still focus it.
    DBEdit2->setFocusPolicy(Qt::ClickFocus);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(DBEdit2->geometry());
    Edit1->hide();
    DBEdit1->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { KeyEditKeyDown(DBEdit1, key, shift); };
    DBEdit2->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { KeyEditKeyDown(DBEdit2, key, shift); };
    DBEdit1->OnExit = [this] { DBEdit1Exit(); };
    connect(DBEdit2, &QLineEdit::textChanged, this, [this] { DBEdit2Change(); });
    // The filter catches double clicks on all three edits, and Enter and the loss of focus on
    // Edit1, which has no OnKeyDown or OnExit of its own.
    for (QWidget* w : {static_cast<QWidget*>(DBEdit1), static_cast<QWidget*>(DBEdit2), static_cast<QWidget*>(Edit1)})
        w->installEventFilter(this);
    FrameResize();
}

TDEDBLookupEditFrame::~TDEDBLookupEditFrame()
{
    giveBackGetText();
    giveBackDataSetChange();
}

void TDEDBLookupEditFrame::giveBackGetText()
{
    if (!FTextHook) return;
    // Only a field still in the key edit's data set is touched: a closed data set may have
    // dropped it.
    bool present = false;
    if (DataSet* ds = DBEdit1->DataLink().GetDataSet())
        for (int i = 0; i < ds->FieldCount() && !present; ++i) present = &ds->Fields(i) == FOldGetTextField;
    // The old handler is put back only if this frame's own hook is still the outermost one. If
    // another handler was set on top, restoring would throw that one away, so the hook is only
    // disarmed.
    const auto* hook = present ? FOldGetTextField->OnGetText.target<GetTextHook>() : nullptr;
    if (hook && hook->frame == FTextHook)
        FOldGetTextField->OnGetText = FOldGetText;
    else
        *FTextHook = nullptr;
    FTextHook.reset();
    FOldGetTextField = nullptr;
    FOldGetText = nullptr;
}

// Call it after the key edit is bound, as the field comes from that binding. Without a field
// nothing is hooked, and giveBackGetText then has nothing to undo.
void TDEDBLookupEditFrame::hookGetText()
{
    Field* key = getField(0);
    if (!key) return;
    FOldGetTextField = key;
    FOldGetText = key->OnGetText;
    FTextHook = std::make_shared<TDEDBLookupEditFrame*>(this);
    key->OnGetText = GetTextHook{FTextHook, FOldGetText};
}

void TDEDBLookupEditFrame::giveBackDataSetChange()
{
    if (!FDSHook) return;
    // Looks at FEntity, so it must run while that still points to the hooked entity.
    const auto* hook = FEntity ? FEntity->OnDataSetChange.target<DataSetChangeHook>() : nullptr;
    if (hook && hook->frame == FDSHook)
        FEntity->OnDataSetChange = FOldDSChange;
    else
        *FDSHook = nullptr;
    FDSHook.reset();
    FOldDSChange = nullptr;
}

// Shows a zero or null key as blank: an integer key 0 gives an empty text and 12 gives "12". An
// older handler keeps its say over the text, and only an exact "0" from it is blanked.
void TDEDBLookupEditFrame::FieldGetText(Field& Sender, QString& Text, bool DisplayText)
{
    if (FOldGetText) {
        FOldGetText(Sender, Text, DisplayText);
        if (Text == QLatin1String("0")) Text.clear();
        return;
    }
    const bool zero = Sender.IsNull() || (IsNumericType(Sender.DataType()) ? Sender.AsFloat() == 0
                                                                            : Sender.AsString() == QLatin1String("0"));
    Text = zero ? QString() : Sender.AsString();
}

void TDEDBLookupEditFrame::SetDataSource(DataSource* Source)
{
    // Must come before the new binding, because the hooked field is searched for in the key edit's
    // present data set.
    giveBackGetText();
    DBEdit1->SetDataSource(Source);
    DataSource* description = Source;
    // When the entity's lookup query itself hangs on this source, the description is read from the
    // lookup source and not from the edited data set.
    if (FEntity && FEntity->LookupSource && FEntity->QLookup && Source && FEntity->QLookup->GetDataSource() == Source)
        description = FEntity->LookupSource.get();
    DBEdit2->SetDataSource(description);
    hookGetText();
    // Comes after the hook is set, so a text fetched from here on passes through FieldGetText.
    DBEdit1->DataLink().Reset();
}

void TDEDBLookupEditFrame::SetDataField(int Index, const QString& Name)
{
    if (Index == 0) {
        giveBackGetText();
        DBEdit1->SetDataField(Name);
        hookGetText();
        DBEdit1->DataLink().Reset();
    } else if (Index == 1) {
        DBEdit2->SetDataField(Name);
    }
}

Field* TDEDBLookupEditFrame::getField(int Index)
{
    if (Index == 0) return ControlField(*DBEdit1);
    if (Index == 1) return ControlField(*DBEdit2);
    return nullptr;
}

QString TDEDBLookupEditFrame::getDataField(int Index)
{
    if (Index == 0) return DBEdit1->DataField();
    if (Index == 1) return DBEdit2->DataField();
    return {};
}

TColor TDEDBLookupEditFrame::getFieldColor() { return DBEdit1->Color(); }

void TDEDBLookupEditFrame::setFieldColor(TColor Color)
{
    DBEdit1->SetColor(Color);
    DBEdit2->SetColor(Color);
    QPalette p = Edit1->palette();
    p.setColor(QPalette::Base, ToQColor(Color));
    Edit1->setPalette(p);
}

void TDEDBLookupEditFrame::SetEntity(TDataEntity* Entity)
{
    // Has to precede the assignment below: the handler is given back to the former entity.
    giveBackDataSetChange();
    FEntity = Entity;
    TDEFrame::SetEntity(Entity);
    if (Entity) {
        FOldDSChange = Entity->OnDataSetChange;
        FDSHook = std::make_shared<TDEDBLookupEditFrame*>(this);
        Entity->OnDataSetChange = DataSetChangeHook{FDSHook, FOldDSChange};
        if (Field* f = getField(0)) FMaxWidth1 = widthForChars(DBEdit1, f->DisplayWidth());
        if (Field* f = getField(1)) FMaxWidth2 = widthForChars(DBEdit2, f->DisplayWidth());
        // The entity may already be in any state, so the right description edit is chosen now and
        // not at the next change.
        DataSetChange();
    }
    FrameResize();
}

void TDEDBLookupEditFrame::DataSetChange()
{
    // Without an entity or a source this is false, and the free edit is shown.
    const bool browsing = FEntity && FEntity->Source && FEntity->Source->State() == DataSetState::Browse;
    Edit1->setVisible(!browsing);
    DBEdit2->setVisible(browsing);
    // A text that differs only in case is left alone, so the user's own capitals stay.
    if (!browsing && Edit1->text().compare(DBEdit2->text(), Qt::CaseInsensitive) != 0) Edit1->setText(DBEdit2->text());
}

// The key gets 30 % of the room after the caption and the description the rest, each capped by its
// field's width if known. With 320 inside and a caption of 60, the key is trunc(254 * 0.3) = 76
// wide at 66, and the description 176 wide at 144.
void TDEDBLookupEditFrame::FrameResize()
{
    const int w = LabelWidth();
    const int client = contentsRect().width();
    int a = static_cast<int>(std::trunc((client - w - 6) * 0.3));
    if (FMaxWidth1 > 0) a = std::min(a, FMaxWidth1);
    a = std::max(0, a);
    DBEdit1->setGeometry(w + 6, DY(this, 4), a, DBEdit1->height());
    int b = client - w - a - 8;
    if (FMaxWidth2 > 0) b = std::min(b, FMaxWidth2);
    b = std::max(0, b);
    DBEdit2->setGeometry(w + a + 8, DY(this, 4), b, DBEdit2->height());
    Edit1->setGeometry(DBEdit2->x(), DBEdit2->y(), DBEdit2->width(), DBEdit2->height());
}

void TDEDBLookupEditFrame::DoLookup()
{
    if (OnLookup) OnLookup(this);
}

void TDEDBLookupEditFrame::FrameDblClick()
{
    TDEFrame::FrameDblClick();
    // A form action takes precedence; the lookup runs only when none is set.
    if (!FFormAction) DoLookup();
}

// Writes both fields, key first, and brings Edit1 into line. Null for both clears the pair. If the
// two share a data set, the first editField has already left browsing and the second does nothing.
void TDEDBLookupEditFrame::fill(const Variant& key, const Variant& description)
{
    Field* k = getField(0);
    Field* d = getField(1);
    if (k) {
        editField(*k);
        k->SetValue(key);
    }
    if (d) {
        editField(*d);
        d->SetValue(description);
    }
    Edit1->setText(description.isEmptyOrNull() ? QString() : description.toString());
}

// Turns the typed key into a key and description pair in three steps: a direct lookup, then
// locating the row to work out a description that has no stored value, then clearing both fields.
void TDEDBLookupEditFrame::ResolveKey()
{
    if (!FLookEntity) return;
    const QString text = DBEdit1->text().trimmed();
    // Empty text is looked up as Null; if that finds nothing, the fields are cleared without a
    // message.
    Variant value = Variant::Null();
    std::optional<std::vector<Variant>> row;
    bool typed = true;
    if (!text.isEmpty()) {
        try {
            Field& lookupKey = FLookEntity->Query->FieldByName(FLookKey);
            value = lookupKey.Convert(Variant(text));
        } catch (const EConvertError&) {
            typed = false;  // no key of that type: nothing can match
        }
    }
    if (typed) row = lookupRow(FLookKey, value);
    // A row with an empty key or description is not enough; it goes on to the locate step.
    if (row && row->size() >= 2 && !(*row)[0].isEmptyOrNull() && !(*row)[1].isEmptyOrNull()) {
        fill((*row)[0], (*row)[1]);
    } else if (typed && locateRow(FLookKey, value)) {
        fill(FLookEntity->Query->FieldByName(FLookKey).Value(), currentDescription());
    } else {
        fill(Variant::Null(), Variant::Null());
        // Said, not only cleared: the user sees why the code did not take.
        if (!text.isEmpty()) ShowMessage(QString::fromUtf8(kNoExiste).arg(Label1->text(), text));
    }
}

// Finds a row by its description. A hit fills both fields, a miss clears them, and a search that
// fails in Guarded leaves the fields as they were.
void TDEDBLookupEditFrame::Search(QLineEdit* Edit)
{
    if (!FLookEntity) return;
    const QString typed = Edit->text();
    bool found = false;
    if (!Guarded([&] { found = locateRow(FLookSearch, Variant(typed)); })) {
        Edit->selectAll();
        return;
    }
    if (!found) {
        Guarded([this] { fill(Variant::Null(), Variant::Null()); });
        // Needed after fill, which has just emptied Edit1.
        Edit->setText(typed);  // what was typed stays, selected, to be typed over
        Edit->selectAll();
        return;
    }
    const Variant key = FLookEntity->Query->FieldByName(FLookKey).Value();
    const Variant description = FLookEntity->Query->FieldByName(FLookSearch).Value();
    const QString shown = description.toString();
    if (!Guarded([&] { fill(key, description); })) {
        Edit->setText(shown);
        Edit->selectAll();
        return;
    }
    Edit->setText(shown);
    // Selects what the found description adds, so that further typing replaces it. For "Gar" typed
    // and "García" found, the selection starts at 3 and is 3 long.
    Edit->setSelection(static_cast<int>(typed.size()), static_cast<int>(shown.size() - typed.size()));
}

// Handles the keys of both bound edits. Setting Key to 0 marks it as used up; Enter without a
// lookup entity goes on to ControlERKeyDown like other keys.
void TDEDBLookupEditFrame::KeyEditKeyDown(TDBEdit* Edit, int& Key, Qt::KeyboardModifiers Shift)
{
    if (isEnter(Key)) {
        if ((Shift & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            DoLookup();
            Key = 0;
            return;
        }
        if (FLookEntity) {
            Key = 0;
            Guarded([this] { ResolveKey(); });
            return;
        }
    }
    // The first Esc is left to a changed edit; an unchanged one lets the frame have it.
    if (Key == Qt::Key_Escape && plain(Shift) && Edit->Modified()) return;
    ControlERKeyDown(Key, Shift);
}

namespace {

// A description that the entity's lookups work out (a calculated field) has no stored value:
// its text is what counts.
QString shownText(Field* d)
{
    if (!d) return {};
    if (!d->IsNull()) return d->AsString();
    try {
        return d->DisplayText();
    } catch (const std::exception&) {
        // A failed calculation counts as no description, which makes DBEdit1Exit clear the key.
        return {};
    }
}

}  // namespace

// Keeps key and description consistent when the key edit is left: neither may remain without the
// other.
void TDEDBLookupEditFrame::DBEdit1Exit()
{
    Field* k = getField(0);
    Field* d = getField(1);
    if (!k) return;
    // Leaving while browsing (the controls being disabled moves the focus) changes nothing.
    if (FEntity && FEntity->Source && FEntity->Source->State() == DataSetState::Browse) return;
    // The key was emptied while a description still stands. An old numeric key above zero, say 12,
    // is put back; with an old key of 0 or none, the description goes too.
    if (k->IsNull() && !Edit1->text().isEmpty()) {
        const Variant old = k->OldValue();
        if (!old.isEmptyOrNull() && old.isNumeric() && old.toDouble() > 0) {
            k->SetValue(old);
        } else {
            if (d) d->Clear();
            Edit1->clear();
        }
    } else if (!k->IsNull() && d && shownText(d).isEmpty()) {
        // A key that no description belongs to is dropped.
        k->Clear();
    }
    Edit1->setText(shownText(d));
}

// Text typed but not confirmed with Enter is discarded: the edit goes back to the field's
// description, or to empty when there is no key.
void TDEDBLookupEditFrame::Edit1Exit()
{
    Field* k = getField(0);
    Field* d = getField(1);
    Edit1->setText(!k || k->IsNull() || !d ? QString() : d->AsString());
}

void TDEDBLookupEditFrame::DBEdit2Change()
{
    const bool browsing = FEntity && FEntity->Source && FEntity->Source->State() == DataSetState::Browse;
    const QString t = DBEdit2->text();
    // While browsing, Edit1 copies the text exactly; while editing, a difference in case alone
    // does not overwrite what was typed.
    if (browsing || Edit1->text().compare(t, Qt::CaseInsensitive) != 0) Edit1->setText(t);
}

bool TDEDBLookupEditFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        Guarded([this] { DoLookup(); });
        // Consumes the double click, so the edit does not also select a word.
        return true;
    }
    if (watched == Edit1) {
        if (event->type() == QEvent::KeyPress) {
            auto* e = static_cast<QKeyEvent*>(event);
            if (isEnter(e->key())) {
                // Enter on the numeric keypad carries the keypad flag, so it is masked out before
                // the comparison with Ctrl.
                if ((e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier)
                    Guarded([this] { DoLookup(); });
                else
                    Search(Edit1);
                // Stops Enter here, so it does not travel on to the window and its default button.
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // No return here: the edit must still receive its own focus event.
            Guarded([this] { Edit1Exit(); });
        }
    }
    return TDEFrame::eventFilter(watched, event);
}
