// Edit frames on an entity over an embedded database: values typed into the frames reach the
// table on post, required fields block the post, the lookup frame resolves and completes, the
// rich-text frame stores RTF, the data source's switch enables the controls, and the keys go
// where the frames send them. Every frame kind is also rendered to a PNG under QX_TEST_TMP.
#include "framework/frames/FrameKinds.h"
#include "framework/frames/UDBComboSelectFrame.h"
#include "framework/frames/UDBDateTimePickerFrame.h"
#include "framework/frames/UDECheckBoxFrame.h"
#include "framework/frames/UDEComboBoxFrame.h"
#include "framework/frames/UDEDBEditFrame.h"
#include "framework/frames/UDEDBLookupEdit.h"
#include "framework/frames/UDEDBMemoFrame.h"
#include "framework/frames/UDEDBRichEditFrame.h"
#include "framework/frames/UDERadioGroupFrame.h"

#include "framework/core/UDataEntity.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/TestApp.h"

#include "platform/db/SqlStatement.h"
#include "platform/ui/AlignLayout.h"
#include "platform/db/tests/support/TempDatabase.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/Rtf.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTextDocument>
#include <QToolBar>
#include <gtest/gtest.h>

using namespace qx;

// GoogleTest finds this overload through argument-dependent lookup, so it has to live in QString's
// own global namespace; inside the anonymous namespace below it would not be found. Failed
// comparisons then print readable text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Asks the Firebird system catalogue. Unquoted table names are stored there in upper case, so the
// argument must be upper case too, as in OBRA and FICHA.
bool tableExists(Database* db, const QString& table)
{
    SqlStatement st(db);
    st.SetSQL({QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :N")});
    st.ParamByName(QStringLiteral("N")).SetAsString(table);
    // A statement needs a running transaction, and starting one twice is avoided by asking first.
    // Only the cursor is closed below; the transaction is not ended here.
    if (!st.GetTransaction()->InTransaction()) st.GetTransaction()->StartTransaction();
    st.ExecQuery();
    const bool found = !st.Eof();
    st.Close();
    return found;
}

}  // namespace

// The insurer list that the lookup tests search. It is read through its query only, in key order:
// 1 Galeno, 2 Osde, 3 Swiss Medical.
class TEntidadObra : public TDataEntity {
    QX_ENTITY_CLASS(TEntidadObra, TDataEntity)
public:
    // The name under which the broker is asked for this entity; it differs from the table name
    // OBRA.
    static QString Clase() { return QStringLiteral("ObraSocial"); }
    static bool Abstracta() { return false; }
    bool TableExists() override { return tableExists(GetDatabase(), QStringLiteral("OBRA")); }

protected:
    void initialize() override
    {
        TDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT CODIGO, NOMBRE FROM OBRA ORDER BY CODIGO")};
        // These three texts are not valid SQL: the tests never write through this entity, and an
        // attempt to do so would fail in the database.
        ABMObject->InsertSQL() = {QStringLiteral("NOINSERT")};
        ABMObject->ModifySQL() = {QStringLiteral("NOUPDATE")};
        ABMObject->DeleteSQL() = {QStringLiteral("NODELETE")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadObra)

class TEntidadFicha : public TDataEntity {
    // The main record of the tests, with one column for each kind of frame: text, timestamp, flag,
    // lookup key, choice, memo and rich text.
    QX_ENTITY_CLASS(TEntidadFicha, TDataEntity)
public:
    static QString Clase() { return QStringLiteral("Ficha"); }
    static bool Abstracta() { return false; }
    bool TableExists() override { return tableExists(GetDatabase(), QStringLiteral("FICHA")); }

protected:
    void initialize() override
    {
        TDataEntity::initialize();
        // The left join keeps a row whose OBRA is null or unknown; an inner join would make the
        // record vanish once a test clears the key. OBRANOMBRE is the joined description.
        Query->SQL() = {QStringLiteral("SELECT F.CODIGO, F.NOMBRE, F.ALTA, F.ACTIVO, F.OBRA, O.NOMBRE AS OBRANOMBRE,"),
                        QStringLiteral("  F.SEXO, F.CIUDAD, F.OBS, F.NOTA, F.CUIT"),
                        QStringLiteral("FROM FICHA F LEFT JOIN OBRA O ON O.CODIGO = F.OBRA"),
                        QStringLiteral("ORDER BY F.CODIGO")};
        // Each parameter carries the name of the query field that feeds it. OBRANOMBRE has none,
        // since it belongs to the joined table and is never stored in FICHA.
        ABMObject->InsertSQL() = {
            QStringLiteral("INSERT INTO FICHA (CODIGO, NOMBRE, ALTA, ACTIVO, OBRA, SEXO, CIUDAD, OBS, NOTA, CUIT)"),
            QStringLiteral("VALUES (:CODIGO, :NOMBRE, :ALTA, :ACTIVO, :OBRA, :SEXO, :CIUDAD, :OBS, :NOTA, :CUIT)")};
        // The row is found by the key's value from before the edit, and CODIGO itself is not in
        // the SET list, so a changed key would not be written.
        ABMObject->ModifySQL() = {
            QStringLiteral("UPDATE FICHA SET NOMBRE = :NOMBRE, ALTA = :ALTA, ACTIVO = :ACTIVO, OBRA = :OBRA,"),
            QStringLiteral("  SEXO = :SEXO, CIUDAD = :CIUDAD, OBS = :OBS, NOTA = :NOTA, CUIT = :CUIT"),
            QStringLiteral("WHERE CODIGO = :OLD_CODIGO")};
        ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM FICHA WHERE CODIGO = :OLD_CODIGO")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadFicha)

// The same rows with the insurer declared as a lookup: the entity itself checks typed keys.
class TEntidadFichaObra : public TEntidadFicha {
    QX_ENTITY_CLASS(TEntidadFichaObra, TEntidadFicha)
public:
    static QString Clase() { return QStringLiteral("FichaObra"); }
    // One lookup is declared, so index 0 is the only valid one and LookupData can ignore its index
    // argument.
    static int LookupCount() { return 1; }
    void LookupData(int, Field*& KeyField, Field*& ShownField, QString& LookupClass, QString& KeyName,
                    QString& ShownName) override
    {
        // The first two outputs are fields of this entity's own query, the other three name the
        // lookup class and its key and description columns. Typing 2 thus leads from OBRA through
        // CODIGO to Osde in OBRANOMBRE.
        KeyField = &Query->FieldByName(QStringLiteral("OBRA"));
        ShownField = &Query->FieldByName(QStringLiteral("OBRANOMBRE"));
        LookupClass = QStringLiteral("ObraSocial");
        KeyName = QStringLiteral("CODIGO");
        ShownName = QStringLiteral("NOMBRE");
    }

protected:
    // Lookups are declared before the first open: the fields exist from the start.
    void initialize() override
    {
        // The inherited call comes first because it sets the SQL whose columns the fields below
        // describe.
        TEntidadFicha::initialize();
        // Fields created by hand must agree with the query in name and type. The two NOT NULL
        // columns are marked required here explicitly.
        Query->CreateField(QStringLiteral("CODIGO"), FieldType::Integer).SetRequired(true);
        Query->CreateField(QStringLiteral("NOMBRE"), FieldType::String, 40).SetRequired(true);
        Query->CreateField(QStringLiteral("ALTA"), FieldType::DateTime);
        Query->CreateField(QStringLiteral("ACTIVO"), FieldType::String, 5);
        Query->CreateField(QStringLiteral("OBRA"), FieldType::Integer);
        // As long as NOMBRE in OBRA, from which the join takes it, so no description is cut.
        Query->CreateField(QStringLiteral("OBRANOMBRE"), FieldType::String, 40);
        Query->CreateField(QStringLiteral("SEXO"), FieldType::FixedChar, 1);
        Query->CreateField(QStringLiteral("CIUDAD"), FieldType::String, 30);
        Query->CreateField(QStringLiteral("OBS"), FieldType::Blob);
        Query->CreateField(QStringLiteral("NOTA"), FieldType::Memo);
        Query->CreateField(QStringLiteral("CUIT"), FieldType::String, 11);
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadFichaObra)

class Frames : public ::testing::Test {
protected:
    // Declared first and therefore destroyed last: the broker and its entities work on this
    // database until they are gone.
    test::TempDatabase tmp{QStringLiteral("frames")};
    TEntityBroker broker;
    // Texts of the dialogs that would have opened. Tests either demand that it is empty or compare
    // the exact message.
    QStringList shown;
    // Parent and owner of the frames. The tests keep plain pointers to them, which are valid only
    // while the window lives.
    std::unique_ptr<QWidget> window;
    // Both entities are handed out by the broker and are never deleted by the fixture.
    TDataEntity* ficha = nullptr;
    TDataEntity* obra = nullptr;

    // Builds everything in dependency order: application, dialog hook, tables and rows, broker
    // with its classes, opened entities, and the window last.
    void SetUp() override
    {
        // No QWidget may be created before the application object exists.
        test::app();
        // Without the hook a message would open a modal dialog and block the test run. Every
        // question is answered with yes.
        SetDialogHook([this](const QString& msg, TMsgDlgType, TMsgDlgButtons) {
            shown.append(msg);
            return int(mrYes);
        });
        tmp.exec("CREATE TABLE OBRA (CODIGO INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40) NOT NULL)");
        tmp.exec("CREATE TABLE FICHA (CODIGO INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40) NOT NULL,"
                 " ALTA TIMESTAMP, ACTIVO VARCHAR(5), OBRA INTEGER, SEXO CHAR(1), CIUDAD VARCHAR(30),"
                 " OBS BLOB SUB_TYPE 0, NOTA BLOB SUB_TYPE 1, CUIT VARCHAR(11))");
        tmp.exec("INSERT INTO OBRA VALUES (1, 'Galeno')");
        tmp.exec("INSERT INTO OBRA VALUES (2, 'Osde')");
        tmp.exec("INSERT INTO OBRA VALUES (3, 'Swiss Medical')");
        // The only record, on whose values the tests rely. ACTIVO is the text False, and NOTA, OBS
        // and CUIT are left out and so start as null.
        tmp.exec("INSERT INTO FICHA (CODIGO, NOMBRE, ALTA, ACTIVO, OBRA, SEXO, CIUDAD)"
                 " VALUES (1, 'Ana', '2026-05-04 08:15:00', 'False', 1, 'F', 'Rosario')");
        broker.SetDataBase(&tmp.db());
        // A class must be registered before getEntity can find it by name.
        broker.addClass(TEntidadObra::StaticClass());
        broker.addClass(TEntidadFicha::StaticClass());
        broker.addClass(TEntidadFichaObra::StaticClass());
        ficha = broker.getEntity(QStringLiteral("Ficha"), TEntityType::etMain);
        obra = broker.getEntity(QStringLiteral("ObraSocial"), TEntityType::etLookup);
        // Stops the set-up here, since the lines below dereference both pointers.
        ASSERT_TRUE(ficha && obra);
        ficha->Open();
        obra->Open();
        // The captions and the message for a missing value use these labels, so they must be set
        // before a frame is bound to the entity.
        ficha->Query->FieldByName(QStringLiteral("NOMBRE")).SetDisplayLabel(QStringLiteral("Nombre"));
        ficha->Query->FieldByName(QStringLiteral("ALTA")).SetDisplayLabel(QStringLiteral("Alta"));
        window = std::make_unique<QWidget>();
        window->resize(480, 600);
    }

    void TearDown() override
    {
        // The frames go while the entities they are bound to still exist. The hook is removed
        // next, because it captures this fixture and would outlive it.
        window.reset();
        SetDialogHook(nullptr);
    }

    // Looks only in the fixture's main entity; the test that opens a second entity fetches its
    // fields from there itself.
    Field& F(const char* name) { return ficha->Query->FieldByName(QString::fromLatin1(name)); }

    template <class T>
    T* frame(const char* field)
    {
        // The window owns the new frame. The field name is set before the entity because SetEntity
        // reads field 0 for the caption, underline and minimum width.
        auto* f = new T(window.get());
        stack(f);
        f->SetDataField(0, QString::fromLatin1(field));
        f->SetEntity(ficha);
        // Needed for the visibility checks: isVisible is false for any child of a hidden window.
        window->show();
        return f;
    }

    // Stacked as the base form stacks its frames: top-aligned, in order.
    int nextTop = 0;
    void stack(QWidget* f)
    {
        // Tops grow by 1000 with each frame (1000, 2000, 3000), far more than a frame's height, so
        // the position reflects the order of creation when the top alignment is applied.
        f->move(0, nextTop += 1000);
        f->show();
        AlignLayout::SetAlign(f, TAlign::alTop);
    }

    // Reads the table with a statement of its own, past the entity and its buffers, so a test sees
    // what was really stored. A missing row and a null column both give a null variant.
    QVariant row(const QString& column, int codigo)
    {
        SqlStatement st(&tmp.db(), &tmp.tr());
        // A column name cannot be a bound parameter, so it is put into the text; callers pass
        // fixed names.
        st.SetSQLText(QStringLiteral("SELECT %1 FROM FICHA WHERE CODIGO = %2").arg(column).arg(codigo));
        if (!tmp.tr().InTransaction()) tmp.tr().StartTransaction();
        st.ExecQuery();
        const Variant v = st.Eof() ? Variant() : st.Field(0).AsVariant();
        st.Close();
        // A timestamp is returned as its day number. Callers turn it back with ToQDateTime, and a
        // null never gets here, so isNull still works on the result.
        if (v.type() == VarType::DateTime) return v.toDouble();
        return v.toQVariant();
    }

    static void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(w, k, m); }
    // Typed characters, accents included (QTest's key clicks take ASCII only).
    static void type(QWidget* w, const QString& text)
    {
        for (const QChar c : text) {
            // An ASCII letter gets its key code by its distance from A: n becomes N, 13 places on,
            // hence Key_N. A space or an accented letter such as í goes as Key_unknown and is
            // carried by the event's text alone.
            QKeyEvent press(QEvent::KeyPress, c.isLetter() && c.unicode() < 128 ? Qt::Key_A + (c.toUpper().unicode() - 'A')
                                                                                  : Qt::Key_unknown,
                            Qt::NoModifier, QString(c));
            // Sent directly to the widget and handled before the call returns, so the test needs
            // neither an event loop nor the real keyboard focus.
            QApplication::sendEvent(w, &press);
            QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &release);
        }
    }
};

// Covers the whole round trip: bound values appear, three frames are changed, one accept stores
// them all. The setup row supplies the starting values.
TEST_F(Frames, StringDateAndCheckBoxEditedThroughFramesArePosted)
{
    auto* nombre = frame<TDEDBEditFrame>("NOMBRE");
    auto* alta = frame<TDEDateTimeFrame>("ALTA");
    auto* activo = frame<TDECheckBoxFrame>("ACTIVO");
    EXPECT_EQ(nombre->Label1->text(), "Nombre");
    EXPECT_TRUE(nombre->Label1->font().underline());  // NOT NULL: required
    EXPECT_FALSE(nombre->Label1->font().bold());
    EXPECT_FALSE(alta->Label1->font().underline());
    EXPECT_EQ(nombre->DBEdit1->text(), "Ana");
    EXPECT_EQ(activo->DBCheckBox1->checkState(), Qt::Unchecked);
    EXPECT_EQ(alta->DBDTPFecha->date(), QDate(2026, 5, 4));
    EXPECT_EQ(alta->DBDTPHora->time(), QTime(8, 15));

    // The dataset takes changes only in edit state, so this comes before all typing.
    ASSERT_TRUE(ficha->AModificar->Execute());
    ficha->Source->SetControlsEnabled(true);
    nombre->DBEdit1->setFocus();
    nombre->DBEdit1->selectAll();
    // Replaces the selected Ana. The text holds a space and an accent, which also checks the
    // character set on the way to the table.
    type(nombre->DBEdit1, QStringLiteral("Ana María"));
    EXPECT_TRUE(nombre->DBEdit1->Modified());
    alta->DBDTPFecha->setDate(QDate(2026, 7, 9));    // the calendar's pick
    alta->DBDTPHora->setTime(QTime(17, 45, 33));    // "H:mm": seconds are dropped
    activo->DBCheckBox1->click();
    EXPECT_TRUE(activo->DBCheckBox1->Modified());
    // Accepting has to collect what is still pending in the controls, since no test line writes it
    // to the fields before.
    ASSERT_TRUE(ficha->AAceptar->Execute());
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
    EXPECT_EQ(ficha->Query->State(), DataSetState::Browse);

    EXPECT_EQ(row("NOMBRE", 1).toString(), "Ana María");
    EXPECT_EQ(row("ACTIVO", 1).toString(), "True");
    // The date and the time come from two pickers on the same field; 17:45:33 is stored as 17:45.
    EXPECT_EQ(ToQDateTime(row("ALTA", 1).toDouble()), QDateTime(QDate(2026, 7, 9), QTime(17, 45)));
    EXPECT_EQ(nombre->DBEdit1->text(), "Ana María");
    // After the post the controls show stored data again, so they no longer count as modified.
    EXPECT_FALSE(activo->DBCheckBox1->Modified());
}

TEST_F(Frames, RequiredEmptyFieldBlocksThePostWithItsMessage)
{
    auto* nombre = frame<TDEDBEditFrame>("NOMBRE");
    ASSERT_TRUE(ficha->AModificar->Execute());
    nombre->DBEdit1->selectAll();
    key(nombre->DBEdit1, Qt::Key_Backspace);
    EXPECT_EQ(nombre->DBEdit1->text(), "");
    // Abort is the silent exception: the user has already been told through the dialog, which the
    // hook recorded, and the post is only broken off.
    EXPECT_THROW(ficha->Query->Post(), Abort);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], "Debe especificar un contenido para Nombre");
    // The refused record stays in edit state so that the user can complete it; the table still
    // holds the old name.
    EXPECT_EQ(ficha->Query->State(), DataSetState::Edit);
    EXPECT_EQ(row("NOMBRE", 1).toString(), "Ana");
    // Cancel brings the stored value back into the edit, although it was emptied on screen.
    ficha->Query->Cancel();
    EXPECT_EQ(nombre->DBEdit1->text(), "Ana");
}

// The first Esc belongs to a changed edit and only undoes the typing. Once nothing is changed, the
// next one reaches the frame's handler.
TEST_F(Frames, EscRevertsAChangedEditThenReachesTheWindow)
{
    auto* nombre = frame<TDEDBEditFrame>("NOMBRE");
    int escapes = 0, returns = 0;
    nombre->OnEscape = [&](TDEFrame*) { ++escapes; };
    nombre->OnReturn = [&](TDEFrame*) { ++returns; };
    ASSERT_TRUE(ficha->AModificar->Execute());
    // Puts the caret after Ana without selecting, so the typed letter is appended and does not
    // replace the text.
    nombre->DBEdit1->end(false);
    QTest::keyClicks(nombre->DBEdit1, "x");
    EXPECT_EQ(nombre->DBEdit1->text(), "Anax");
    key(nombre->DBEdit1, Qt::Key_Escape);
    EXPECT_EQ(nombre->DBEdit1->text(), "Ana");
    // Still zero: the edit used the key up itself and the frame never saw it.
    EXPECT_EQ(escapes, 0);
    key(nombre->DBEdit1, Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
    key(nombre->DBEdit1, Qt::Key_Return);
    EXPECT_EQ(returns, 1);
    key(nombre->DBEdit1, Qt::Key_Return, Qt::ShiftModifier);  // with a modifier it is the edit's
    EXPECT_EQ(returns, 1);

    // A memo's plain Enter goes to the frame and adds no line break.
    auto* nota = frame<TDEDBMemoFrame>("NOTA");
    nota->OnReturn = [&](TDEFrame*) { ++returns; };
    QTest::keyClicks(nota->DBMemo1, "uno");
    key(nota->DBMemo1, Qt::Key_Return);
    EXPECT_EQ(returns, 2);
    EXPECT_EQ(nota->DBMemo1->toPlainText(), "uno");
    ficha->Query->Post();
    // The stored text proves that Enter went to the frame and left no trace in the memo.
    EXPECT_EQ(row("NOTA", 1).toString(), "uno");
}

// A receptionist tabs through the notes: the memo and the rich text take no tab character, Tab
// goes on to the next field and Shift+Tab back.
TEST_F(Frames, TabAndShiftTabLeaveTheMemoAndTheRichText)
{
    auto* nombre = frame<TDEDBEditFrame>("NOMBRE");
    auto* nota = frame<TDEDBMemoFrame>("NOTA");
    auto* obs = frame<TDEDBRichEditFrame>("OBS");
    auto* ciudad = frame<TDEDBEditFrame>("CIUDAD");
    // The focus moves for real only in an active window, and the checks below ask the application
    // for its focus widget.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(ficha->AModificar->Execute());
    ficha->Source->SetControlsEnabled(true);
    // Lets pending events run first, so the enabling of the controls has taken effect before the
    // focus starts to move.
    QApplication::processEvents();
    nombre->DBEdit1->setFocus();
    const QList<QWidget*> forward{nota->DBMemo1, obs->DBRichEdit1, ciudad->DBEdit1};
    for (QWidget* next : forward) {
        // Types a letter into the memo and the rich text before leaving them, so Tab is also tried
        // on changed text. NOMBRE is skipped, and CIUDAD, reached last, gets nothing.
        if (QApplication::focusWidget() != nombre->DBEdit1) QTest::keyClicks(QApplication::focusWidget(), "x");
        key(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    for (QWidget* back : {static_cast<QWidget*>(obs->DBRichEdit1), static_cast<QWidget*>(nota->DBMemo1),
                          static_cast<QWidget*>(nombre->DBEdit1)}) {
        key(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), back) << back->objectName().toStdString();
    }
    // Exactly one letter each: a Tab taken as text would show up here as an extra character.
    EXPECT_EQ(nota->DBMemo1->toPlainText(), "x");
    EXPECT_EQ(obs->DBRichEdit1->toPlainText(), "x");
    ficha->Query->Cancel();
}

TEST_F(Frames, ReadOnlyFieldIsNoTabStop)
{
    // Set before the frame is created, so the edit meets the read-only state when it is bound.
    F("CIUDAD").SetReadOnly(true);
    auto* ciudad = frame<TDEDBEditFrame>("CIUDAD");
    auto* nombre = frame<TDEDBEditFrame>("NOMBRE");
    // Click focus still lets the user select and copy the text with the mouse, while Tab passes
    // the edit by.
    EXPECT_EQ(ciudad->DBEdit1->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(nombre->DBEdit1->focusPolicy(), Qt::StrongFocus);
    // A frame bound to no field keeps its design caption and minimum width.
    auto* none = frame<TDEDBEditFrame>("NO_EXISTE");
    EXPECT_EQ(none->Label1->text(), "Label1 y Label");
    EXPECT_EQ(none->minimumWidth(), 0);
}

// Two pickers share one timestamp field, and each must replace its own part and keep the other.
TEST_F(Frames, DateAndTimePickersEditTheirPartDeleteEmpties)
{
    auto* alta = frame<TDEDateTimeFrame>("ALTA");
    ASSERT_TRUE(ficha->AModificar->Execute());
    alta->DBDTPHora->setTime(QTime(9, 5, 59));
    // Makes the controls write their pending contents into the record without posting, so the
    // field can be checked in the middle of an edit.
    ficha->Query->UpdateRecord();
    // 9:05:59 arrives as 9:05, and the date of the stored row, May 4, is untouched.
    EXPECT_EQ(ToQDateTime(F("ALTA").AsDateTime()), QDateTime(QDate(2026, 5, 4), QTime(9, 5)));
    alta->DBDTPFecha->setDate(QDate(2026, 1, 2));
    ficha->Query->UpdateRecord();
    // Now the date has changed and the time set before is kept.
    EXPECT_EQ(ToQDateTime(F("ALTA").AsDateTime()), QDateTime(QDate(2026, 1, 2), QTime(9, 5)));

    key(alta->DBDTPFecha, Qt::Key_Delete);
    // Delete in the date picker empties the whole field, time included, and does so at once,
    // without UpdateRecord.
    EXPECT_TRUE(F("ALTA").IsNull());
    EXPECT_TRUE(alta->DBDTPFecha->ShowsEmpty());
    // The separators stay and the digits become blanks, so an empty date does not look like a real
    // one.
    EXPECT_EQ(alta->DBDTPFecha->text(), "  /  /    ");
    ficha->Query->Post();
    EXPECT_TRUE(row("ALTA", 1).isNull());
}

TEST_F(Frames, ChoicesStoreTheirValues)
{
    auto* sexo = frame<TDERadioGroupFrame>("SEXO");
    sexo->DBRadioGroup1->SetItems({QStringLiteral("Femenino"), QStringLiteral("Masculino")});
    // Items and values are paired by index: Femenino with F, Masculino with M. The stored F
    // therefore selects index 0.
    sexo->DBRadioGroup1->SetValues({QStringLiteral("F"), QStringLiteral("M")});
    auto* ciudad = frame<TDEDBComboValueFrame>("CIUDAD");
    ciudad->SetItems({QStringLiteral("Rosario"), QStringLiteral("Córdoba")});
    // The caption and the stored value differ for the second item, which shows that the value is
    // written and not the caption.
    ciudad->SetValues({QStringLiteral("Rosario"), QStringLiteral("CBA")});
    auto* combo = frame<TDEComboBoxFrame>("CUIT");
    EXPECT_EQ(sexo->DBRadioGroup1->ItemIndex(), 0);
    EXPECT_EQ(ciudad->DBIndirectComboBox1->currentIndex(), 0);

    ASSERT_TRUE(ficha->AModificar->Execute());
    // Clicking the second button selects M.
    sexo->DBRadioGroup1->Buttons()[1]->click();
    EXPECT_TRUE(sexo->DBRadioGroup1->Modified());
    ciudad->DBIndirectComboBox1->setFocus();
    // One step down from Rosario selects Córdoba, whose value is CBA.
    key(ciudad->DBIndirectComboBox1, Qt::Key_Down);
    EXPECT_EQ(ciudad->DBIndirectComboBox1->Value(), "CBA");
    combo->DBComboBox1->setFocus();
    // This combo has no items here, so typed text is stored as it stands.
    QTest::keyClicks(combo->DBComboBox1, "20123456786");
    ficha->Query->Post();
    EXPECT_EQ(row("SEXO", 1).toString(), "M");
    EXPECT_EQ(row("CIUDAD", 1).toString(), "CBA");
    EXPECT_EQ(row("CUIT", 1).toString(), "20123456786");

    // A value without an item selects none and shows the stored text.
    tmp.exec("UPDATE FICHA SET CIUDAD = 'Paraná' WHERE CODIGO = 1");
    // The row was changed past the entity, so the dataset must be reopened to fetch it again.
    ficha->Close();
    ficha->Open();
    EXPECT_EQ(ciudad->DBIndirectComboBox1->currentIndex(), -1);
    EXPECT_EQ(ciudad->DBIndirectComboBox1->placeholderText(), "Paraná");
}

// Drives one lookup frame through its three ways of input: a typed key, the beginning of a
// description, and the request for a lookup with Ctrl+Enter.
TEST_F(Frames, LookupFrameResolvesRefusesAndCompletes)
{
    auto* f = new TDEDBLookupEditFrame(window.get());
    stack(f);
    // Index 0 is the key and index 1 the description; both are fields of the main entity. The
    // lookup names further down are columns of the insurer entity.
    f->SetDataField(0, QStringLiteral("OBRA"));
    f->SetDataField(1, QStringLiteral("OBRANOMBRE"));
    f->SetLookupDataEntity(obra);
    f->SetLookupKeyField(QStringLiteral("CODIGO"));
    f->SetLookupSearchField(QStringLiteral("NOMBRE"));
    int lookups = 0;
    f->OnLookup = [&](TDEFrame*) { ++lookups; };
    f->SetEntity(ficha);
    window->show();
    EXPECT_EQ(f->GetDataFieldCount(), 2);
    EXPECT_EQ(f->DBEdit1->text(), "1");
    EXPECT_EQ(f->DBEdit2->text(), "Galeno");
    // Two edits share the description's place: DBEdit2 shows the field while browsing, Edit1 takes
    // over for searching while the record is edited.
    EXPECT_TRUE(f->DBEdit2->isVisible());
    EXPECT_FALSE(f->Edit1->isVisible());

    ASSERT_TRUE(ficha->AModificar->Execute());
    EXPECT_TRUE(f->Edit1->isVisible());
    EXPECT_FALSE(f->DBEdit2->isVisible());
    EXPECT_EQ(f->Edit1->text(), "Galeno");

    struct Case {
        const char* typed;
        QVariant key;
        const char* description;
    };
    // The cases run on one record in turn, so a refused key must also clear what the case before
    // left: after 2 and Osde, 99 has to leave both fields empty.
    for (const Case& c : {Case{"2", 2, "Osde"}, Case{"99", QVariant(), ""}, Case{"3", 3, "Swiss Medical"},
                          Case{"", QVariant(), ""}, Case{"abc", QVariant(), ""}}) {
        SCOPED_TRACE(c.typed);
        f->DBEdit1->setFocus();
        f->DBEdit1->selectAll();
        // Empties the edit explicitly, because the case with no characters sends no key that would
        // replace the selection.
        key(f->DBEdit1, Qt::Key_Backspace);
        QTest::keyClicks(f->DBEdit1, c.typed);
        key(f->DBEdit1, Qt::Key_Return);
        // A null variant converts to an empty string, as a null field does, so one comparison
        // serves found and refused keys.
        EXPECT_EQ(F("OBRA").AsString(), c.key.toString());
        EXPECT_EQ(F("OBRANOMBRE").AsString(), c.description);
        EXPECT_EQ(f->Edit1->text(), c.description);
    }
    // A key of 0 shows as nothing.
    F("OBRA").SetAsInteger(0);
    EXPECT_EQ(F("OBRA").DisplayText(), "");

    // The typed beginning of a description, any case, completes with the tail selected.
    f->Edit1->setFocus();
    f->Edit1->setText(QStringLiteral("sw"));
    key(f->Edit1, Qt::Key_Return);
    EXPECT_EQ(f->Edit1->text(), "Swiss Medical");
    // The two typed characters stay outside the selection, so typing on replaces only the
    // completed tail.
    EXPECT_EQ(f->Edit1->selectedText(), "iss Medical");
    EXPECT_EQ(F("OBRA").AsInteger(), 3);
    EXPECT_EQ(F("OBRANOMBRE").AsString(), "Swiss Medical");
    f->Edit1->setText(QStringLiteral("zz"));
    key(f->Edit1, Qt::Key_Return);
    // No description begins with zz: the key is cleared, and the typed text is selected so that
    // the next try overwrites it.
    EXPECT_TRUE(F("OBRA").IsNull());
    EXPECT_EQ(f->Edit1->selectedText(), "zz");
    f->Edit1->setText(QStringLiteral("Os"));
    key(f->Edit1, Qt::Key_Return);
    EXPECT_EQ(F("OBRA").AsInteger(), 2);

    // With Ctrl the key asks for the lookup and does not resolve the typed value, so the key 2
    // found just before is still there to post.
    key(f->DBEdit1, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(lookups, 1);
    ficha->Query->Post();
    EXPECT_EQ(row("OBRA", 1).toInt(), 2);
    EXPECT_TRUE(f->DBEdit2->isVisible());
    EXPECT_EQ(f->DBEdit2->text(), "Osde");
}

TEST_F(Frames, RichTextStoresRtfAndReadsItBack)
{
    // A global switch, turned on before the frame is made and off again at the end, so that other
    // tests start without the toolbar.
    ShowFrameToolbar = true;
    auto* obs = frame<TDEDBRichEditFrame>("OBS");
    // RichEdit1 is the view for browsing and DBRichEdit1 the editor; entering and leaving edit
    // state swaps them.
    EXPECT_TRUE(obs->RichEdit1->isVisible());
    EXPECT_FALSE(obs->DBRichEdit1->isVisible());
    ASSERT_TRUE(ficha->AModificar->Execute());
    EXPECT_TRUE(obs->DBRichEdit1->isVisible());
    EXPECT_TRUE(obs->ToolBar1->isVisible());
    EXPECT_FALSE(obs->RichEdit1->isVisible());

    obs->DBRichEdit1->setFocus();
    QTest::keyClicks(obs->DBRichEdit1, "H");
    EXPECT_FALSE(F("OBS").IsNull());  // the first character reaches the field at once
    QTest::keyClicks(obs->DBRichEdit1, "ola");
    obs->DBRichEdit1->selectAll();
    // Applies to the selected text, here all of Hola. The check below confirms that the action
    // shows the state of the selection.
    ASSERT_TRUE(obs->ANegrita->Execute());
    EXPECT_TRUE(obs->ANegrita->isChecked());
    ficha->Query->Post();
    const QByteArray stored = row("OBS", 1).toByteArray();
    EXPECT_TRUE(IsRtf(stored)) << stored.toStdString();
    // Read from the table as bytes and decoded independently of the frame, so the storage format
    // itself is tested.
    EXPECT_EQ(RtfToPlainText(stored), "Hola");
    EXPECT_TRUE(obs->RichEdit1->isVisible());
    EXPECT_EQ(obs->RichEdit1->toPlainText(), "Hola");
    QTextCursor c(obs->RichEdit1->document());
    // A text cursor reports the format of the character before it, so it must step past the first
    // letter to see that letter's weight.
    c.movePosition(QTextCursor::NextCharacter);
    EXPECT_GE(c.charFormat().fontWeight(), QFont::Bold);

    // Emptied, the text is stored as null, not as an empty document.
    ASSERT_TRUE(ficha->AModificar->Execute());
    obs->DBRichEdit1->setFocus();
    obs->DBRichEdit1->selectAll();
    key(obs->DBRichEdit1, Qt::Key_Backspace);
    EXPECT_TRUE(F("OBS").IsNull());
    ficha->Query->Post();
    EXPECT_TRUE(row("OBS", 1).isNull());
    ShowFrameToolbar = false;
}

// The switch on the data source reaches every bound control, but a field that cannot be modified
// has the last word for its own controls.
TEST_F(Frames, DataSourceSwitchEnablesTheControls)
{
    auto* nombre = frame<TDEDBEditFrame>("NOMBRE");
    auto* alta = frame<TDEDateTimeFrame>("ALTA");
    auto* activo = frame<TDECheckBoxFrame>("ACTIVO");
    auto* ciudad = frame<TDEDBComboValueFrame>("CIUDAD");
    const QList<QWidget*> controls{nombre->DBEdit1, alta->DBDTPFecha, alta->DBDTPHora, activo->DBCheckBox1,
                                   ciudad->DBIndirectComboBox1};
    // Off first, then on: this shows that the controls follow in both directions and were not
    // simply enabled from the start.
    ficha->Source->SetControlsEnabled(false);
    for (QWidget* w : controls) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    ficha->Source->SetControlsEnabled(true);
    for (QWidget* w : controls) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    // A field the link cannot modify keeps the pickers and the value combo off.
    F("ALTA").SetReadOnly(true);
    // The switch is applied again after the field became read-only; both pickers must stay off
    // while the edit on another field comes on.
    ficha->Source->SetControlsEnabled(true);
    EXPECT_FALSE(alta->DBDTPFecha->isEnabled());
    EXPECT_FALSE(alta->DBDTPHora->isEnabled());
    EXPECT_TRUE(nombre->DBEdit1->isEnabled());
    F("ALTA").SetReadOnly(false);
    // The edit follows the switch; while browsing it takes no typing.
    QTest::keyClicks(nombre->DBEdit1, "zz");
    // An enabled edit is not yet an editable one: the dataset is still browsing, so the typed
    // letters are dropped.
    EXPECT_EQ(nombre->DBEdit1->text(), "Ana");
}

// The flag passed along asks for a lookup frame, yet a memo or blob field gets the rich-text frame
// even when it is set, as NOTA shows.
TEST_F(Frames, FieldKindChoosesTheFrame)
{
    EXPECT_EQ(FrameKindFor(F("OBS"), false), FrameKind::RichEdit);
    EXPECT_EQ(FrameKindFor(F("NOTA"), true), FrameKind::RichEdit);
    EXPECT_EQ(FrameKindFor(F("OBRA"), true), FrameKind::LookupEdit);
    EXPECT_EQ(FrameKindFor(F("NOMBRE"), false), FrameKind::Edit);
    // Created without a parent, so the unique_ptr is the sole owner and no window deletes the
    // frame as well.
    std::unique_ptr<TDEFrame> f(NewFrame(FrameKind::LookupEdit, nullptr));
    EXPECT_TRUE(dynamic_cast<TDEDBLookupEditFrame*>(f.get()));
}

TEST_F(Frames, EveryFrameKindRendersToPng)
{
    // The pictures go into a folder below the directory named by the environment variable; mkpath
    // creates missing levels and accepts existing ones.
    const QString dir = QDir(QString::fromLocal8Bit(qgetenv("QX_TEST_TMP"))).filePath(QStringLiteral("frames"));
    QDir().mkpath(dir);
    ShowFrameToolbar = true;
    // The name becomes the file name of the picture; the window owns the frames listed here.
    std::vector<std::pair<QString, TDEFrame*>> frames;
    frames.emplace_back("edit", frame<TDEDBEditFrame>("NOMBRE"));
    auto* memo = frame<TDEDBMemoFrame>("NOTA");
    memo->resize(memo->width(), 70);
    frames.emplace_back("memo", memo);
    frames.emplace_back("checkbox", frame<TDECheckBoxFrame>("ACTIVO"));
    auto* radio = frame<TDERadioGroupFrame>("SEXO");
    radio->DBRadioGroup1->SetItems({QStringLiteral("Femenino"), QStringLiteral("Masculino")});
    radio->DBRadioGroup1->SetValues({QStringLiteral("F"), QStringLiteral("M")});
    radio->DBRadioGroup1->SetColumns(2);
    // A fixed height gives the two columns a row of their own in the picture.
    radio->resize(radio->width(), 48);
    frames.emplace_back("radiogroup", radio);
    frames.emplace_back("datetime", frame<TDEDateTimeFrame>("ALTA"));
    auto* combo = frame<TDEComboBoxFrame>("CIUDAD");
    combo->DBComboBox1->SetItems({QStringLiteral("Rosario"), QStringLiteral("Córdoba")});
    frames.emplace_back("combobox", combo);
    auto* value = frame<TDEDBComboValueFrame>("CIUDAD");
    value->SetItems({QStringLiteral("Rosario"), QStringLiteral("Córdoba")});
    value->SetValues({QStringLiteral("Rosario"), QStringLiteral("CBA")});
    frames.emplace_back("combovalue", value);
    // Not made with frame() because this one needs two field names, both set before the entity is
    // bound.
    auto* lookup = new TDEDBLookupEditFrame(window.get());
    stack(lookup);
    lookup->SetDataField(0, QStringLiteral("OBRA"));
    lookup->SetDataField(1, QStringLiteral("OBRANOMBRE"));
    lookup->SetEntity(ficha);
    frames.emplace_back("lookup", lookup);
    // Two layers of escaping: the doubled quote is SQL for a single one and the doubled backslash
    // is C++, so the database receives \'e9, which code page 1252 reads as é.
    tmp.exec("UPDATE FICHA SET OBS = '{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Tahoma;}}\\f0\\fs16 "
             "Al\\''e9rgica a la {\\b penicilina}\\par}' WHERE CODIGO = 1");
    // Fetches the row again, since the update bypassed the dataset; the frame made next then shows
    // the new text at once.
    ficha->Close();
    ficha->Open();
    auto* rich = frame<TDEDBRichEditFrame>("OBS");
    frames.emplace_back("richedit-view", rich);
    window->resize(480, 640);
    // Gives the resize and the alignment time to be processed, so that the pictures show the final
    // layout.
    QTest::qWait(20);
    for (auto& [name, f] : frames) {
        const QImage image = f->grab().toImage();
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(QDir(dir).filePath(name + QStringLiteral(".png")))) << name.toStdString();
    }
    // Switches the rich-text frame to its editor for the second picture, which is why this follows
    // the loop over the browsing frames.
    ASSERT_TRUE(ficha->AModificar->Execute());
    EXPECT_EQ(rich->DBRichEdit1->toPlainText(), "Alérgica a la penicilina");
    EXPECT_FALSE(rich->ANegrita->isChecked());  // the caret stands before plain text
    QTest::qWait(20);
    EXPECT_TRUE(rich->grab().save(QDir(dir).filePath(QStringLiteral("richedit-edit.png"))));
    EXPECT_TRUE(window->grab().save(QDir(dir).filePath(QStringLiteral("all.png"))));
    // Ends the edit that was opened only for the picture; nothing has been changed.
    ficha->Query->Cancel();
    ShowFrameToolbar = false;
}

TEST_F(Frames, MaskedEditShowsTheMaskAndStoresWithoutLiterals)
{
    // Three parts divided by semicolons: the pattern, 0 for storing without the literal
    // characters, and the character shown for an open place. Eleven digits plus two dashes appear,
    // while only the digits go into CUIT's eleven characters.
    F("CUIT").SetEditMask(QStringLiteral("00-00000000-0;0;_"));
    auto* cuit = frame<TDEDBEditFrame>("CUIT");
    // EditText is the text with the mask, so a null field shows all places open.
    EXPECT_EQ(cuit->DBEdit1->EditText(), "__-________-_");
    ASSERT_TRUE(ficha->AModificar->Execute());
    cuit->DBEdit1->setFocus();
    // Typing fills the places from the caret onwards, so it must start at the first one; the
    // dashes are skipped by themselves.
    cuit->DBEdit1->home(false);
    QTest::keyClicks(cuit->DBEdit1, "20123456786");
    EXPECT_EQ(cuit->DBEdit1->EditText(), "20-12345678-6");
    ficha->Query->Post();
    EXPECT_EQ(row("CUIT", 1).toString(), "20123456786");
    EXPECT_EQ(cuit->DBEdit1->EditText(), "20-12345678-6");

    // An incomplete value is refused when written and the post does not happen.
    ASSERT_TRUE(ficha->AModificar->Execute());
    cuit->DBEdit1->setFocus();
    cuit->DBEdit1->end(false);
    // Removes the last digit, the single one after the second dash, which leaves one place open.
    key(cuit->DBEdit1, Qt::Key_Backspace);
    // A different exception from the one for a required field: this text is rejected on its way to
    // the field. The stored number remains.
    EXPECT_THROW(ficha->Query->Post(), EConvertError);
    EXPECT_EQ(row("CUIT", 1).toString(), "20123456786");
    ficha->Query->Cancel();
}

// The rich-text editor needs Enter and Esc for itself, so it passes them to the frame by other
// rules than a plain edit; the check box has its own for Esc.
TEST_F(Frames, RichTextKeysAndCheckBoxEscape)
{
    tmp.exec("UPDATE FICHA SET OBS = '{\\rtf1\\ansi cero\\par}' WHERE CODIGO = 1");
    ficha->Close();
    ficha->Open();
    auto* obs = frame<TDEDBRichEditFrame>("OBS");
    auto* activo = frame<TDECheckBoxFrame>("ACTIVO");
    int escapes = 0, returns = 0;
    // Both frames share the two counters, so each expected number below continues from the one
    // before.
    for (TDEFrame* f : std::initializer_list<TDEFrame*>{obs, activo}) {
        f->OnEscape = [&](TDEFrame*) { ++escapes; };
        f->OnReturn = [&](TDEFrame*) { ++returns; };
    }
    ASSERT_TRUE(ficha->AModificar->Execute());
    obs->DBRichEdit1->setFocus();
    // Without this the break and the new word would land before cero.
    obs->DBRichEdit1->moveCursor(QTextCursor::End);
    key(obs->DBRichEdit1, Qt::Key_Return);  // a line break
    QTest::keyClicks(obs->DBRichEdit1, "dos");
    EXPECT_EQ(obs->DBRichEdit1->toPlainText(), "cero\ndos");
    key(obs->DBRichEdit1, Qt::Key_Return, Qt::ControlModifier);  // Enter for the frame
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(obs->DBRichEdit1->toPlainText(), "cero\ndos");
    key(obs->DBRichEdit1, Qt::Key_Escape);  // the editor's: the change is dropped
    EXPECT_EQ(escapes, 0);
    EXPECT_EQ(obs->DBRichEdit1->toPlainText(), "cero");
    key(obs->DBRichEdit1, Qt::Key_Escape);  // the second in a row is the frame's
    EXPECT_EQ(escapes, 1);
    key(obs->DBRichEdit1, Qt::Key_Escape);
    key(obs->DBRichEdit1, Qt::Key_A);
    // The count of Esc keys starts afresh after the frame took one: the third is the editor's, A
    // breaks the row, and this fourth is a first one again. So the counter stays at 1.
    key(obs->DBRichEdit1, Qt::Key_Escape);  // a key between: the editor's again
    EXPECT_EQ(escapes, 1);

    // The style shortcuts of the frame work in the editor.
    obs->DBRichEdit1->selectAll();
    // With Ctrl the letter is a command that makes the selection bold and does not replace the
    // selected text.
    key(obs->DBRichEdit1, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(obs->DBRichEdit1->currentCharFormat().fontWeight() >= QFont::Bold);

    // A changed check box takes the first Esc back itself.
    activo->DBCheckBox1->click();
    EXPECT_EQ(activo->DBCheckBox1->checkState(), Qt::Checked);
    key(activo->DBCheckBox1, Qt::Key_Escape);
    EXPECT_EQ(activo->DBCheckBox1->checkState(), Qt::Unchecked);
    EXPECT_EQ(escapes, 1);
    // Nothing is changed any more, so this Esc passes through and raises the shared counter from 1
    // to 2.
    key(activo->DBCheckBox1, Qt::Key_Escape);
    EXPECT_EQ(escapes, 2);
    ficha->Query->Cancel();
}

// Here the entity itself knows the lookup, so a key is also checked when the edit is merely left,
// not just on Enter.
TEST_F(Frames, LookupFrameOnADeclaredLookupRefusesUnknownKeysWhenLeft)
{
    // A second main entity with a query of its own on the same table; the fixture's record is not
    // involved in the edits below.
    TDataEntity* e = broker.getEntity(QStringLiteral("FichaObra"), TEntityType::etMain);
    ASSERT_TRUE(e);
    e->Open();
    ASSERT_EQ(e->getLCount(), 1);
    TEntityLookup* l = e->getLData(0);
    // Wired as the base form wires it.
    auto* f = new TDEDBLookupEditFrame(window.get());
    stack(f);
    // The first argument chooses the side, main entity or lookup entity, the second the key or the
    // description. The four calls give OBRA, OBRANOMBRE, CODIGO and NOMBRE, as declared in
    // LookupData.
    f->SetDataField(0, l->getFieldName(TLookupMember::lmMain, TLookupMember::lmMain));
    f->SetDataField(1, l->getFieldName(TLookupMember::lmMain, TLookupMember::lmChild));
    f->SetLookupDataEntity(l->getEntity(TLookupMember::lmChild));
    f->SetLookupKeyField(l->getFieldName(TLookupMember::lmChild, TLookupMember::lmMain));
    f->SetLookupSearchField(l->getFieldName(TLookupMember::lmChild, TLookupMember::lmChild));
    f->SetEntity(e);
    auto* other = frame<TDEDBEditFrame>("NOMBRE");
    // The helper bound the frame to the fixture's record; this binds it again to the entity under
    // test.
    other->SetEntity(e);
    window->show();
    window->activateWindow();
    // Leaving the edit is what triggers the check, and focus changes take place only in an active
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(f->LookupDataEntity());
    Field& obraKey = e->Query->FieldByName(QStringLiteral("OBRA"));
    Field& shownField = e->Query->FieldByName(QStringLiteral("OBRANOMBRE"));

    ASSERT_TRUE(e->AModificar->Execute());
    f->DBEdit1->setFocus();
    f->DBEdit1->selectAll();
    QTest::keyClicks(f->DBEdit1, "3");
    // Enter resolves the key at once. This sets the known state, 3 with its name, against which
    // the refusal below is measured.
    key(f->DBEdit1, Qt::Key_Return);
    EXPECT_EQ(obraKey.AsInteger(), 3);
    EXPECT_EQ(shownField.AsString(), "Swiss Medical");

    // Typed and left without Enter: the entity's lookup refuses it (the name is cleared), the
    // old key stays and the edit keeps the focus.
    f->DBEdit1->selectAll();
    QTest::keyClicks(f->DBEdit1, "77");
    // Tries to move the focus away; the refusal happens during this call and brings the focus
    // back.
    other->DBEdit1->setFocus();
    EXPECT_TRUE(f->DBEdit1->hasFocus());
    EXPECT_EQ(obraKey.AsInteger(), 3);
    EXPECT_EQ(shownField.AsString(), "");
    // A known key typed and left fills the description through the entity's lookup.
    f->DBEdit1->setFocus();
    f->DBEdit1->selectAll();
    QTest::keyClicks(f->DBEdit1, "1");
    // The same move with a valid key goes through and resolves it on the way.
    other->DBEdit1->setFocus();
    EXPECT_EQ(obraKey.AsInteger(), 1);
    EXPECT_EQ(shownField.AsString(), "Galeno");
    EXPECT_EQ(f->Edit1->text(), "Galeno");
    e->Query->Post();
    EXPECT_EQ(row("OBRA", 1).toInt(), 1);
    // Refusing the key 77 used no dialog either, so the list is empty over the whole test.
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
    // This test obtained the entity from the broker itself and therefore gives it back.
    broker.releaseEntity(e);
}

// Each frame puts its handlers over those it finds on the entity and its fields, so removing one
// from the middle must not break the chain.
TEST_F(Frames, LookupFramesLetGoOfTheirHooksInAnyOrder)
{
    auto make = [this] {
        auto* f = new TDEDBLookupEditFrame(window.get());
        stack(f);
        f->SetDataField(0, QStringLiteral("OBRA"));
        f->SetDataField(1, QStringLiteral("OBRANOMBRE"));
        f->SetEntity(ficha);
        return f;
    };
    int before = 0;
    // Installed before the frames, so it lies at the bottom and is reached only if they pass the
    // event on.
    ficha->OnDataSetChange = [&](TDataEntity*) { ++before; };
    TDEDBLookupEditFrame* first = make();
    TDEDBLookupEditFrame* second = make();
    window->show();
    delete first;  // the second frame's hook lies over the first one's
    ASSERT_TRUE(ficha->AModificar->Execute());
    EXPECT_TRUE(second->Edit1->isVisible());
    // Exactly one call for one change of state: the deleted frame neither swallowed the event nor
    // passed it on twice.
    EXPECT_EQ(before, 1);
    EXPECT_EQ(F("OBRA").DisplayText(), "1");
    // Now the last hook is gone too. The cancel below must still reach the test's own handler, and
    // the key must still display normally.
    delete second;
    ficha->Query->Cancel();
    EXPECT_EQ(before, 2);
    EXPECT_EQ(F("OBRA").DisplayText(), "1");
}

TEST_F(Frames, NewRichTextTakesTheDefaultFontWhileItsSwitchIsOn)
{
    // A global setting, switched on before the frame is created and off again after the post.
    DefaultFont().UseIt = true;
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPointSize(14);
    font.setBold(true);
    DefaultFont().Assign(font, clRed);
    auto* obs = frame<TDEDBRichEditFrame>("OBS");
    ASSERT_TRUE(ficha->AModificar->Execute());
    obs->DBRichEdit1->setFocus();
    // The document starts out empty, so the typed letters can take their format only from the
    // default font.
    QTest::keyClicks(obs->DBRichEdit1, "Nota");
    ficha->Query->Post();
    DefaultFont().UseIt = false;
    QTextDocument doc;
    // Checks the stored bytes in a separate document, so font, size and colour must have survived
    // the conversion to RTF and back.
    RtfToDocument(row("OBS", 1).toByteArray(), doc);
    QTextCursor c(&doc);
    // Steps past the first letter, because the format reported is that of the character before the
    // cursor.
    c.movePosition(QTextCursor::NextCharacter);
    const QTextCharFormat f = c.charFormat();
    EXPECT_EQ(doc.toPlainText(), "Nota");
    EXPECT_EQ(f.fontPointSize(), 14);
    EXPECT_GE(f.fontWeight(), QFont::Bold);
    EXPECT_EQ(f.foreground().color(), QColor(Qt::red));
}
