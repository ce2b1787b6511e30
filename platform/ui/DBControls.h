#pragma once
// Data-aware controls: Qt widgets that show and edit one field of a data source through a
// FieldLink. They share one rule set (TDBControl):
//  - the link goes into edit before the first change is applied; a control whose link cannot
//    edit takes no change (beep) and shows the field again;
//  - a change marks the link modified; the field receives it when the control is left and
//    when the data set asks (Post, UpdateRecord);
//  - Esc after a change gives the field's value back (the link's Reset);
//  - the control is enabled when its design allows it, the data source's controls-enabled
//    switch is on, and the control's own rule allows it (date pickers and value combos: the
//    link can modify its field);
//  - OnKeyDown runs before the control handles a key; setting the key to 0 consumes it.
// Colours are qx::TColor and paint the control's text area (edits) or its background.

#include "qxui_export.h"

#include "platform/core/Color.h"
#include "platform/core/DateTime.h"
#include "platform/db/DataSource.h"
#include "platform/ui/EditMask.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextEdit>
#include <functional>

class QButtonGroup;
class QFocusEvent;
class QGridLayout;
class QRadioButton;

namespace qx {

class QXUI_EXPORT TDBControl {
public:
    using KeyEvent = std::function<void(int& key, Qt::KeyboardModifiers modifiers)>;

    virtual ~TDBControl();
    TDBControl(const TDBControl&) = delete;
    TDBControl& operator=(const TDBControl&) = delete;

    DataSource* GetDataSource() const { return link_.GetDataSource(); }
    void SetDataSource(DataSource* source);
    QString DataField() const { return link_.FieldName(); }
    void SetDataField(const QString& name);
    Field* GetField() const { return link_.GetField(); }
    FieldLink& DataLink() { return link_; }
    const FieldLink& DataLink() const { return link_; }

    // Whether the user changed the value since it was last shown from the field.
    virtual bool Modified() const { return link_.Modified(); }
    // The control's own read-only switch; a field the link cannot modify is read-only anyway.
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);

    TColor Color() const { return color_; }
    void SetColor(TColor c);

    // Enabled as designed; see the rule at the top of this file.
    bool DesignEnabled() const { return designEnabled_; }
    void SetDesignEnabled(bool v);
    void UpdateEnabled();

    KeyEvent OnKeyDown;
    // After the control showed the field's data again.
    std::function<void()> OnDataChange;
    // After the user changed the value.
    std::function<void()> OnChange;
    // After the control was left and the field took its value.
    std::function<void()> OnExit;

    QWidget* Widget() const { return self_; }
    // The data-aware control a widget is, or nullptr.
    static TDBControl* From(QWidget* w);

protected:
    TDBControl(QWidget* self, TColor color, bool colorIsBase);

    // The field's data into the control (FInternalChange is set meanwhile).
    virtual void DataChange() {}
    // The control's data into the field.
    virtual void UpdateData() {}
    virtual void EditingChange() {}
    virtual bool EnabledRule() const { return true; }
    // Read-only as the control should show itself: its own switch or a link that cannot edit.
    bool EffectiveReadOnly() const;
    virtual void ApplyReadOnly() {}

    // Puts the link into edit before a change; false (after a beep) when it cannot.
    bool BeginChange();
    // After the user changed the value.
    void Changed();
    // Runs OnKeyDown; true when it consumed the key.
    bool RunKeyHook(QKeyEvent* e);
    // Esc without modifiers after a change: the field's value again; true when it did.
    bool HandleEscape(QKeyEvent* e);
    // Drops the user's change: the field's value shows again.
    virtual void ResetChange() { link_.Reset(); }
    enum class TextKeys { None, SingleLine, MultiLine };
    // What every control does before its own key handling: OnKeyDown, Esc (the change dropped,
    // or the key left to the parent), and, for keys that change text, the edit first. True when
    // the key was dealt with here.
    bool PreviewKey(QKeyEvent* e, TextKeys keys);
    // Leaving the control writes the record; on a refused value the control keeps the focus.
    void ExitControl(QFocusEvent* e = nullptr);
    // After the control was left.
    virtual void Exited() {}
    void refresh();

    bool FInternalChange = false;

private:
    QWidget* self_;
    FieldLink link_;
    TColor color_;
    bool colorIsBase_;
    bool readOnly_ = false;
    bool designEnabled_ = true;
    QObject* exitWatch_;
};

// A single-line edit. With an edit mask on its field the mask is applied (qx::EditMask) and the
// field gets the stored text; string fields limit the length to their size.
class QXUI_EXPORT TDBEdit : public QLineEdit, public TDBControl {
    Q_OBJECT
public:
    explicit TDBEdit(QWidget* parent = nullptr);
    bool Modified() const override { return DataLink().Modified(); }
    // The text the user sees, blanks of a mask included.
    QString EditText() const { return displayText(); }

protected:
    void DataChange() override;
    void UpdateData() override;
    void ApplyReadOnly() override;
    void Exited() override;
    void ResetChange() override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    void edited();
    void enterWhole();
    QString maskText_;
    EditMask mask_;
};

// A multi-line plain text edit.
class QXUI_EXPORT TDBMemo : public QPlainTextEdit, public TDBControl {
    Q_OBJECT
public:
    explicit TDBMemo(QWidget* parent = nullptr);

protected:
    void DataChange() override;
    void UpdateData() override;
    void ApplyReadOnly() override;
    void keyPressEvent(QKeyEvent* e) override;
};

// The field's display text, read-only.
class QXUI_EXPORT TDBText : public QLabel, public TDBControl {
    Q_OBJECT
public:
    explicit TDBText(QWidget* parent = nullptr);
    bool AutoSize = true;

protected:
    void DataChange() override;
};

// Rich text kept as RTF: a blob field holds its bytes, another field its text. An emptied
// text is stored as null. Esc is always the editor's (it drops a change); the editor keeps its
// text and caret while it writes the field.
class QXUI_EXPORT TDBRichEdit : public QTextEdit, public TDBControl {
    Q_OBJECT
public:
    explicit TDBRichEdit(QWidget* parent = nullptr);
    // The editor's content as stored: RTF, or an empty array for no text.
    QByteArray Rtf() const;

protected:
    void DataChange() override;
    void UpdateData() override;
    void ApplyReadOnly() override;
    void keyPressEvent(QKeyEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void edited();
    bool saving_ = false;
    // Cleared by DataChange and untouched since: clearing again would only redo its layout.
    bool shownEmpty_ = false;
};

// A check box over a Boolean or text field. Text fields compare with ValueChecked and
// ValueUnchecked (each may list several values joined by ";", the first is written); a null
// field or another value shows grey.
class QXUI_EXPORT TDEDBCheckBox : public QCheckBox, public TDBControl {
    Q_OBJECT
public:
    explicit TDEDBCheckBox(QWidget* parent = nullptr);
    QString ValueChecked = QStringLiteral("True");
    QString ValueUnchecked = QStringLiteral("False");
    bool Modified() const override { return modified_; }
    void SetModified(bool v) { modified_ = v; }

protected:
    void DataChange() override;
    void UpdateData() override;
    void ApplyReadOnly() override;
    void ResetChange() override;
    void nextCheckState() override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    Qt::CheckState fieldState() const;
    bool modified_ = false;
};

// A titled group of radio buttons in Columns columns. Items are the captions; Values, when
// given, the parallel texts stored in the field (otherwise the captions are stored).
class QXUI_EXPORT TDEDBRadioGroup : public QGroupBox, public TDBControl {
    Q_OBJECT
public:
    explicit TDEDBRadioGroup(QWidget* parent = nullptr);
    QStringList Items() const { return items_; }
    void SetItems(const QStringList& items);
    QStringList Values() const { return values_; }
    void SetValues(const QStringList& values);
    int Columns() const { return columns_; }
    void SetColumns(int c);
    int ItemIndex() const;
    void SetItemIndex(int i);
    // The stored text of the selected item, empty with none.
    QString Value() const;
    QList<QRadioButton*> Buttons() const { return buttons_; }
    bool Modified() const override { return modified_; }
    void SetModified(bool v) { modified_ = v; }

protected:
    void DataChange() override;
    void UpdateData() override;
    void ApplyReadOnly() override;
    void ResetChange() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void clicked(int index);
    QStringList items_, values_;
    int columns_ = 1;
    QList<QRadioButton*> buttons_;
    QButtonGroup* group_;
    QGridLayout* grid_;
    bool modified_ = false;
};

// A combo box whose edit part holds the field's text; Items are suggestions. With
// DropDownList the text can only be one of the items.
class QXUI_EXPORT TDBComboBox : public QComboBox, public TDBControl {
    Q_OBJECT
public:
    explicit TDBComboBox(QWidget* parent = nullptr);
    void SetItems(const QStringList& items);
    QStringList Items() const;
    void SetDropDownList(bool v);

protected:
    void DataChange() override;
    void UpdateData() override;
    void ApplyReadOnly() override;
    void keyPressEvent(QKeyEvent* e) override;
    void showPopup() override;

private:
    void edited();
};

// A list of item texts with parallel stored values: the field holds the value of the selected
// item. Value is the selected item's stored value (empty with no selection); writing it
// selects the item whose value equals it, or none.
class QXUI_EXPORT TDBValueComboBox : public QComboBox, public TDBControl {
    Q_OBJECT
public:
    explicit TDBValueComboBox(QWidget* parent = nullptr);
    QStringList Items() const;
    void SetItems(const QStringList& items);
    QStringList Values() const { return values_; }
    void SetValues(const QStringList& values);
    QString Value() const;
    void SetValue(const QString& v);

protected:
    // The field's text that selects an item, and how the selected value goes into the field.
    virtual QString fieldText(Field& f) const;
    virtual void setFieldText(Field& f, const QString& v);
    bool EnabledRule() const override;
    void DataChange() override;
    void UpdateData() override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void activated(int index);
    QStringList values_;
};

// The value combo over the field's edit text: the field's edit text selects the item whose
// value equals it and the field receives the selected value as its edit text. While no item
// matches, the control shows the field's display text.
class QXUI_EXPORT TDBIndirectComboBox : public TDBValueComboBox {
    Q_OBJECT
public:
    explicit TDBIndirectComboBox(QWidget* parent = nullptr);

protected:
    QString fieldText(Field& f) const override;
    void setFieldText(Field& f, const QString& v) override;
    void DataChange() override;
    bool EnabledRule() const override { return TDBControl::EnabledRule(); }
    void keyPressEvent(QKeyEvent* e) override;
};

// A date or a time picker over a date-time field. Format uses the picker letters ("dd/MM/yyyy",
// "H:mm", "hh:mm"); a date picker on a null field shows EmptyFormat. A time picker writes its
// time into the field's day, cut to whole minutes without "s" in Format and to whole hours
// without "m"; a date picker writes its day keeping the field's time. Delete clears the field.
class QXUI_EXPORT TDBDateTimePicker : public QDateTimeEdit, public TDBControl {
    Q_OBJECT
public:
    enum class TDateTimeKind { dtkDate, dtkTime };
    explicit TDBDateTimePicker(QWidget* parent = nullptr, TDateTimeKind kind = TDateTimeKind::dtkDate);

    TDateTimeKind Kind() const { return kind_; }
    void SetKind(TDateTimeKind k);
    QString Format() const { return format_; }
    void SetFormat(const QString& f);
    QString EmptyFormat() const { return emptyFormat_; }
    void SetEmptyFormat(const QString& f);
    // Whether it shows the empty format (a date picker on a null field).
    bool ShowsEmpty() const;
    bool Modified() const override { return modified_; }
    TDateTime Value() const;

protected:
    bool EnabledRule() const override;
    void DataChange() override;
    void UpdateData() override;
    void ApplyReadOnly() override;
    void ResetChange() override;
    void keyPressEvent(QKeyEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void stepBy(int steps) override;

private:
    void changed();
    void applyFormat();
    void showEmpty(bool empty);
    TDateTimeKind kind_;
    QString format_;
    QString emptyFormat_ = QStringLiteral("  /  /    ");
    bool modified_ = false;
    bool resetting_ = false;
    bool empty_ = false;
    bool advanced_ = false;  // the last digit typed moved on to the next part
};

// The picker letters of a format ("dd/MM/yyyy", "H:mm", "hh:mm tt") as Qt's display format.
QXUI_EXPORT QString PickerFormatToQt(const QString& format);

}  // namespace qx
