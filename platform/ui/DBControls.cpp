/*
 * Connects Qt widgets to a field of a data source; the controls are both a widget and a
 * TDBControl, whose link calls back on changes. Data comes in through refresh(), which runs
 * DataChange() with FInternalChange set, so that signals from the widget are not taken for typing.
 * User input goes the other way: BeginChange() starts editing, Changed() marks the link, and
 * UpdateData() writes the field when the link asks, for instance when the focus leaves. Starting
 * to edit can refresh the control, so input already shown must be saved before BeginChange() and
 * put back after it.
 */
#include "platform/ui/DBControls.h"

#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/db/Field.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Rtf.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QRadioButton>

namespace qx {

namespace {

// Keys that change a text editor's content (as opposed to moving in it or copying).
bool editsText(QKeyEvent* e, bool multiLine)
{
    // Tested before the plain characters, because these combinations mostly carry Ctrl, which the
    // last test rejects.
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Undo) ||
        e->matches(QKeySequence::Redo) || e->matches(QKeySequence::DeleteEndOfWord) ||
        e->matches(QKeySequence::DeleteStartOfWord) || e->matches(QKeySequence::DeleteEndOfLine))
        return true;
    switch (e->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete: return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: return multiLine;
    default: break;
    }
    const QString t = e->text();
    return !t.isEmpty() && t.at(0).isPrint() && !(e->modifiers() & Qt::ControlModifier);
}

bool plainKey(QKeyEvent* e, int key)
{
    // The keypad flag is masked out, so Delete on the keypad counts like the other one.
    return e->key() == key && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

// ---- TDBControl -------------------------------------------------------------------------------

namespace {
// Tells the control when the focus leaves it; runs before the widget's own handler.
class ExitWatch : public QObject {
public:
    // The widget owns the watch as its QObject parent, but TDBControl's destructor deletes it
    // earlier.
    ExitWatch(QWidget* w, std::function<void(QFocusEvent*)> onExit) : QObject(w), onExit_(std::move(onExit))
    {
        w->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::FocusOut) onExit_(static_cast<QFocusEvent*>(e));
        return false;
    }

private:
    std::function<void(QFocusEvent*)> onExit_;
};
}  // namespace

TDBControl::TDBControl(QWidget* self, TColor color, bool colorIsBase)
    : self_(self),
      color_(color),
      colorIsBase_(colorIsBase),
      exitWatch_(new ExitWatch(self, [this](QFocusEvent* e) { ExitControl(e); }))
{
    // A cheap mark that lets From() skip the dynamic_cast for ordinary widgets.
    self_->setProperty("qxDBControl", true);
    link_.OnDataChange = [this](FieldLink&) { refresh(); };
    link_.OnActiveChange = [this](FieldLink&) { refresh(); };
    link_.OnEditingChange = [this](FieldLink&) {
        // EffectiveReadOnly() depends on the editing state, so the widget must be opened or locked
        // again when that state changes.
        ApplyReadOnly();
        EditingChange();
        UpdateEnabled();
    };
    link_.OnUpdateData = [this](FieldLink&) { UpdateData(); };
    link_.OnControlsEnabled = [this](FieldLink&, bool) { UpdateEnabled(); };
    link_.OnFocusRequest = [this](FieldLink&) {
        if (self_->isVisible() && self_->isEnabled()) self_->setFocus(Qt::OtherFocusReason);
    };
}

TDBControl::~TDBControl()
{
    // The derived part is already gone here. Clearing the callbacks keeps the link from calling
    // virtual methods of a half-destroyed control while it is torn down.
    link_.OnDataChange = nullptr;
    link_.OnActiveChange = nullptr;
    link_.OnEditingChange = nullptr;
    link_.OnUpdateData = nullptr;
    link_.OnControlsEnabled = nullptr;
    link_.OnFocusRequest = nullptr;
    OnExit = nullptr;
    // Deleted while the widget base still exists, so a focus loss during the widget's destruction
    // no longer reaches ExitControl().
    delete exitWatch_;
}

TDBControl* TDBControl::From(QWidget* w)
{
    return w && w->property("qxDBControl").toBool() ? dynamic_cast<TDBControl*>(w) : nullptr;
}

void TDBControl::SetDataSource(DataSource* source)
{
    link_.SetDataSource(source);
    refresh();
}

void TDBControl::SetDataField(const QString& name)
{
    link_.SetFieldName(name);
    refresh();
}

void TDBControl::SetReadOnly(bool v)
{
    readOnly_ = v;
    ApplyReadOnly();
}

// Outside editing the widget itself is locked; BeginChange() unlocks it by way of OnEditingChange.
bool TDBControl::EffectiveReadOnly() const { return readOnly_ || !link_.Editing(); }

void TDBControl::SetColor(TColor c)
{
    color_ = c;
    QPalette p = self_->palette();
    // Text boxes paint their background with Base; labels and buttons use Window and must also be
    // told to fill it.
    p.setColor(colorIsBase_ ? QPalette::Base : QPalette::Window, ToQColor(c));
    self_->setPalette(p);
    if (!colorIsBase_) self_->setAutoFillBackground(true);
}

void TDBControl::SetDesignEnabled(bool v)
{
    designEnabled_ = v;
    UpdateEnabled();
}

void TDBControl::UpdateEnabled()
{
    const DataSource* s = link_.GetDataSource();
    // A control without a data source is not held back by one; the design setting and the class's
    // own rule still apply.
    const bool on = designEnabled_ && (!s || s->ControlsEnabled()) && EnabledRule();
    if (self_->isEnabled() != on) self_->setEnabled(on);
}

void TDBControl::refresh()
{
    // The old value is restored rather than false, because a refresh can run inside another
    // internal change that must stay marked.
    const bool was = FInternalChange;
    FInternalChange = true;
    try {
        DataChange();
    } catch (...) {
        FInternalChange = was;
        throw;
    }
    FInternalChange = was;
    ApplyReadOnly();
    UpdateEnabled();
    if (OnDataChange) OnDataChange();
}

bool TDBControl::BeginChange()
{
    // Evaluated left to right: Edit() is attempted only when neither the control nor the link
    // forbids a change. A refusal beeps and leaves the caller to restore what it shows.
    if (readOnly_ || !link_.CanModify() || !link_.Edit()) {
        QApplication::beep();
        return false;
    }
    return true;
}

void TDBControl::Changed()
{
    link_.SetModified();
    if (OnChange) OnChange();
}

bool TDBControl::RunKeyHook(QKeyEvent* e)
{
    if (!OnKeyDown) return false;
    int key = e->key();
    OnKeyDown(key, e->modifiers());
    // The hook swallows a key by setting it to 0; the widget then never sees it.
    if (key == 0) {
        e->accept();
        return true;
    }
    return false;
}

bool TDBControl::HandleEscape(QKeyEvent* e)
{
    // Escape is taken only when there is something to discard. Otherwise false lets the caller
    // pass it on.
    if (!plainKey(e, Qt::Key_Escape) || !Modified()) return false;
    ResetChange();
    e->accept();
    return true;
}

void TDBControl::ExitControl(QFocusEvent* e)
{
    // Another window or a popup taking the focus is no leaving of the control.
    if (e && (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason)) return;
    // If the pending value cannot be written, the focus comes back to this control and neither
    // Exited() nor OnExit runs. A text box also selects its content, so the next key replaces the
    // refused value.
    if (!Guarded([this] { link_.UpdateRecord(); })) {
        if (auto* le = qobject_cast<QLineEdit*>(self_)) le->selectAll();
        self_->setFocus(Qt::OtherFocusReason);
        return;
    }
    Exited();
    if (OnExit) Guarded([this] { OnExit(); });
}

bool TDBControl::PreviewKey(QKeyEvent* e, TextKeys keys)
{
    // True means the key is used up and the caller must not hand it to the widget's base class.
    // The hook goes first, so it can override Escape and the start of editing too.
    if (RunKeyHook(e)) return true;
    if (plainKey(e, Qt::Key_Escape)) {
        // Ignored, an unused Escape travels on to the parent widget; the result is still true so
        // that the editor itself does not act on it.
        if (!HandleEscape(e)) e->ignore();
        return true;
    }
    // The first editing key opens the record before the widget sees it, since the widget is
    // read-only until then. When that is refused, the key is dropped.
    if (keys != TextKeys::None && editsText(e, keys == TextKeys::MultiLine) && GetField() && !link_.Editing() &&
        !BeginChange())
        return true;
    return false;
}

// ---- TDBEdit ------------------------------------------------------------------------------------

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent), TDBControl(this, clWindow, true)
{
    // textEdited comes from the user only, unlike textChanged, which setText() also raises.
    connect(this, &QLineEdit::textEdited, this, [this] { edited(); });
    // Lets the link see text that has been typed but not yet written to the field; false means
    // there is none.
    DataLink().PendingText = [this](QString& t) {
        if (!DataLink().Modified()) return false;
        // A mask not filled in yet cannot be stored: it holds nothing.
        t = mask_.isEmpty() ? text() : mask_.isComplete(displayText()) ? mask_.storedText(displayText()) : QString();
        return true;
    };
    // Called here and not in TDBControl's constructor, where the virtual DataChange() would not
    // yet reach this class.
    refresh();
}

void TDBEdit::DataChange()
{
    Field* f = GetField();
    const QString m = f ? f->EditMask() : QString();
    // The mask is rebuilt only when the field's mask text differs, since setting an input mask
    // works on the text already in the box.
    if (m != maskText_) {
        maskText_ = m;
        const auto fs = GlobalFormatSettings();
        mask_ = m.isEmpty() ? EditMask() : EditMask(m, fs->DateSeparator, fs->TimeSeparator);
        setInputMask(mask_.inputMask());
    }
    // Setting the length lays the text out again, even when it stays the same.
    const int length = f && IsStringType(f->DataType()) && f->Size() > 0 ? f->Size() : 32767;
    // 32767 is QLineEdit's own default, used when the field is not a string or gives no size.
    if (maxLength() != length) setMaxLength(length);
    QString t;
    // With the focus in a modifiable field the raw text is shown for editing; otherwise the
    // formatted one.
    if (f) t = hasFocus() && DataLink().CanModify() ? f->Text() : f->DisplayText();
    if (!mask_.isEmpty()) t = mask_.editText(t);
    // A value the program fills in under the cursor (a new row's default) is entered as a Tab
    // would when nothing was typed yet: the first key typed replaces it.
    const bool todo = hasFocus() && (hasSelectedText() ? selectedText() == text() : cursorPosition() == 0);
    // This drops the selection and moves the cursor, so whether the whole text was waiting to be
    // replaced had to be read beforehand.
    setText(t);
    if (todo) enterWhole();
    setModified(false);
}

void TDBEdit::UpdateData()
{
    Field* f = GetField();
    if (!f) return;
    if (!mask_.isEmpty()) {
        // A half-filled mask is refused by an exception. When that happens on leaving,
        // ExitControl() brings the focus back and the text stays as typed.
        if (!mask_.isComplete(displayText()))
            throw EConvertError(QStringLiteral("Valor ingresado no válido para %1. Use Esc para descartar los cambios")
                                    .arg(f->DisplayName()));
        f->SetText(mask_.storedText(displayText()));
    } else {
        f->SetText(text());
    }
}

void TDBEdit::ApplyReadOnly() { setReadOnly(EffectiveReadOnly()); }

void TDBEdit::edited()
{
    if (FInternalChange) return;
    if (!DataLink().Editing()) {
        // A change that came without a key (the context menu's paste): keep it across Edit.
        const QString t = text();
        // Text and cursor are saved first because starting to edit can refresh the box with the
        // field's old value. Text pasted into a record being browsed would otherwise be lost.
        const int pos = cursorPosition();
        if (!BeginChange()) {
            refresh();
            return;
        }
        FInternalChange = true;
        setText(t);
        setCursorPosition(pos);
        FInternalChange = false;
    }
    Changed();
}

void TDBEdit::keyPressEvent(QKeyEvent* e)
{
    const QString t = e->text();
    Field* f = GetField();
    // A character the field does not accept is stopped before PreviewKey(), so it does not even
    // start editing.
    if (f && !t.isEmpty() && t.at(0).isPrint() && !(e->modifiers() & Qt::ControlModifier) && !f->IsValidChar(t.at(0))) {
        QApplication::beep();
        return;
    }
    if (!PreviewKey(e, TextKeys::SingleLine)) QLineEdit::keyPressEvent(e);
}

void TDBEdit::ResetChange()
{
    DataLink().Reset();
    selectAll();
}

void TDBEdit::focusInEvent(QFocusEvent* e)
{
    // Switches from the formatted to the editable text on entry; a pending change is left alone.
    if (!Modified()) refresh();
    QLineEdit::focusInEvent(e);
    // Entered by the program (Agregar, Modificar, a refused value): as when entered with Tab;
    // a click still places the cursor.
    if (e->reason() == Qt::OtherFocusReason) enterWhole();
}

void TDBEdit::enterWhole()
{
    // A masked text is typed over from its start; any other is replaced by the first key.
    if (inputMask().isEmpty()) selectAll();
    else setCursorPosition(0);
}

void TDBEdit::Exited()
{
    // The reverse of focusInEvent(): once the focus is gone, the formatted text returns.
    if (!Modified() && !hasFocus()) refresh();
}


// ---- TDBMemo ------------------------------------------------------------------------------------

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent), TDBControl(this, clWindow, true)
{
    // textChanged also fires for setPlainText(), so the flag set by refresh() separates loading
    // from typing.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (FInternalChange) return;
        if (DataLink().Editing()) Changed();
    });
    refresh();
}

void TDBMemo::DataChange()
{
    Field* f = GetField();
    setPlainText(f ? f->AsString() : QString());
    document()->setModified(false);
}

void TDBMemo::UpdateData()
{
    if (Field* f = GetField()) f->SetAsString(toPlainText());
}

void TDBMemo::ApplyReadOnly() { setReadOnly(EffectiveReadOnly()); }

void TDBMemo::keyPressEvent(QKeyEvent* e)
{
    if (!PreviewKey(e, TextKeys::MultiLine)) QPlainTextEdit::keyPressEvent(e);
}



// ---- TDBText ------------------------------------------------------------------------------------

TDBText::TDBText(QWidget* parent) : QLabel(parent), TDBControl(this, clBtnFace, false) { refresh(); }

void TDBText::DataChange()
{
    Field* f = GetField();
    setText(f ? f->DisplayText() : QString());
    // The label takes its new size from the text just set.
    if (AutoSize) adjustSize();
}

// ---- TDBRichEdit --------------------------------------------------------------------------------

TDBRichEdit::TDBRichEdit(QWidget* parent) : QTextEdit(parent), TDBControl(this, clWindow, true)
{
    setAcceptRichText(true);
    connect(this, &QTextEdit::textChanged, this, [this] { edited(); });
    // An empty document can still carry a character format. Clearing the mark makes the next null
    // value call clear() again.
    connect(this, &QTextEdit::currentCharFormatChanged, this, [this] { shownEmpty_ = false; });
    refresh();
}

QByteArray TDBRichEdit::Rtf() const
{
    // An empty document gives no bytes at all, which UpdateData() turns into a null field instead
    // of storing an RTF frame without text.
    if (document()->isEmpty()) return {};
    return DocumentToRtf(*document());
}

void TDBRichEdit::DataChange()
{
    // Writing the field can report a data change back here; reloading then would replace the
    // document being saved and lose the cursor position.
    if (saving_) return;
    Field* f = GetField();
    if (!f || f->IsNull()) {
        // Skipped when the editor already shows a null value and nothing has touched it since.
        if (!shownEmpty_ || !document()->isEmpty()) clear();
        shownEmpty_ = true;
    } else if (IsBlobType(f->DataType())) {
        RtfToDocument(f->AsBytes(), *document());
    } else {
        const QString s = f->AsString();
        // A non-blob field may hold either form, so the content decides whether it is parsed as
        // RTF or shown as plain text.
        if (IsRtf(s.toLatin1()))
            RtfToDocument(s.toLatin1(), *document());
        else
            setPlainText(s);
    }
    moveCursor(QTextCursor::Start);
    document()->setModified(false);
}

void TDBRichEdit::UpdateData()
{
    Field* f = GetField();
    if (!f) return;
    const QByteArray rtf = Rtf();
    saving_ = true;
    // Resets the flag on scope exit, also when the field throws; left set, it would stop every
    // later refresh.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{saving_};
    if (rtf.isEmpty())
        f->Clear();
    else if (IsBlobType(f->DataType()))
        f->SetAsBytes(rtf);
    else
        f->SetAsString(QString::fromLatin1(rtf));
}

void TDBRichEdit::ApplyReadOnly() { setReadOnly(EffectiveReadOnly()); }

void TDBRichEdit::edited()
{
    shownEmpty_ = false;
    if (FInternalChange) return;
    if (DataLink().Editing()) Changed();
}

void TDBRichEdit::keyPressEvent(QKeyEvent* e)
{
    // Noted before PreviewKey(), which ignores an Escape with nothing to discard. It is accepted
    // below so that it does not travel on to the window.
    const bool escape = plainKey(e, Qt::Key_Escape);
    if (!PreviewKey(e, TextKeys::MultiLine)) QTextEdit::keyPressEvent(e);
    else if (escape) e->accept();  // the editor's, changed or not
}

void TDBRichEdit::insertFromMimeData(const QMimeData* source)
{
    // Pasting and dropping arrive here, also without a key press, so editing has to be started
    // here as well.
    if (GetField() && !DataLink().Editing() && !BeginChange()) return;
    QTextEdit::insertFromMimeData(source);
}



// ---- TDEDBCheckBox ------------------------------------------------------------------------------

TDEDBCheckBox::TDEDBCheckBox(QWidget* parent) : QCheckBox(parent), TDBControl(this, clBtnFace, false)
{
    // The third state stands for a null field or a value that neither list contains.
    setTristate(true);
    refresh();
}

Qt::CheckState TDEDBCheckBox::fieldState() const
{
    Field* f = GetField();
    if (!f || f->IsNull()) return Qt::PartiallyChecked;
    if (f->DataType() == FieldType::Boolean) return f->AsBoolean() ? Qt::Checked : Qt::Unchecked;
    const QString t = f->Text().trimmed();
    // Lists are split at semicolons and compared without case or outer spaces: with "Si;1", a
    // field holding "si" or "1" matches.
    auto matches = [&](const QString& list) {
        for (const QString& v : list.split(QLatin1Char(';')))
            if (t.compare(v.trimmed(), Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    if (matches(ValueChecked)) return Qt::Checked;
    if (matches(ValueUnchecked)) return Qt::Unchecked;
    return Qt::PartiallyChecked;
}

void TDEDBCheckBox::DataChange()
{
    setCheckState(fieldState());
    modified_ = false;
}

void TDEDBCheckBox::UpdateData()
{
    Field* f = GetField();
    if (!f) return;
    // The third state writes null. For fields that are not Boolean the first entry of the list is
    // stored, so "Si;1" writes "Si" even if the field held "1" before.
    if (checkState() == Qt::PartiallyChecked)
        f->Clear();
    else if (f->DataType() == FieldType::Boolean)
        f->SetAsBoolean(checkState() == Qt::Checked);
    else
        f->SetText((checkState() == Qt::Checked ? ValueChecked : ValueUnchecked).section(QLatin1Char(';'), 0, 0));
}

// Nothing to lock: clicks go through nextCheckState(), where BeginChange() can refuse them.
void TDEDBCheckBox::ApplyReadOnly() {}

void TDEDBCheckBox::nextCheckState()
{
    if (!BeginChange()) return;
    // Read after BeginChange(), which may have refreshed the box. A click never leads to the third
    // state: from there it goes to checked.
    const Qt::CheckState next = checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    FInternalChange = true;
    setCheckState(next);
    FInternalChange = false;
    // Set only now, because a refresh during BeginChange() clears it.
    modified_ = true;
    Changed();
}

void TDEDBCheckBox::ResetChange()
{
    DataLink().Reset();
    modified_ = false;
}

void TDEDBCheckBox::keyPressEvent(QKeyEvent* e)
{
    if (PreviewKey(e, TextKeys::None)) return;
    if (e->key() == Qt::Key_Backspace) {
        if (BeginChange()) modified_ = true;
        return;
    }
    QCheckBox::keyPressEvent(e);
}



// ---- TDEDBRadioGroup ----------------------------------------------------------------------------

TDEDBRadioGroup::TDEDBRadioGroup(QWidget* parent)
    : QGroupBox(parent), TDBControl(this, clBtnFace, false), group_(new QButtonGroup(this)), grid_(new QGridLayout(this))
{
    group_->setExclusive(true);
    grid_->setContentsMargins(6, 2, 6, 2);
    grid_->setSpacing(2);
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) { clicked(id); });
    refresh();
}

void TDEDBRadioGroup::SetItems(const QStringList& items)
{
    items_ = items;
    rebuild();
}

void TDEDBRadioGroup::SetValues(const QStringList& values)
{
    values_ = values;
    refresh();
}

void TDEDBRadioGroup::SetColumns(int c)
{
    // At least 1, since rebuild() divides by it.
    columns_ = std::max(1, c);
    rebuild();
}

void TDEDBRadioGroup::rebuild()
{
    for (QRadioButton* b : buttons_) {
        group_->removeButton(b);
        delete b;
    }
    buttons_.clear();
    const int n = static_cast<int>(items_.size());
    // Rounded up, and the columns are filled downwards: 5 items in 2 columns give (5 + 2 - 1) / 2
    // = 3 rows, so item 3 lands in row 0 of column 1.
    const int rows = std::max(1, (n + columns_ - 1) / columns_);
    for (int i = 0; i < n; ++i) {
        auto* b = new QRadioButton(items_[i], this);
        b->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
        // The buttons take focus and keys instead of the group box, so the group watches them in
        // eventFilter().
        b->installEventFilter(this);
        // The button's id is its item index; ItemIndex() relies on this and gets -1 when nothing
        // is checked.
        group_->addButton(b, i);
        grid_->addWidget(b, i % rows, i / rows);
        buttons_.append(b);
    }
    // The new buttons start unchecked, so the field's value is applied again.
    refresh();
}

int TDEDBRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TDEDBRadioGroup::SetItemIndex(int i)
{
    if (i >= 0 && i < buttons_.size()) {
        buttons_[i]->setChecked(true);
    } else if (QAbstractButton* b = group_->checkedButton()) {
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted for a moment.
        group_->setExclusive(false);
        b->setChecked(false);
        group_->setExclusive(true);
    }
}

QString TDEDBRadioGroup::Value() const
{
    const int i = ItemIndex();
    if (i < 0) return {};
    // Once values are set, captions are no longer used: an item beyond the end of the values gives
    // an empty string.
    if (!values_.isEmpty()) return i < values_.size() ? values_[i] : QString();
    return i < items_.size() ? items_[i] : QString();
}

void TDEDBRadioGroup::DataChange()
{
    Field* f = GetField();
    int index = -1;
    if (f && !f->IsNull()) {
        const QString t = f->Text();
        const QStringList& keys = values_.isEmpty() ? items_ : values_;
        // A text that matches no key gives -1, which leaves no button checked.
        index = static_cast<int>(keys.indexOf(t));
    }
    SetItemIndex(index);
    modified_ = false;
}

void TDEDBRadioGroup::UpdateData()
{
    if (Field* f = GetField()) f->SetText(Value());
}

void TDEDBRadioGroup::ApplyReadOnly() {}

void TDEDBRadioGroup::ResetChange()
{
    DataLink().Reset();
    modified_ = false;
}

void TDEDBRadioGroup::clicked(int index)
{
    if (FInternalChange) return;
    // Qt has already checked the clicked button by now; on refusal the refresh puts the field's
    // choice back.
    if (!BeginChange()) {
        refresh();
        return;
    }
    FInternalChange = true;
    // Chosen again, because starting to edit may have refreshed the group to the old value.
    SetItemIndex(index);
    FInternalChange = false;
    modified_ = DataLink().Editing();
    Changed();
}

bool TDEDBRadioGroup::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && buttons_.contains(static_cast<QRadioButton*>(watched))) {
        auto* e = static_cast<QKeyEvent*>(event);
        // An Escape that PreviewKey() ignored returns false here, so it still reaches the button
        // and can travel on from there.
        if (PreviewKey(e, TextKeys::None)) return e->isAccepted();
        if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Backspace) {
            if (!BeginChange()) return true;
            modified_ = true;
        }
    } else if (event->type() == QEvent::FocusOut && buttons_.contains(static_cast<QRadioButton*>(watched))) {
        // The group's buttons hold the focus: leaving the last of them leaves the group.
        if (!isAncestorOf(QApplication::focusWidget())) ExitControl(static_cast<QFocusEvent*>(event));
    }
    return QGroupBox::eventFilter(watched, event);
}


// ---- TDBComboBox --------------------------------------------------------------------------------

TDBComboBox::TDBComboBox(QWidget* parent) : QComboBox(parent), TDBControl(this, clWindow, true)
{
    // Must come before the first connect: lineEdit() is null until the combo is editable.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { edited(); });
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int) { edited(); });
    refresh();
}

void TDBComboBox::SetItems(const QStringList& items)
{
    // Filling the combo moves its current index; the flag keeps that from counting as input, and
    // the refresh then selects the field's value again.
    FInternalChange = true;
    clear();
    addItems(items);
    FInternalChange = false;
    refresh();
}

QStringList TDBComboBox::Items() const
{
    QStringList l;
    for (int i = 0; i < count(); ++i) l << itemText(i);
    return l;
}

void TDBComboBox::SetDropDownList(bool v)
{
    setEditable(!v);
    if (!v) connect(lineEdit(), &QLineEdit::textEdited, this, [this] { edited(); });
    refresh();
}

void TDBComboBox::DataChange()
{
    Field* f = GetField();
    const QString t = f ? f->Text() : QString();
    if (isEditable()) {
        // A text that is not among the items gives index -1, which empties the box; setting the
        // edit text afterwards still shows it.
        setCurrentIndex(findText(t));
        setEditText(t);
    } else {
        setCurrentIndex(findText(t));
    }
}

void TDBComboBox::UpdateData()
{
    if (Field* f = GetField()) f->SetText(currentText());
}

void TDBComboBox::ApplyReadOnly()
{
    if (isEditable()) lineEdit()->setReadOnly(EffectiveReadOnly());
}

void TDBComboBox::edited()
{
    if (FInternalChange) return;
    if (!DataLink().Editing()) {
        // Saved because BeginChange() may reload the field's old value over the user's choice.
        const QString t = currentText();
        if (!BeginChange()) {
            refresh();
            return;
        }
        FInternalChange = true;
        if (isEditable())
            setEditText(t);
        else
            setCurrentIndex(findText(t));
        FInternalChange = false;
    }
    Changed();
}

void TDBComboBox::keyPressEvent(QKeyEvent* e)
{
    if (!PreviewKey(e, isEditable() ? TextKeys::SingleLine : TextKeys::None)) QComboBox::keyPressEvent(e);
}

void TDBComboBox::showPopup()
{
    // If the field cannot be edited, the list does not open at all.
    if (GetField() && !DataLink().Editing() && !BeginChange()) return;
    QComboBox::showPopup();
}



// ---- TDBValueComboBox ---------------------------------------------------------------------------

TDBValueComboBox::TDBValueComboBox(QWidget* parent) : QComboBox(parent), TDBControl(this, clWindow, true)
{
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int i) { activated(i); });
    refresh();
}

QStringList TDBValueComboBox::Items() const
{
    QStringList l;
    for (int i = 0; i < count(); ++i) l << itemText(i);
    return l;
}

void TDBValueComboBox::SetItems(const QStringList& items)
{
    FInternalChange = true;
    clear();
    addItems(items);
    FInternalChange = false;
    refresh();
}

void TDBValueComboBox::SetValues(const QStringList& values)
{
    values_ = values;
    // The values decide which item matches the field, so the selection is worked out again.
    refresh();
}

QString TDBValueComboBox::Value() const
{
    const int i = currentIndex();
    // An item without a value at the same position gives an empty string.
    return i >= 0 && i < values_.size() ? values_[i] : QString();
}

// An unknown value gives -1, so nothing is selected.
void TDBValueComboBox::SetValue(const QString& v) { setCurrentIndex(static_cast<int>(values_.indexOf(v))); }

// This and setFieldText() are the pair a subclass overrides to exchange a different form of the
// field's value; both must use the same form.
QString TDBValueComboBox::fieldText(Field& f) const { return f.AsString(); }

void TDBValueComboBox::setFieldText(Field& f, const QString& v) { f.SetAsString(v); }

// Evaluated by UpdateEnabled(), so the combo is disabled as a whole when its field cannot be
// modified.
bool TDBValueComboBox::EnabledRule() const { return DataLink().CanModify(); }

void TDBValueComboBox::DataChange()
{
    Field* f = GetField();
    if (f && !f->IsNull())
        SetValue(fieldText(*f));
    else
        setCurrentIndex(-1);
}

void TDBValueComboBox::UpdateData()
{
    if (Field* f = GetField()) {
        // No selection writes null, not an empty string.
        if (currentIndex() < 0)
            f->Clear();
        else
            setFieldText(*f, Value());
    }
}

void TDBValueComboBox::activated(int index)
{
    if (FInternalChange) return;
    if (!BeginChange()) {
        refresh();
        return;
    }
    FInternalChange = true;
    setCurrentIndex(index);
    FInternalChange = false;
    Changed();
}

void TDBValueComboBox::keyPressEvent(QKeyEvent* e)
{
    if (!PreviewKey(e, TextKeys::None)) QComboBox::keyPressEvent(e);
}



// ---- TDBIndirectComboBox ------------------------------------------------------------------------

TDBIndirectComboBox::TDBIndirectComboBox(QWidget* parent) : TDBValueComboBox(parent) {}

QString TDBIndirectComboBox::fieldText(Field& f) const { return f.Text(); }

void TDBIndirectComboBox::setFieldText(Field& f, const QString& v) { f.SetText(v); }

void TDBIndirectComboBox::DataChange()
{
    TDBValueComboBox::DataChange();
    // A value without an item still shows what the field says.
    Field* f = GetField();
    setPlaceholderText(f && currentIndex() < 0 ? f->DisplayText() : QString());
}

void TDBIndirectComboBox::keyPressEvent(QKeyEvent* e)
{
    if (RunKeyHook(e)) return;
    const QString t = e->text();
    // With an item chosen, a typed character only beeps and does not start the combo's search by
    // letter; with none chosen it goes on to the base class.
    if (!t.isEmpty() && t.at(0).isPrint() && !(e->modifiers() & Qt::ControlModifier) && currentIndex() >= 0) {
        QApplication::beep();
        return;
    }
    TDBValueComboBox::keyPressEvent(e);
}

// ---- TDBDateTimePicker --------------------------------------------------------------------------

namespace {
// The lowest value the picker takes stands for "no date" (Qt shows the special text there).
QDateTime emptyMark() { return QDateTime(QDate(100, 1, 1), QTime(0, 0)); }
}  // namespace

// Copies quoted text unchanged and turns each run of t into Qt's AM/PM mark: "hh:mm tt" becomes
// "hh:mm AP". The other letters pass through as they are.
QString PickerFormatToQt(const QString& format)
{
    QString out;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            const int end = format.indexOf(QLatin1Char('\''), i + 1);
            const int stop = end < 0 ? static_cast<int>(format.size()) : end;
            out += format.mid(i, stop - i + 1);
            // A quote left open runs to the end and is closed here: "d 'x" becomes "d 'x'".
            if (end < 0) out += QLatin1Char('\'');
            i = stop;
        } else if (c == QLatin1Char('t')) {
            while (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('t')) ++i;
            out += QStringLiteral("AP");
        } else {
            out += c;
        }
    }
    return out;
}

TDBDateTimePicker::TDBDateTimePicker(QWidget* parent, TDateTimeKind kind)
    : QDateTimeEdit(parent), TDBControl(this, clWindow, true), kind_(kind)
{
    // Qt shows the special text only at the minimum, so the minimum has to be the empty mark.
    setMinimumDateTime(emptyMark());
    setMaximumDateTime(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)));
    SetKind(kind);
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] { changed(); });
    refresh();
}

void TDBDateTimePicker::SetKind(TDateTimeKind k)
{
    kind_ = k;
    format_ = k == TDateTimeKind::dtkDate ? QStringLiteral("dd/MM/yyyy") : QStringLiteral("H:mm");
    setCalendarPopup(k == TDateTimeKind::dtkDate);
    applyFormat();
    refresh();
}

void TDBDateTimePicker::SetFormat(const QString& f)
{
    format_ = f;
    applyFormat();
}

void TDBDateTimePicker::SetEmptyFormat(const QString& f)
{
    emptyFormat_ = f;
    applyFormat();
}

void TDBDateTimePicker::applyFormat()
{
    const bool was = FInternalChange;
    FInternalChange = true;
    // The value is kept across the format change and put back, with signals ignored meanwhile.
    const QDateTime v = dateTime();
    setDisplayFormat(PickerFormatToQt(format_));
    setSpecialValueText(kind_ == TDateTimeKind::dtkDate && empty_ ? emptyFormat_ : QString());
    setDateTime(v);
    FInternalChange = was;
}

bool TDBDateTimePicker::ShowsEmpty() const { return kind_ == TDateTimeKind::dtkDate && empty_; }

void TDBDateTimePicker::showEmpty(bool empty)
{
    empty_ = empty && kind_ == TDateTimeKind::dtkDate;
    setSpecialValueText(empty_ ? emptyFormat_ : QString());
    // Moving to the minimum is what makes the special text appear. A time picker never gets here,
    // since empty_ stays false for it.
    if (empty_) setDateTime(emptyMark());
}

TDateTime TDBDateTimePicker::Value() const { return ShowsEmpty() ? 0 : FromQDateTime(dateTime()); }

bool TDBDateTimePicker::EnabledRule() const { return DataLink().CanModify(); }

void TDBDateTimePicker::DataChange()
{
    Field* f = GetField();
    // The other picker of the same field wrote its part: this one keeps its own pending part.
    if (modified_ && !resetting_ && f && DataLink().Editing()) {
        // Marks the link again so that this picker's pending part is still written when the link
        // next asks for it.
        DataLink().SetModified();
        return;
    }
    modified_ = false;
    if (!f || f->IsNull()) {
        if (kind_ == TDateTimeKind::dtkDate) {
            showEmpty(true);
        } else {
            showEmpty(false);
            // A time picker has no empty display; a null field shows as midnight.
            setDateTime(QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
        }
        return;
    }
    showEmpty(false);
    setDateTime(ToQDateTime(f->AsDateTime()));
}

void TDBDateTimePicker::UpdateData()
{
    Field* f = GetField();
    if (!f) return;
    const TDateTime current = f->IsNull() ? 0 : f->AsDateTime();
    if (kind_ == TDateTimeKind::dtkTime) {
        QTime t = time();
        // Parts the format does not show are stored as zero: with "H:mm", 10:45:30 becomes
        // 10:45:00. Only a small m counts as minutes, because a capital M is the month.
        const bool seconds = format_.contains(QLatin1Char('s'), Qt::CaseInsensitive);
        const bool minutes = format_.contains(QLatin1Char('m'));
        t = QTime(t.hour(), minutes ? t.minute() : 0, seconds && minutes ? t.second() : 0);
        // Only the time is replaced and the field's date stays. The date branch below does the
        // reverse, so two pickers can share one field.
        f->SetAsDateTime(DateOf(current) + FromQTime(t));
    } else if (ShowsEmpty()) {
        f->Clear();
    } else {
        f->SetAsDateTime(FromQDate(date()) + TimeOf(current));
    }
    modified_ = false;
}

// Unlike the text boxes, the picker stays open before editing starts; changed() and stepBy() start
// it themselves.
void TDBDateTimePicker::ApplyReadOnly() { setReadOnly(ReadOnly() || !DataLink().CanModify()); }

void TDBDateTimePicker::changed()
{
    if (FInternalChange) return;
    if (!DataLink().CanModify()) {
        refresh();
        return;
    }
    // Taken before BeginChange(), which may set the picker back to the field's value.
    const QDateTime v = dateTime();
    if (!DataLink().Editing()) {
        if (!BeginChange()) {
            refresh();
            return;
        }
    }
    FInternalChange = true;
    showEmpty(false);
    // A value still standing on the empty mark gets today's date and keeps its time, so the mark
    // is never taken for a real date.
    setDateTime(v == emptyMark() ? QDateTime(QDate::currentDate(), v.time()) : v);
    FInternalChange = false;
    modified_ = true;
    Changed();
}

void TDBDateTimePicker::stepBy(int steps)
{
    // The first step from an empty date shows today and does not count on from the mark.
    if (ShowsEmpty()) {
        if (!BeginChange()) return;
        FInternalChange = true;
        showEmpty(false);
        setDate(QDate::currentDate());
        FInternalChange = false;
        modified_ = true;
        Changed();
        return;
    }
    QDateTimeEdit::stepBy(steps);
}

void TDBDateTimePicker::ResetChange()
{
    // Lets DataChange() past its check for a pending part, so the field's value really replaces
    // what was entered.
    resetting_ = true;
    DataLink().Reset();
    resetting_ = false;
    modified_ = false;
}

void TDBDateTimePicker::keyPressEvent(QKeyEvent* e)
{
    if (PreviewKey(e, TextKeys::None)) return;
    if (plainKey(e, Qt::Key_Delete)) {
        if (Field* f = GetField(); f && BeginChange()) {
            // Cleared first; otherwise the data change set off by Clear() would keep the pending
            // part.
            modified_ = false;
            if (Guarded([f] { f->Clear(); })) {
                FInternalChange = true;
                showEmpty(true);
                FInternalChange = false;
            }
        }
        e->accept();
        return;
    }
    // A part filled by its digits moves on by itself; a Tab or separator typed right after
    // it must not skip the next part as well.
    const bool separator = e->text().size() == 1 && !e->text()[0].isLetterOrNumber() && !e->text()[0].isSpace() &&
                           e->modifiers() == Qt::NoModifier;
    // In "H:mm", typing 10 moves on to the minutes by itself; the colon typed next is swallowed
    // here once.
    if (advanced_ && separator) {
        advanced_ = false;
        e->accept();
        return;
    }
    const Section before = currentSection();
    const bool digit = e->text().size() == 1 && e->text()[0].isDigit();
    advanced_ = false;
    QDateTimeEdit::keyPressEvent(e);
    // Set only when a digit moved the section; any other key ends the special treatment of the
    // next Tab or separator.
    advanced_ = digit && currentSection() != before;
}

bool TDBDateTimePicker::focusNextPrevChild(bool next)
{
    if (next && advanced_) {
        advanced_ = false;
        // True reports the Tab as handled, so the focus stays in the section already reached.
        return true;
    }
    advanced_ = false;
    return QDateTimeEdit::focusNextPrevChild(next);
}



}  // namespace qx
