/*
 * Shows one RTF field in two stacked controls: a data-bound editor while the record is being
 * edited and a read-only viewer otherwise. A private field link reports changes of state and data;
 * StateChanged picks the visible control and DataChanged fills the viewer, while the editor loads
 * through its own binding. Formatting commands from the toolbar, the menu and the shortcuts run
 * through shared actions and end in MergeFormat, except alignment, which goes straight to the
 * editor. The checks and combo boxes are then read back from the format at the cursor. The base
 * frame must be bound before the private link, because DataChanged expects the editor to be up to
 * date already.
 */
#include "framework/frames/UDEDBRichEditFrame.h"

#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/DesignScale.h"
#include "platform/ui/Actions.h"
#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Rtf.h"
#include "platform/ui/ShortcutDispatcher.h"

#include <QActionGroup>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>

using namespace qx;

// StateChanged reads this each time it runs, so a new value reaches an open frame at its next
// change of state, not at once.
bool ShowFrameToolbar = false;

// Hands out a modifiable reference to the one shared object: the host writes to it and each frame
// reads it when a new text starts. Being on the heap and not deleted, it stays valid while other
// static objects are destroyed at exit.
TRichEditDefaultFont& DefaultFont()
{
    static TRichEditDefaultFont* font = new TRichEditDefaultFont();  // lives as long as the process
    return *font;
}

namespace {
// The base font of both the editor and the viewer, so text without a font of its own looks the
// same when the frame switches between them.
QFont editorFont()
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    return f;
}
}  // namespace

// The actions must exist before the toolbar and the menu are built, since both add the pointers
// that buildActions sets. The closing StateChanged runs once all is connected and settles which
// control is visible.
TDEDBRichEditFrame::TDEDBRichEditFrame(QWidget* parent)
    : TDEControlFrame(parent),
      ToolBar1(new QToolBar(this)),
      ComboBox1(new QComboBox(ToolBar1)),
      ComboBox2(new QComboBox(ToolBar1)),
      DBRichEdit1(new TDBRichEdit(this)),
      RichEdit1(new QTextEdit(this)),
      PopupMenu1(new QMenu(this)),
      ActionList1(new TActionList(this, QStringLiteral("ActionList1"))),
      FDataLink(std::make_unique<FieldLink>())
{
    setObjectName(QStringLiteral("DEDBRichEditFrame"));
    resize(DX(this, 454), DY(this, 142));
    Label1->setWordWrap(false);
    Label1->resize(Label1->width(), DY(this, 16));
    AlignLayout::SetAlign(Label1, TAlign::alTop);

    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->resize(ToolBar1->width(), 26);
    AlignLayout::SetAlign(ToolBar1, TAlign::alTop);
    ToolBar1->move(0, 16);

    DBRichEdit1->setObjectName(QStringLiteral("DBRichEdit1"));
    DBRichEdit1->setFont(editorFont());
    DBRichEdit1->document()->setDefaultFont(editorFont());
    DBRichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Turns off Qt's built-in context menu; the request signal connected below opens PopupMenu1
    // instead.
    DBRichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
    // Tab goes on to the next field, as in every other frame of the edit area.
    DBRichEdit1->setTabChangesFocus(true);
    AlignLayout::SetAlign(DBRichEdit1, TAlign::alClient);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setFont(editorFont());
    RichEdit1->document()->setDefaultFont(editorFont());
    RichEdit1->setReadOnly(true);
    RichEdit1->setTabChangesFocus(true);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Viewer and editor both take the client area. That works because StateChanged shows one and
    // hides the other.
    AlignLayout::SetAlign(RichEdit1, TAlign::alClient);

    SetControl(DBRichEdit1);
    buildActions();
    buildToolBar();
    buildMenu();

    ToolBar1->hide();
    DBRichEdit1->hide();

    // Gaining or losing the active state is handled like a change of editing, as both decide which
    // control shows. A plain data change does not touch visibility.
    FDataLink->OnEditingChange = [this](FieldLink&) { Guarded([this] { StateChanged(); }); };
    FDataLink->OnDataChange = [this](FieldLink&) { Guarded([this] { DataChanged(); }); };
    FDataLink->OnActiveChange = [this](FieldLink&) { Guarded([this] { StateChanged(); }); };
    DBRichEdit1->OnChange = [this] { DBRichEdit1Change(); };
    DBRichEdit1->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { DBRichEdit1KeyDown(key, shift); };
    connect(DBRichEdit1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(DBRichEdit1->mapToGlobal(p)); });
    // The combo boxes are on the toolbar, so there is no need to follow the format while it is
    // switched off. Checks and enabled states are still refreshed by the cursor signal below.
    connect(DBRichEdit1, &QTextEdit::currentCharFormatChanged, this, [this] {
        if (ShowFrameToolbar) RefreshFormatControls();
    });
    connect(DBRichEdit1, &QTextEdit::cursorPositionChanged, this, [this] { ActionList1->UpdateActions(); });
    StateChanged();
}

// The link is a member and is destroyed after this body, and the child widgets later still.
// Dropping the handlers keeps the link from calling into a half-destroyed frame, and the flag
// stops StateChanged and DataChanged if they are reached by another route.
TDEDBRichEditFrame::~TDEDBRichEditFrame()
{
    destroying_ = true;
    FDataLink->OnEditingChange = nullptr;
    FDataLink->OnDataChange = nullptr;
    FDataLink->OnActiveChange = nullptr;
}

void TDEDBRichEditFrame::buildActions()
{
    // An empty key sequence leaves the action without a shortcut, as for the three alignment
    // actions.
    auto make = [this](const char* name, const QString& caption, const QKeySequence& key) {
        auto* a = new TAction(this, QString::fromLatin1(name), ActionList1);
        a->setCaption(caption);
        if (!key.isEmpty()) a->setShortCut(key);
        return a;
    };
    ACopiar = make("ACopiar", QStringLiteral("&Copiar"), QKeySequence(Qt::CTRL | Qt::Key_C));
    ACortar = make("ACortar", QStringLiteral("Co&rtar"), QKeySequence(Qt::CTRL | Qt::Key_X));
    ABorrar = make("ABorrar", QStringLiteral("&Borrar"), QKeySequence(Qt::CTRL | Qt::Key_Delete));
    APegar = make("APegar", QStringLiteral("&Pegar"), QKeySequence(Qt::CTRL | Qt::Key_V));
    ASeleccionarTodo = make("ASeleccionarTodo", QStringLiteral("&Seleccionar Todo"), QKeySequence(Qt::CTRL | Qt::Key_A));
    ADeshacer = make("ADeshacer", QStringLiteral("&Deshacer"), QKeySequence(Qt::ALT | Qt::Key_Backspace));
    ANegrita = make("ANegrita", QStringLiteral("&Negrita"), QKeySequence(Qt::CTRL | Qt::Key_N));
    AItalica = make("AItalica", QStringLiteral("&Itálica"), QKeySequence(Qt::CTRL | Qt::Key_I));
    ASubrayado = make("ASubrayado", QStringLiteral("&Subrayado"), QKeySequence(Qt::CTRL | Qt::Key_S));
    AFuente = make("AFuente", QStringLiteral("&Letra"), QKeySequence(Qt::CTRL | Qt::Key_L));
    AIzquierda = make("AIzquierda", QStringLiteral("&Izquierda"), {});
    ACentrado = make("ACentrado", QStringLiteral("&Centrado"), {});
    ADerecha = make("ADerecha", QStringLiteral("&Derecha"), {});
    AIzquierda->setHint(QStringLiteral("Alinear a la izquierda"));
    ACentrado->setHint(QStringLiteral("Alinear centrado"));
    ADerecha->setHint(QStringLiteral("Alinear a la derecha"));
    // Short texts on the toolbar buttons; menus show the captions.
    ANegrita->setIconText(QStringLiteral("N"));
    AItalica->setIconText(QStringLiteral("I"));
    ASubrayado->setIconText(QStringLiteral("S"));
    AIzquierda->setIconText(QStringLiteral("Izq."));
    ACentrado->setIconText(QStringLiteral("Centro"));
    ADerecha->setIconText(QStringLiteral("Der."));
    // The tags code the alignment: 0 left, 1 right, 2 centred. OnExecute turns a tag into an
    // alignment and OnUpdate does the reverse, so both must change together with these values.
    AIzquierda->Tag = 0;
    ACentrado->Tag = 2;
    ADerecha->Tag = 1;

    // StateChanged shows the editor just while the field is edited, so its visibility stands for
    // the editing state. isVisibleTo leaves out whether the frame itself is on screen. The
    // handlers capture this lambda by copy because they outlive buildActions.
    auto editing = [this] { return DBRichEdit1->isVisibleTo(this) && !DBRichEdit1->isReadOnly(); };
    ACopiar->OnExecute = [this](TAction*) { DBRichEdit1->copy(); };
    // Copying changes nothing, so a selection is enough; cutting, deleting and pasting also need
    // the editor to be writable.
    ACopiar->OnUpdate = [this](TAction* a) { a->setEnabled(DBRichEdit1->textCursor().hasSelection()); };
    ACortar->OnExecute = [this](TAction*) { DBRichEdit1->cut(); };
    ACortar->OnUpdate = [this, editing](TAction* a) { a->setEnabled(editing() && DBRichEdit1->textCursor().hasSelection()); };
    // textCursor() returns a copy, but the copy edits the same document, so the selected text is
    // really removed.
    ABorrar->OnExecute = [this](TAction*) { DBRichEdit1->textCursor().removeSelectedText(); };
    // The handler can be shared because it enables the action it is given, not a fixed one.
    ABorrar->OnUpdate = ACortar->OnUpdate;
    APegar->OnExecute = [this](TAction*) { DBRichEdit1->paste(); };
    APegar->OnUpdate = [this, editing](TAction* a) { a->setEnabled(editing() && DBRichEdit1->canPaste()); };
    ASeleccionarTodo->OnExecute = [this](TAction*) { DBRichEdit1->selectAll(); };
    ADeshacer->OnExecute = [this](TAction*) { DBRichEdit1->undo(); };
    ADeshacer->OnUpdate = [this, editing](TAction* a) {
        a->setEnabled(editing() && DBRichEdit1->document()->isUndoAvailable());
    };

    for (TAction* a : {ANegrita, AItalica, ASubrayado}) {
        a->setCheckable(true);
        // The wanted style is the opposite of the check, which OnUpdate takes from the format at
        // the cursor.
        a->OnExecute = [this](TAction* s) { SetStyle(s, !s->isChecked()); };
        a->OnUpdate = [this](TAction* s) {
            const QTextCharFormat f = DBRichEdit1->currentCharFormat();
            // Weights above bold count as bold too: a weight of 800 shows checked, while 600 does
            // not.
            if (s == ANegrita)
                s->setChecked(f.fontWeight() >= QFont::Bold);
            else if (s == AItalica)
                s->setChecked(f.fontItalic());
            else
                s->setChecked(f.fontUnderline());
        };
    }
    // The dialog starts from the font at the cursor. Cancelling leaves the text as it was, but the
    // focus returns to the editor either way.
    AFuente->OnExecute = [this](TAction*) {
        QFont font = DBRichEdit1->currentCharFormat().font();
        // Both ways of choosing write the result into font and return whether it was accepted; the
        // inner lambda is called on the spot.
        const bool chosen = OnChooseFont ? OnChooseFont(font) : [&] {
            bool ok = false;
            font = QFontDialog::getFont(&ok, font, this);
            return ok;
        }();
        if (chosen) ApplyFont(font);
        DBRichEdit1->setFocus();
    };

    // Exclusive, so checking one alignment unchecks the other two.
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    for (TAction* a : {AIzquierda, ACentrado, ADerecha}) {
        a->setCheckable(true);
        group->addAction(a);
        a->OnExecute = [this](TAction* s) {
            const Qt::Alignment al = s->Tag == 2 ? Qt::AlignHCenter : s->Tag == 1 ? Qt::AlignRight : Qt::AlignLeft;
            // AlignAbsolute makes left and right mean the physical sides, even in a right-to-left
            // paragraph where Qt would otherwise mirror them.
            DBRichEdit1->setAlignment(al | Qt::AlignAbsolute);
            s->setChecked(true);
            DBRichEdit1->setFocus();
        };
        a->OnUpdate = [this](TAction* s) {
            const Qt::Alignment al = DBRichEdit1->alignment();
            // Whatever is neither centred nor right-aligned gives 0, so a justified paragraph
            // shows as left.
            const int tag = al & Qt::AlignHCenter ? 2 : al & Qt::AlignRight ? 1 : 0;
            s->setChecked(tag == s->Tag);
        };
    }
}

void TDEDBRichEditFrame::buildToolBar()
{
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setToolTip(QStringLiteral("Tipo de letra del texto seleccionado"));
    ComboBox1->setEditable(false);
    ComboBox1->setFixedWidth(145);
    ComboBox1->addItems(QFontDatabase::families());
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setToolTip(QStringLiteral("Tamaño de la letra"));
    ComboBox2->setEditable(true);
    // A size typed by hand, such as 15, is applied without being added to the list.
    ComboBox2->setInsertPolicy(QComboBox::NoInsert);
    ComboBox2->setFixedWidth(55);
    ComboBox2->addItems({QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("11"),
                         QStringLiteral("12"), QStringLiteral("13"), QStringLiteral("14"), QStringLiteral("16"),
                         QStringLiteral("18"), QStringLiteral("20"), QStringLiteral("22"), QStringLiteral("24"),
                         QStringLiteral("28"), QStringLiteral("32")});
    // activated fires for the user's choice and not for setCurrentIndex, so RefreshFormatControls
    // can update the boxes without formatting the text again.
    connect(ComboBox1, qOverload<int>(&QComboBox::activated), this, [this] { Guarded([this] { ComboBox1Change(); }); });
    connect(ComboBox2, qOverload<int>(&QComboBox::activated), this, [this] { Guarded([this] { ComboBox2Change(); }); });
    connect(ComboBox2->lineEdit(), &QLineEdit::returnPressed, this, [this] { Guarded([this] { ComboBox2Change(); }); });
    ToolBar1->addWidget(ComboBox1);
    ToolBar1->addWidget(ComboBox2);
    ToolBar1->addSeparator();
    ToolBar1->addAction(ACopiar);
    ToolBar1->addAction(ACortar);
    ToolBar1->addAction(APegar);
    ToolBar1->addSeparator();
    ToolBar1->addAction(ANegrita);
    ToolBar1->addAction(AItalica);
    ToolBar1->addAction(ASubrayado);
    ToolBar1->addSeparator();
    ToolBar1->addAction(AIzquierda);
    ToolBar1->addAction(ACentrado);
    ToolBar1->addAction(ADerecha);
}

void TDEDBRichEditFrame::buildMenu()
{
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QMenu* edicion = PopupMenu1->addMenu(QStringLiteral("&Edición"));
    for (TAction* a : {ACopiar, ACortar, APegar, ABorrar, ASeleccionarTodo, ADeshacer}) edicion->addAction(a);
    QMenu* caracter = PopupMenu1->addMenu(QStringLiteral("&Carácter"));
    for (TAction* a : {ANegrita, AItalica, ASubrayado, AFuente}) caracter->addAction(a);
    QMenu* parrafo = PopupMenu1->addMenu(QStringLiteral("&Párrafo"));
    for (TAction* a : {AIzquierda, ACentrado, ADerecha}) parrafo->addAction(a);
    // Some states change without the cursor moving, such as whether the clipboard holds something
    // to paste, so they are worked out again just before the menu opens.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { ActionList1->UpdateActions(); });
}

// The base call goes first so that the editor is bound ahead of FDataLink; DataChanged relies on
// the editor having loaded the field before it runs.
void TDEDBRichEditFrame::SetDataSource(DataSource* Source)
{
    TDEControlFrame::SetDataSource(Source);
    FDataLink->SetDataSource(Source);
    StateChanged();
}

void TDEDBRichEditFrame::SetDataField(int Index, const QString& Name)
{
    TDEControlFrame::SetDataField(Index, Name);
    // The link follows field 0, the one holding the text; other indexes are left to the base
    // frame.
    if (Index != 0) return;
    FDataLink->SetFieldName(Name);
    StateChanged();
}

// Editor and viewer are never both shown. The viewer is not refreshed during an edit, so it is
// filled again here on the way out. The default font is applied before the format controls are
// refreshed, so that they show it.
void TDEDBRichEditFrame::StateChanged()
{
    if (destroying_) return;
    const bool editing = FDataLink->Editing();
    ToolBar1->setVisible(ShowFrameToolbar && editing);
    DBRichEdit1->setVisible(editing);
    RichEdit1->setVisible(!editing);
    if (!editing) DataChanged();
    applyDefaultFont();
    RefreshFormatControls();
}

void TDEDBRichEditFrame::applyDefaultFont()
{
    Field* f = FDataLink->GetField();
    // Both the field and the editor must be empty: a stored text keeps its own fonts, and so does
    // one already typed. Outside an edit nothing is touched.
    if (!DefaultFont().UseIt || !FDataLink->Editing() || !f || !f->IsNull() || !DBRichEdit1->document()->isEmpty())
        return;
    QTextCharFormat fmt;
    fmt.setFont(DefaultFont().Font);
    fmt.setForeground(ToQColor(DefaultFont().Color));
    // The document font covers the still empty text, and the character format below, which also
    // carries the colour, covers what is typed next.
    DBRichEdit1->document()->setDefaultFont(DefaultFont().Font);
    DBRichEdit1->setCurrentCharFormat(fmt);
}

void TDEDBRichEditFrame::DataChanged()
{
    if (destroying_) return;
    if (FDataLink->Editing()) {
        // The editor has just shown the field again (it is bound before this link).
        applyDefaultFont();
        return;
    }
    Field* f = FDataLink->GetField();
    // The viewer is read-only: once cleared it stays empty until a value is shown.
    if (!f || f->IsNull()) {
        if (!FShownEmpty) RichEdit1->clear();
        FShownEmpty = true;
        return;
    }
    FShownEmpty = false;
    // A blob field is read as RTF. Other field types are shown literally, so any RTF codes in them
    // would appear as text.
    if (IsBlobType(f->DataType())) {
        const auto stream = CreateBlobStream(*f, QIODevice::ReadOnly);
        RtfToDocument(stream->readAll(), *RichEdit1->document());
    } else {
        RichEdit1->setPlainText(f->AsString());
    }
}

// Writes the text to the field around the empty boundary and leaves longer texts to the normal
// update, so the whole text is not stored again at each keystroke. Changes that arrive while the
// dataset is neither inserting nor editing, such as loading a record, are ignored.
void TDEDBRichEditFrame::DBRichEdit1Change()
{
    DataSet* ds = FDataLink->GetDataSet();
    if (!ds || (ds->State() != DataSetState::Insert && ds->State() != DataSetState::Edit)) return;
    // The first character makes the field non-null at once and the last one taken away makes it
    // null, so the window's checks see the field as the user sees the text.
    const int characters = DBRichEdit1->document()->characterCount() - 1;
    if (characters < 2) Guarded([this] { DBRichEdit1->DataLink().UpdateRecord(); });
}

void TDEDBRichEditFrame::DBRichEdit1KeyDown(int& Key, Qt::KeyboardModifiers Shift)
{
    // Without the keypad flag, Ctrl with the keypad's Enter matches the same tests as Ctrl with
    // the main one.
    const Qt::KeyboardModifiers mods = Shift & ~Qt::KeypadModifier;
    const bool escape = Key == Qt::Key_Escape && mods == Qt::NoModifier;
    // Another key between two presses of Esc starts the count again.
    if (!escape) FLastEscape = false;
    if (Key == Qt::Key_F5 && mods == Qt::ControlModifier) {
        PopupMenu1->popup(DBRichEdit1->mapToGlobal(DBRichEdit1->cursorRect().bottomLeft()));
        // Setting the key to 0 marks it as used, so the editor does not act on it as well.
        Key = 0;
        return;
    }
    if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && mods == Qt::ControlModifier) {
        // Ctrl is dropped so that the frame takes this as a plain Enter.
        ControlERKeyDown(Key, Qt::NoModifier);
        return;
    }
    if (escape) {
        // The first Esc just sets the flag and leaves Key as it is for the editor. The second goes
        // to the frame and clears the flag, so a third counts as a first again.
        if (FLastEscape) {
            FLastEscape = false;
            ControlERKeyDown(Key, Shift);
        } else {
            FLastEscape = true;
        }
        return;
    }
    if (mods & (Qt::ControlModifier | Qt::AltModifier)) {
        const QKeySequence seq(QKeyCombination(mods, static_cast<Qt::Key>(Key)));
        // Keys the dispatcher counts as editing keys stay with the editor. Others are offered to
        // the actions, for example Ctrl+N for bold, and the key is used up just when an action
        // took it.
        if (!ShortcutDispatcher::IsEditingKey(seq) && ActionList1->ExecuteShortCut(seq, true, false)) Key = 0;
    }
}

// Applies the properties set in Format to the selection or, without one, to the text typed next;
// properties that Format leaves out stay as they are.
void TDEDBRichEditFrame::MergeFormat(const QTextCharFormat& Format)
{
    if (DBRichEdit1->document()->isEmpty()) {
        QFont f = DBRichEdit1->document()->defaultFont();
        // An empty document has no characters to carry the format, so its default font changes
        // too. resolve keeps what Format sets and takes the rest from the old default: Tahoma 8
        // with a size of 12 becomes Tahoma 12.
        f = Format.font().resolve(f);
        DBRichEdit1->document()->setDefaultFont(f);
    }
    DBRichEdit1->mergeCurrentCharFormat(Format);
    ActionList1->UpdateActions();
}

void TDEDBRichEditFrame::ComboBox1Change()
{
    // The index is -1 when the current family is not in the list; then no format is applied.
    // Otherwise the family alone is set, so size and style survive.
    if (ComboBox1->currentIndex() >= 0) {
        QTextCharFormat fmt;
        fmt.setFontFamilies({ComboBox1->currentText()});
        MergeFormat(fmt);
    }
    DBRichEdit1->setFocus();
}

void TDEDBRichEditFrame::ComboBox2Change()
{
    bool ok = false;
    const double size = ComboBox2->currentText().trimmed().toDouble(&ok);
    if (ok && size > 0) {
        QTextCharFormat fmt;
        fmt.setFontPointSize(size);
        MergeFormat(fmt);
    }
    DBRichEdit1->setFocus();
}

// Switching off writes the normal value explicitly, because a merge would leave a missing property
// as it was. An action other than these three changes nothing.
void TDEDBRichEditFrame::SetStyle(TAction* Action, bool On)
{
    QTextCharFormat fmt;
    if (Action == ANegrita)
        fmt.setFontWeight(On ? QFont::Bold : QFont::Normal);
    else if (Action == AItalica)
        fmt.setFontItalic(On);
    else if (Action == ASubrayado)
        fmt.setFontUnderline(On);
    else
        return;
    Action->setChecked(On);
    MergeFormat(fmt);
    DBRichEdit1->setFocus();
}

// Unlike the combo boxes, this replaces all the font properties at once; the text colour is not
// part of a font and stays.
void TDEDBRichEditFrame::ApplyFont(const QFont& Font)
{
    QTextCharFormat fmt;
    fmt.setFont(Font);
    MergeFormat(fmt);
}

void TDEDBRichEditFrame::RefreshFormatControls()
{
    const QTextCharFormat f = DBRichEdit1->currentCharFormat();
    const QFont font = f.font();
    int i = ComboBox1->findText(font.family());
    if (i < 0) i = ComboBox1->findText(QFontInfo(font).family());  // the family the system put in its place
    // If neither name is listed, the index is -1 and the box shows no family.
    ComboBox1->setCurrentIndex(i);
    // A format without a size of its own gives 0, so the font's size is used. A font sized in
    // pixels gives -1 there, and the box is left empty.
    const double size = f.fontPointSize() > 0 ? f.fontPointSize() : font.pointSizeF();
    ComboBox2->setEditText(size > 0 ? QString::number(size) : QString());
    ActionList1->UpdateActions();
}
