// The base edit window and the form broker on an embedded Firebird database: the window
// generated for a two-table fixture (names, caption, frames, grid columns, bound actions and
// their states while browsing, editing and inserting), a row inserted, edited, posted and
// deleted through the window's buttons, the close prompt while editing, preferences saved and
// loaded under the window's name, the highlight of the focused frame, printing through the
// report seam (a report refusing its entity told once and not kept), the key precedence
// table, the wait state on a fake clock, and the broker's registry and look. The window is
// rendered to QX_TEST_TMP/baseform.png.
#include "framework/views/UDEBaseForm.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UDESearchEditFrame.h"
#include "framework/views/UFBFrame.h"
#include "framework/views/UFRBaseReport.h"
#include "framework/views/UValidatedDataEntity.h"
#include "framework/views/UWaitState.h"

#include "framework/core/UDEGrid.h"
#include "framework/core/UDataEntity.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/TestApp.h"
#include "framework/views/tests/LineEditText.h"
#include "framework/frames/UDEDBEditFrame.h"
#include "framework/frames/UDEDBLookupEdit.h"
#include "framework/frames/UDEDBRichEditFrame.h"

#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"
#include "platform/ui/Actions.h"
#include "platform/ui/AlignLayout.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/Guard.h"
#include "platform/ui/WindowBounds.h"

#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace qx;

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to stand in the
// namespace of QString, which these macros open when Qt is built with one. With it a failed
// comparison shows the text in quotes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

class TEntidadObraF : public TDataEntity {
    QX_ENTITY_CLASS(TEntidadObraF, TDataEntity)
public:
    // TEntidadPacienteF::LookupData gives this same text as its lookup class; the two have to
    // agree for the OBRA field to reach this entity.
    static QString Clase() { return QStringLiteral("ObraSocialF"); }
    static bool Abstracta() { return false; }

protected:
    void initialize() override
    {
        TDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT CODIGO, DESCRIPCION FROM OBRA")};
        Query->CreateField(QStringLiteral("CODIGO"), FieldType::Integer);
        Query->CreateField(QStringLiteral("DESCRIPCION"), FieldType::String, 40);
        // Placeholders, not SQL statements: the tests read insurers through this entity and change
        // the table OBRA with direct statements on the database.
        ABMObject->InsertSQL() = {QStringLiteral("NOINSERT")};
        ABMObject->ModifySQL() = {QStringLiteral("NOUPDATE")};
        ABMObject->DeleteSQL() = {QStringLiteral("NODELETE")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadObraF)

// Patients with their insurer as a lookup, a rich-text note and two sort groups.
class TEntidadPacienteF : public TDataEntity {
    QX_ENTITY_CLASS(TEntidadPacienteF, TDataEntity)
public:
    static QString Clase() { return QStringLiteral("PacienteF"); }
    // The form with the ampersand is for places that show an accelerator; the window title is
    // expected to be the plain "Pacientes".
    static QString Nombre(bool IncluirAcc) { return IncluirAcc ? QStringLiteral("&Pacientes") : QStringLiteral("Pacientes"); }
    static bool Abstracta() { return false; }
    static int LookupCount() { return 1; }
    // Ties the stored key OBRA and the joined text OBRANOMBRE to CODIGO and DESCRIPCION of the
    // insurers. This is why the edit area has one frame for the pair and the grid has a column for
    // the text but none for the key. The index is ignored because LookupCount() is 1.
    void LookupData(int, Field*& KeyField, Field*& ShownField, QString& LookupClass, QString& KeyName,
                    QString& ShownName) override
    {
        KeyField = &Query->FieldByName(QStringLiteral("OBRA"));
        ShownField = &Query->FieldByName(QStringLiteral("OBRANOMBRE"));
        LookupClass = QStringLiteral("ObraSocialF");
        KeyName = QStringLiteral("CODIGO");
        ShownName = QStringLiteral("DESCRIPCION");
    }
    int SortGroupsCount() override { return 2; }
    // Group 0 sorts by code and group 1 by name. The search strip test depends on this order: it
    // selects group 1 to make the name criterion appear. Another index adds nothing to the list.
    void AddSortGroupFields(int Index, QList<Field*>& List) override
    {
        if (Index == 0) List << &Query->FieldByName(QStringLiteral("CODIGO"));
        if (Index == 1) List << &Query->FieldByName(QStringLiteral("NOMBRE"));
    }

protected:
    void initialize() override
    {
        TDataEntity::initialize();
        // The outer join keeps patients without an insurer. Carla has a null OBRA, and an inner
        // join would lose her row and break the tests that count three rows.
        Query->SQL() = {QStringLiteral("SELECT P.CODIGO, P.NOMBRE, P.ALTA, P.OBRA, O.DESCRIPCION AS OBRANOMBRE, P.NOTAS"),
                        QStringLiteral("FROM PACIENTE P LEFT JOIN OBRA O ON O.CODIGO = P.OBRA")};
        Query->CreateField(QStringLiteral("CODIGO"), FieldType::Integer).SetDisplayLabel(QStringLiteral("Código"));
        // The one required field of the entity. A new row starts without it, so Aceptar stays off
        // until a code is set; several tests are built on that.
        Query->FieldByName(QStringLiteral("CODIGO")).SetRequired(true);
        Query->CreateField(QStringLiteral("NOMBRE"), FieldType::String, 40).SetDisplayLabel(QStringLiteral("Nombre"));
        Query->CreateField(QStringLiteral("ALTA"), FieldType::Date).SetDisplayLabel(QStringLiteral("Alta"));
        Query->CreateField(QStringLiteral("OBRA"), FieldType::Integer).SetDisplayLabel(QStringLiteral("Obra social"));
        Query->CreateField(QStringLiteral("OBRANOMBRE"), FieldType::String, 40).SetDisplayLabel(QStringLiteral("Cobertura"));
        Query->CreateField(QStringLiteral("NOTAS"), FieldType::Blob).SetDisplayLabel(QStringLiteral("Notas"));
        // OBRANOMBRE is not written: it belongs to the joined table and follows from OBRA.
        ABMObject->InsertSQL() = {QStringLiteral("INSERT INTO PACIENTE (CODIGO, NOMBRE, ALTA, OBRA, NOTAS)"),
                                  QStringLiteral("VALUES (:CODIGO, :NOMBRE, :ALTA, :OBRA, :NOTAS)")};
        // The row is found by the code it had before the edit. CODIGO is not in the SET list, so a
        // code changed in the window would not be stored.
        ABMObject->ModifySQL() = {QStringLiteral("UPDATE PACIENTE SET NOMBRE = :NOMBRE, ALTA = :ALTA, OBRA = :OBRA,"),
                                  QStringLiteral("  NOTAS = :NOTAS WHERE CODIGO = :OLD_CODIGO")};
        ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM PACIENTE WHERE CODIGO = :OLD_CODIGO")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadPacienteF)

// The insurers again, on the validated layer whose open and scroll events reach the wait state.
class TEntidadObraV : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadObraV, TValidatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("ObraSocialV"); }
    static bool Abstracta() { return false; }

protected:
    void initialize() override
    {
        TValidatedDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT CODIGO, DESCRIPCION FROM OBRA")};
        Query->CreateField(QStringLiteral("CODIGO"), FieldType::Integer);
        Query->CreateField(QStringLiteral("DESCRIPCION"), FieldType::String, 40);
        // Editing is the one change this entity has a statement for; inserting and deleting get
        // none here.
        ABMObject->ModifySQL() = {QStringLiteral("UPDATE OBRA SET DESCRIPCION = :DESCRIPCION WHERE CODIGO = :OLD_CODIGO")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadObraV)

// A module window: a search criterion on the name and a filter criterion on the name.
class TFormPacienteF : public TDEBaseForm {
    QX_FORM_CLASS(TFormPacienteF, TDEBaseForm)
public:
    // The entity class this window serves. The broker hands the window out when getForm() is asked
    // for "PacienteF", and the report classes below use the same text.
    static QString ClaseEntidad() { return QStringLiteral("PacienteF"); }
    static double Version() { return 1.0; }
    TDESearchEditFrame* Buscador = nullptr;
    TDESearchEditFrame* Filtro = nullptr;

protected:
    // Puts one criterion at the front of each strip. The casts rely on the base initialize()
    // having given both panels a QHBoxLayout, so it has to run first.
    void initialize() override
    {
        TDEBaseForm::initialize();
        Buscador = new TDESearchEditFrame(BuscadoresPanel);
        Buscador->setObjectName(QStringLiteral("Buscador"));
        Buscador->SearchLabel->setText(QStringLiteral("Nombre"));
        Buscador->SearchEdit->SetSearchField(QStringLiteral("NOMBRE"));
        static_cast<QHBoxLayout*>(BuscadoresPanel->layout())->insertWidget(0, Buscador);
        Filtro = new TDESearchEditFrame(FiltrosPanel);
        Filtro->setObjectName(QStringLiteral("Filtro"));
        Filtro->SearchLabel->setText(QStringLiteral("Nombre"));
        Filtro->SearchEdit->SetSearchField(QStringLiteral("NOMBRE"));
        // The filter compares with LIKE while the search edit keeps its default. The strip test
        // types "B" here and expects one of the three patients to remain.
        Filtro->SearchEdit->SetSearchCriteria(QStringLiteral("LIKE"));
        static_cast<QHBoxLayout*>(FiltrosPanel->layout())->insertWidget(0, Filtro);
    }

public:
    // Opens the protected report pointer to the tests; it is null while the window keeps no
    // report.
    TFRBaseReport* Informe() const { return FReporte.get(); }
};
QX_DEFINE_FORM_CLASS(TFormPacienteF)

// Newer and older windows of the same entity class, for the broker's version rule.
class TFormPacienteNueva : public TFormPacienteF {
    QX_FORM_CLASS(TFormPacienteNueva, TFormPacienteF)
public:
    // Above the 1.0 of TFormPacienteF, so adding this class takes that one's place in the broker.
    static double Version() { return 2.0; }
};
QX_DEFINE_FORM_CLASS(TFormPacienteNueva)

class TFormPacienteVieja : public TFormPacienteF {
    QX_FORM_CLASS(TFormPacienteVieja, TFormPacienteF)
public:
    // Below 1.0, so adding this class after TFormPacienteF changes nothing in the broker.
    static double Version() { return 0.5; }
};
QX_DEFINE_FORM_CLASS(TFormPacienteVieja)

// Reports of the patients: showing one counts, walks to the last row and may fail.
struct ReportLog {
    // Counts the reports constructed, which tells a report that is used again from one made for
    // each print.
    int made = 0;
    int shown = 0;
    // Set by a test to make Mostrar() throw after it has counted and moved the row.
    bool fail = false;
};
// One log for the whole process, as the reports are made by the broker and cannot be handed a log.
// It keeps its values between tests, so a test that uses it resets it first.
ReportLog& reportLog()
{
    static ReportLog log;
    return log;
}

class TRPacienteA : public TFRBaseReport {
    QX_REPORT_CLASS(TRPacienteA, TFRBaseReport)
public:
    static QString ClaseEntidad() { return QStringLiteral("PacienteF"); }
    static QString Nombre() { return QStringLiteral("Listado A"); }
    // TRPacienteB derives from this class, so its reports are counted here too.
    TRPacienteA() { ++reportLog().made; }
    // Counts before it can throw, so a failed print is still seen as shown. Last() moves the
    // entity off its row on purpose: finding row 1 again afterwards proves that the printing code
    // went back.
    void Mostrar() override
    {
        ++reportLog().shown;
        DataEntity()->Query->Last();
        if (reportLog().fail) throw Exception(QStringLiteral("Fallo del informe"));
    }
};
QX_DEFINE_REPORT_CLASS(TRPacienteA)

class TRPacienteB : public TRPacienteA {
    QX_REPORT_CLASS(TRPacienteB, TRPacienteA)
public:
    static QString Nombre() { return QStringLiteral("Listado B"); }
};
QX_DEFINE_REPORT_CLASS(TRPacienteB)

// A report that refuses the entity it is given, told or not, the way a statement refuses the
// rows of several patients; shown, it counts and notes whether it was still unbound.
struct RefusalLog {
    QString shows;   // told before raising; empty: nothing
    QString raises;  // empty: the entity is taken
    int shown = 0;
    // Counts the showings in which the report had no entity; a report whose SetEntity() threw must
    // not be shown that way.
    int unbound = 0;
};
// Shared by the process like reportLog(); the refusal test gives it fresh values in each case.
RefusalLog& refusalLog()
{
    static RefusalLog log;
    return log;
}

class TRPacienteFicha : public TFRBaseReport {
    QX_REPORT_CLASS(TRPacienteFicha, TFRBaseReport)
public:
    static QString ClaseEntidad() { return QStringLiteral("PacienteF"); }
    static QString Nombre() { return QStringLiteral("Ficha"); }
    // Refuses real entities only: a null value passes on to the base class, so unbinding works
    // while the refusal is set. The message is told before the exception, and with raises empty
    // nothing is told and the entity is taken.
    void SetEntity(TDataEntity* Value) override
    {
        const RefusalLog& log = refusalLog();
        if (Value && !log.raises.isEmpty()) {
            if (!log.shows.isEmpty()) ShowMessage(log.shows);
            throw Exception(log.raises);
        }
        TFRBaseReport::SetEntity(Value);
    }
    void Mostrar() override
    {
        ++refusalLog().shown;
        if (!DataEntity()) ++refusalLog().unbound;
    }
};
QX_DEFINE_REPORT_CLASS(TRPacienteFicha)

namespace {

// A preference store in a map with keys of the form "Owner/Item", so that the tests can read what
// was saved and plant values to be loaded.
class MemoryPrefs : public IPrefStore {
public:
    QMap<QString, QString> values;
    bool Save(const QString& Owner, const QString& Item, const QString& Value) override
    {
        values[Owner + QLatin1Char('/') + Item] = Value;
        return true;
    }
    // For an item that was not saved it returns false and leaves Value alone, so the caller's
    // default survives.
    bool Load(const QString& Owner, const QString& Item, QString& Value) override
    {
        const auto it = values.constFind(Owner + QLatin1Char('/') + Item);
        if (it == values.constEnd()) return false;
        Value = *it;
        return true;
    }
    QString RetrieveSerial() override { return QStringLiteral("test"); }
    // The slash is part of the prefix: asking for "DEBaseForm" does not bring the items of
    // "DEBaseForm_1". The owner and the slash are cut off, leaving "ToolbarVisible" from
    // "DEBaseForm/ToolbarVisible".
    QStringList ownItems(const QString& owner) const
    {
        QStringList out;
        for (auto it = values.begin(); it != values.end(); ++it)
            if (it.key().startsWith(owner + QLatin1Char('/'))) out << it.key().mid(owner.size() + 1);
        return out;
    }
};

class BaseForm : public ::testing::Test {
protected:
    MemoryPrefs prefs;  // outlives the entities that keep it
    // Members are destroyed in reverse order, and that order matters: the form broker goes first,
    // then the entity broker, then the database under them.
    test::TempDatabase tmp{QStringLiteral("baseform")};
    TEntityBroker broker;
    TDEFormBroker forms;
    TDEFormBroker* previousForms = nullptr;
    // The texts of the dialogs raised so far. Tests clear it just before the step they look at,
    // because earlier steps may have asked something.
    QStringList asked;
    // What the dialog hook returns to whoever asked; it is yes unless a test changes it.
    int answer = mrYes;
    TDataEntity* paciente = nullptr;

    void SetUp() override
    {
        test::app();
        // Replaces the modal dialogs, which would block the test, by a note in asked and the
        // answer set by the test. The hook holds the fixture's address, so TearDown() has to
        // remove it.
        SetDialogHook([this](const QString& msg, TMsgDlgType, TMsgDlgButtons) {
            asked << msg;
            return answer;
        });
        tmp.exec("CREATE TABLE OBRA (CODIGO INTEGER NOT NULL PRIMARY KEY, DESCRIPCION VARCHAR(40))");
        tmp.exec("CREATE TABLE PACIENTE (CODIGO INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40), ALTA DATE,"
                 " OBRA INTEGER, NOTAS BLOB SUB_TYPE 0)");
        tmp.exec("INSERT INTO OBRA VALUES (1, 'Galeno')");
        tmp.exec("INSERT INTO OBRA VALUES (2, 'Osde')");
        tmp.exec("INSERT INTO PACIENTE (CODIGO, NOMBRE, ALTA, OBRA) VALUES (1, 'Ana', '2026/03/04', 1)");
        tmp.exec("INSERT INTO PACIENTE (CODIGO, NOMBRE, ALTA, OBRA) VALUES (2, 'Bruno', '2026/01/15', 2)");
        // The patient without insurer, which exercises the outer join and the empty lookup.
        tmp.exec("INSERT INTO PACIENTE (CODIGO, NOMBRE, ALTA, OBRA) VALUES (3, 'Carla', '2025/12/31', NULL)");
        broker.SetDataBase(&tmp.db());
        broker.addClass(TEntidadObraF::StaticClass());
        broker.addClass(TEntidadPacienteF::StaticClass());
        // The form broker is global to the process; the one in place is kept so that TearDown()
        // can put it back.
        previousForms = SetFormBroker(&forms);
        forms.addClass(TFormPacienteF::StaticClass());
        forms.SetMVisible(true);
        forms.SetTVisible(true);
        forms.SetBVisible(true);
        paciente = broker.getEntity(QStringLiteral("PacienteF"), TEntityType::etMain);
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so the tests can use
        // paciente without checking it.
        ASSERT_TRUE(paciente);
    }
    void TearDown() override
    {
        // If the broker found in place had this fixture's own address, putting it back would leave
        // a pointer to an object about to be destroyed, so null is set instead.
        SetFormBroker(previousForms == &forms ? nullptr : previousForms);
        // The report registry is global as well. The three classes are taken out whether or not
        // this test added them, so a test that stops halfway leaves no report to the next one.
        ReportBroker().removeClass(TRPacienteB::StaticClass());
        ReportBroker().removeClass(TRPacienteA::StaticClass());
        ReportBroker().removeClass(TRPacienteFicha::StaticClass());
        SetUnhandledExceptionHandler(nullptr);
        SetDialogHook(nullptr);
        // The clock goes before the reset: while Reset() unwinds nested waits, End() asks the
        // clock for the time, and a fake clock may refer to a local of a test that has ended.
        WaitState::instance().SetClock(nullptr);
        WaitState::instance().Reset();
    }

    // Makes a window through the broker and binds the patients to it. With show false the caller
    // can still set the geometry or the preference store before the window first appears. The
    // check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<TDEBaseForm> window(bool show = true)
    {
        auto f = forms.getForm(QStringLiteral("PacienteF"), TEntityType::etMain);
        f->SetDataEntity(paciente);
        if (show) {
            f->show();
            f->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(f.get()));
            QApplication::processEvents();
        }
        return f;
    }
    // Counts in the database itself, past the entity's own rows, so it tells what was really
    // stored. The condition is pasted into the SQL as it stands; "1 = 1" counts the whole table.
    int rows(const char* where)
    {
        tmp.tr().CommitRetaining();
        SqlStatement st(&tmp.db(), &tmp.tr());
        st.SetSQLText(QStringLiteral("SELECT COUNT(*) FROM PACIENTE WHERE ") + QString::fromLatin1(where));
        st.ExecQuery();
        const int n = st.Field(0).AsInteger();
        st.Close();
        return n;
    }
    // Looks at direct children only, in the order Qt keeps them, so the expected lists check the
    // order of the frames as well as their names. Raising or lowering a frame would change that
    // order.
    static QStringList frameNames(TDEBaseForm* f)
    {
        QStringList out;
        for (QObject* o : f->EditArea()->children())
            if (auto* frame = qobject_cast<TDEFrame*>(o)) out << frame->objectName();
        return out;
    }
    static QStringList columns(TDEBaseForm* f)
    {
        QStringList out;
        for (int i = 0; i < f->DEGrid1->ColumnCount(); ++i) out << f->DEGrid1->Columns(i).FieldName();
        return out;
    }
    // The sixth character is the grid: G when enabled, a dash when not. Browsing gives "11100G",
    // editing "00011-", and a new row still without its code "00001-".
    static QString state(TDEBaseForm* f)
    {
        // Enabled states of Agregar, Modificar, Borrar, Aceptar, Cancelar as the buttons show them.
        QString s;
        for (QPushButton* b : {f->BAgregar, f->BModificar, f->BBorrar, f->BAceptar, f->BCancelar})
            s += b->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return s + (f->DEGrid1->isEnabled() ? QStringLiteral("G") : QStringLiteral("-"));
    }
    // Brings the enabled states up to date at once instead of waiting for the program to be idle:
    // the global updater, the entity's actions if one is bound, the window's own list, then the
    // events this has queued. Call it after changing data or state and before reading or clicking
    // a button that depends on it.
    static void settle(TDEBaseForm* f)
    {
        ActionUpdater::instance().UpdateNow();
        if (TDataEntity* e = f->DataEntity()) e->Actions->UpdateActions();
        f->ActionList1->UpdateActions();
        QApplication::processEvents();
    }
};

TEST_F(BaseForm, GeneratesTheWindowOfTheEntity)
{
    auto f = window();
    EXPECT_EQ(f->objectName(), QStringLiteral("FormPacienteF"));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Pacientes"));
    EXPECT_EQ(f->Clase(), QStringLiteral("PacienteF"));
    // The property holds the entity as a QObject pointer, so it can be compared without knowing
    // the entity's class.
    EXPECT_EQ(f->property("Entity").value<QObject*>(), paciente);
    // One frame per visible data field; the lookup frame also shows the insurer's name.
    EXPECT_EQ(frameNames(f.get()),
              (QStringList{"DEFrameCODIGO", "DEFrameNOMBRE", "DEFrameALTA", "DEFrameOBRA", "DEFrameNOTAS"}));
    EXPECT_TRUE(qobject_cast<TDEDBLookupEditFrame*>(f->findChild<QWidget*>(QStringLiteral("DEFrameOBRA"))));
    auto* notas = f->findChild<TDEFrame*>(QStringLiteral("DEFrameNOTAS"));
    ASSERT_TRUE(notas);
    EXPECT_TRUE(notas->inherits("TDEDBRichEditFrame"));
    // The note takes the space the other frames leave.
    EXPECT_EQ(AlignLayout::Align(notas), TAlign::alClient);
    EXPECT_EQ(f->findChild<TDEFrame*>(QStringLiteral("DEFrameCODIGO"))->Label1->text(), QStringLiteral("Código"));
    // The lookup key has no column; blobs neither.
    EXPECT_EQ(columns(f.get()), (QStringList{"CODIGO", "NOMBRE", "ALTA", "OBRANOMBRE"}));
    EXPECT_EQ(f->DEGrid1->model()->rowCount(), 3);

    // The buttons, toolbar and menu show the entity's actions.
    EXPECT_EQ(f->BAgregar->text(), QStringLiteral("&Agregar"));
    EXPECT_EQ(f->TBBorrar->text(), QStringLiteral("&Borrar"));
    EXPECT_EQ(f->MIAceptar->text(), QStringLiteral("&Aceptar"));
    EXPECT_EQ(f->MIAgregar->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
    EXPECT_EQ(f->MISalir->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    EXPECT_EQ(f->ASalir->ShortCut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    EXPECT_EQ(f->ABuscar->ShortCut(), QKeySequence(Qt::CTRL | Qt::Key_F7));
    EXPECT_EQ(f->AFiltrar->ShortCut(), QKeySequence(Qt::CTRL | Qt::Key_F8));
    EXPECT_EQ(f->APMFilBus->ShortCut(), QKeySequence(Qt::CTRL | Qt::Key_F6));
    EXPECT_EQ(f->AMostrarPrincipal->ShortCut(), QKeySequence(Qt::CTRL | Qt::Key_F2));
    // The window was opened as etMain; the button to select shows when a window runs for a
    // selection, as SelectionRunsTheWindowModally checks.
    EXPECT_TRUE(f->BSeleccionar->isHidden());
    // Both sort groups and the strip items are in the sort popup.
    QStringList sortItems;
    for (QAction* a : f->PMOrdenar->actions()) sortItems << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // On a failure the message lists the entries found, with a dash for a separator.
    EXPECT_EQ(sortItems.size(), 6) << sortItems.join(QLatin1Char('|')).toStdString();

    settle(f.get());
    // From here the test goes through browsing, editing, browsing and inserting, and compares the
    // whole row of buttons each time, so a button left on by mistake is seen too.
    EXPECT_EQ(state(f.get()), QStringLiteral("11100G"));
    f->BModificar->click();
    settle(f.get());
    EXPECT_EQ(paciente->Source->State(), DataSetState::Edit);
    EXPECT_EQ(state(f.get()), QStringLiteral("00011-"));
    // The source's controls are enabled during the edit and disabled again while browsing, as
    // checked after the cancel.
    EXPECT_TRUE(paciente->Source->ControlsEnabled());
    f->BCancelar->click();
    settle(f.get());
    EXPECT_EQ(state(f.get()), QStringLiteral("11100G"));
    EXPECT_FALSE(paciente->Source->ControlsEnabled());
    f->BAgregar->click();
    settle(f.get());
    EXPECT_EQ(paciente->Source->State(), DataSetState::Insert);
    // A new row lacks its required code: it cannot be accepted yet.
    EXPECT_EQ(state(f.get()), QStringLiteral("00001-"));
    // The code is the one required field, so setting it is enough to turn Aceptar on.
    paciente->Query->FieldByName(QStringLiteral("CODIGO")).SetValue(Variant(9));
    settle(f.get());
    EXPECT_EQ(state(f.get()), QStringLiteral("00011-"));
    f->BCancelar->click();

    // Render the window so it can be looked at.
    f->AFiltrar->Execute();
    f->ABuscar->Execute();
    f->resize(760, 520);
    QApplication::processEvents();
    const QString png = QDir(test::TestTmpDir()).filePath(QStringLiteral("baseform.png"));
    EXPECT_TRUE(f->grab().save(png));
}

TEST_F(BaseForm, PlainWindowsAreNamedInCreationOrder)
{
    // No window class is registered for "SinVentana", so the broker falls back to the plain base
    // window. While others of the same name exist, a number is added: none for the first, then _1,
    // then _2.
    auto a = forms.getForm(QStringLiteral("SinVentana"), TEntityType::etMain);
    auto b = forms.getForm(QStringLiteral("SinVentana"), TEntityType::etMain);
    auto c = forms.getForm(QStringLiteral("SinVentana"), TEntityType::etMain);
    EXPECT_EQ(a->objectName(), QStringLiteral("DEBaseForm"));
    EXPECT_EQ(b->objectName(), QStringLiteral("DEBaseForm_1"));
    EXPECT_EQ(c->objectName(), QStringLiteral("DEBaseForm_2"));
    // The name a window gives while no entity is bound to it; binding the patients replaces it.
    EXPECT_EQ(a->Clase(), QStringLiteral("Entidad"));
    a->SetDataEntity(paciente);
    EXPECT_EQ(a->Clase(), QStringLiteral("PacienteF"));
    EXPECT_EQ(a->windowTitle(), QStringLiteral("Pacientes"));
    // Destroying b frees its name. The next window takes the first free number, _1, and not _3.
    b.reset();
    auto d = forms.getForm(QStringLiteral("SinVentana"), TEntityType::etMain);
    EXPECT_EQ(d->objectName(), QStringLiteral("DEBaseForm_1"));
    a->SetDataEntity(nullptr);
    EXPECT_EQ(a->BAgregar->text(), QStringLiteral("&Agregar"));  // the control stays, unbound
    EXPECT_EQ(a->property("Entity").value<QObject*>(), nullptr);
    EXPECT_EQ(a->DEGrid1->DataEntity(), nullptr);
}

TEST_F(BaseForm, InsertsEditsAndDeletesThroughItsButtons)
{
    auto f = window();
    f->BAgregar->click();
    ASSERT_EQ(paciente->Source->State(), DataSetState::Insert);
    // Values are set on the fields and the buttons are clicked, so the test covers the way from
    // the actions to the database without typing.
    paciente->Query->FieldByName(QStringLiteral("CODIGO")).SetValue(Variant(7));
    paciente->Query->FieldByName(QStringLiteral("NOMBRE")).SetValue(Variant(QStringLiteral("Dora")));
    settle(f.get());
    f->BAceptar->click();
    EXPECT_EQ(paciente->Source->State(), DataSetState::Browse);
    EXPECT_EQ(rows("CODIGO = 7 AND NOMBRE = 'Dora'"), 1);

    // Makes the new row the current one, wherever the post left the entity; the edit below works
    // on the current row.
    ASSERT_TRUE(paciente->Query->Locate(QStringLiteral("CODIGO"), Variant(7)));
    settle(f.get());
    f->TBModificar->click();
    ASSERT_EQ(paciente->Source->State(), DataSetState::Edit);
    paciente->Query->FieldByName(QStringLiteral("NOMBRE")).SetValue(Variant(QStringLiteral("Dorotea")));
    settle(f.get());
    f->TBAceptar->click();
    EXPECT_EQ(rows("CODIGO = 7 AND NOMBRE = 'Dorotea'"), 1);

    ASSERT_TRUE(paciente->Query->Locate(QStringLiteral("CODIGO"), Variant(7)));
    settle(f.get());
    asked.clear();
    // The answer is still yes, so a question before deleting would be accepted; the test looks at
    // the result and not at the text.
    f->BBorrar->click();
    EXPECT_EQ(rows("CODIGO = 7"), 0);
    // The three rows of the fixture are left, so the deletion touched row 7 alone.
    EXPECT_EQ(rows("1 = 1"), 3);
}

TEST_F(BaseForm, ClosingWhileEditingAsksAndCancelsOnlyOnYes)
{
    auto f = window();
    f->BModificar->click();
    paciente->Query->FieldByName(QStringLiteral("NOMBRE")).SetValue(Variant(QStringLiteral("Cambiado")));
    // Answering no must veto the close: close() returns false, the window stays and the row is
    // still being edited.
    answer = mrNo;
    asked.clear();
    EXPECT_FALSE(f->close());
    EXPECT_EQ(asked, QStringList{QString::fromUtf8("Se encuentra realizando una operación.¿Desea Cancelarla y Salir?")});
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(paciente->Source->State(), DataSetState::Edit);
    answer = mrYes;
    // The second try leaves through the exit action, so both ways out are seen to go through the
    // same question.
    f->ASalir->Execute();
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(paciente->Source->State(), DataSetState::Browse);
    // The changed name was dropped with the edit and not posted on the way out.
    EXPECT_EQ(rows("NOMBRE = 'Cambiado'"), 0);
    // Browsing, the window closes without asking.
    f->show();
    asked.clear();
    EXPECT_TRUE(f->close());
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(BaseForm, SavesAndLoadsItsPreferencesUnderItsName)
{
    {
        // Never shown: only the entity's own preferences are written.
        auto hidden = window(false);
        hidden->SetPrefSave(&prefs);
        hidden->SavePrefs();
        EXPECT_TRUE(prefs.ownItems(QStringLiteral("FormPacienteF")).isEmpty());
        // Store and entity are taken from the window before it is destroyed at the end of this
        // block.
        hidden->SetPrefSave(nullptr);
        hidden->SetDataEntity(nullptr);
    }
    // The hidden window may have written the entity's own items; without this they would mix with
    // what the next block saves.
    prefs.values.clear();
    forms.SetPrefStore(&prefs);
    {
        auto f = window();
        // Index 2 is the toolbar: this call is what makes ToolbarVisible "0" below, while the menu
        // and the buttons keep their "-1". Truth values are stored as "-1" and "0".
        f->SetMTBVisible(2, false);
        f->AFiltrar->Execute();
        // Sets the outer rectangle, frame included, which is the form in which SizePos is stored.
        // The short wait lets the window system apply it before the close saves it.
        SetFrameBounds(f.get(), QRect(40, 50, 700, 480));
        QTest::qWait(20);
        // Closing a window that was shown saves its preferences; nothing here calls SavePrefs().
        f->close();
        EXPECT_EQ(prefs.values.value("FormPacienteF/MenuVisible"), QStringLiteral("-1"));
        EXPECT_EQ(prefs.values.value("FormPacienteF/ToolbarVisible"), QStringLiteral("0"));
        EXPECT_EQ(prefs.values.value("FormPacienteF/ButtonsVisible"), QStringLiteral("-1"));
        EXPECT_EQ(prefs.values.value("FormPacienteF/FilterVisible"), QStringLiteral("-1"));
        EXPECT_EQ(prefs.values.value("FormPacienteF/SearchVisible"), QStringLiteral("0"));
        EXPECT_EQ(prefs.values.value("FormPacienteF/WindowState"), QStringLiteral("0"));
        EXPECT_EQ(prefs.values.value("FormPacienteF/SizePos"), QStringLiteral("40,50,700,480"));
        EXPECT_TRUE(prefs.values.contains("FormPacienteF/ControlWidth"));
        EXPECT_TRUE(prefs.values.contains("FormPacienteF/FilterHeight"));
        f->SetDataEntity(nullptr);
    }
    // Planted over the saved width, so that finding 260 at the end shows the value was loaded and
    // not just left over from the layout.
    prefs.values["FormPacienteF/ControlWidth"] = QStringLiteral("260");
    auto g = forms.getForm(QStringLiteral("PacienteF"), TEntityType::etMain);
    // The broker's look comes after the window's own preferences; read them again.
    g->LoadPrefs();
    EXPECT_FALSE(g->GetMTBVisible(2));
    EXPECT_TRUE(g->GetMTBVisible(1));
    EXPECT_TRUE(g->AFiltrar->isChecked());
    g->show();
    QTest::qWait(20);
    // The same outer rectangle again, frame included.
    EXPECT_EQ(g->frameGeometry(), QRect(40, 50, 700, 480));
    g->close();
    // Checked after the window was shown, when the layout has had its chance to change the width.
    EXPECT_EQ(g->ControlBox->width(), 260);
}

TEST_F(BaseForm, HighlightComesBackOnlyWhileTheControlStillShowsIt)
{
    forms.SetHighlights(clYellow);
    auto f = window();
    auto* nombre = f->findChild<TDEDBEditFrame*>(QStringLiteral("DEFrameNOMBRE"));
    auto* alta = f->findChild<TDEDBEditFrame*>(QStringLiteral("DEFrameALTA"));
    ASSERT_TRUE(nombre && alta);
    const TColor original = nombre->getFieldColor();
    // If the field were yellow to begin with, the comparisons below would pass without showing
    // anything.
    ASSERT_NE(original, clYellow);
    // The handlers are called directly, so the result does not depend on which control really has
    // the focus.
    nombre->OnEnter(nombre);
    EXPECT_EQ(nombre->getFieldColor(), clYellow);
    nombre->OnExit(nombre);
    EXPECT_EQ(nombre->getFieldColor(), original);
    // A control repainted meanwhile keeps its new colour when it is left.
    alta->OnEnter(alta);
    // Stands for a repaint while the field is focused. Leaving it must not bring back the colour
    // kept on entering, because the field no longer shows the highlight.
    alta->setFieldColor(clAqua);
    alta->OnExit(alta);
    EXPECT_EQ(alta->getFieldColor(), clAqua);
    // Turning the highlight off unhooks every control.
    forms.SetHighlights(clNone);
    // The handler itself is gone, so entering a field later cannot colour it.
    EXPECT_FALSE(nombre->OnEnter);
    // The broker's own default is no highlight.
    EXPECT_EQ(TDEFormBroker().HighlightEditFields(), clNone);
}

TEST_F(BaseForm, PrintingRestoresTheRowAndTheControlsWhateverTheReportDoes)
{
    ReportLog& log = reportLog();
    // The log lives as long as the process, so counts from another test are cleared first.
    log = ReportLog{};
    ReportBroker().addClass(TRPacienteA::StaticClass());
    auto f = window();
    ASSERT_TRUE(paciente->AImprimir->isVisible());
    // Row 1 is the reference: the report moves to the last row, 3, so RecNo() can be 1 afterwards
    // only if printing returned to it.
    paciente->Query->First();
    settle(f.get());
    ASSERT_TRUE(paciente->AImprimir->Execute());
    EXPECT_EQ(log.shown, 1);
    EXPECT_EQ(paciente->Query->RecNo(), 1);
    EXPECT_FALSE(paciente->Query->ControlsDisabled());

    // The second print throws out of Mostrar(). The row and the controls have to come back on that
    // way too.
    log.fail = true;
    paciente->AImprimir->Execute();
    EXPECT_EQ(log.shown, 2);
    EXPECT_EQ(log.made, 1);  // one report serves while the entity has only one
    EXPECT_EQ(paciente->Query->RecNo(), 1);
    EXPECT_FALSE(paciente->Query->ControlsDisabled());

    // With several reports the user chooses at every print; a cancelled choice prints nothing.
    log.fail = false;
    ReportBroker().addClass(TRPacienteB::StaticClass());
    // Binding the entity again makes the window look up its reports afresh, now that there are
    // two.
    f->SetDataEntity(nullptr);
    f->SetDataEntity(paciente);
    log.made = log.shown = 0;
    settle(f.get());
    int choices = 0;
    // Runs inside the event loop of the choice dialog, closes the dialog and counts it. If no
    // dialog were open, choices would stay 0 and the check below would fail.
    auto cancelChoice = [&choices] {
        if (QWidget* dlg = QApplication::activeModalWidget()) {
            ++choices;
            dlg->close();
        }
    };
    // The timer has to be started before the print, because Execute() does not return while the
    // dialog is open.
    QTimer::singleShot(100, cancelChoice);
    paciente->AImprimir->Execute();
    EXPECT_EQ(choices, 1);
    EXPECT_EQ(log.made, 0);
    EXPECT_EQ(log.shown, 0);
    EXPECT_EQ(paciente->Query->RecNo(), 1);
    // With a default named, the print goes ahead without asking. There are still two classes, so a
    // report is made for each print: two prints give made 2, where the single class above gave 1.
    ReportBroker().setDefault(QStringLiteral("PacienteF"), QStringLiteral("Listado B"));
    paciente->AImprimir->Execute();
    paciente->AImprimir->Execute();
    EXPECT_EQ(log.made, 2);
    EXPECT_EQ(log.shown, 2);
    // Unbound, the entity no longer prints through the window.
    f->SetDataEntity(nullptr);
    // Leaving the window takes its print handler out of the entity, which would otherwise call
    // into a window that no longer shows it.
    EXPECT_FALSE(paciente->OnPrint());
}

TEST_F(BaseForm, AReportThatRefusesItsEntityIsToldOnceAndNotKept)
{
    // What escapes the print action is shown as the program shows it.
    SetUnhandledExceptionHandler([](const std::exception*, const QString& m) { MessageDlg(m, TMsgDlgType::mtError, mbOK); });
    ReportBroker().addClass(TRPacienteFicha::StaticClass());
    auto f = window();
    auto* w = dynamic_cast<TFormPacienteF*>(f.get());
    ASSERT_TRUE(w);
    RefusalLog& log = refusalLog();
    const QString uno = QStringLiteral("Seleccione un paciente antes de imprimir.");
    const QString clase = QStringLiteral("Clase equivocada");
    struct Caso {
        QString shows, raises;
        QStringList told;
    };
    // The same text told and raised is expected once. A raised text alone is told, and two
    // different texts are both told: with "Seleccione..." shown and "Clase equivocada" raised,
    // asked has two entries.
    for (const Caso& c : {Caso{uno, uno, {uno}}, Caso{{}, clase, {clase}}, Caso{uno, clase, {uno, clase}}}) {
        const std::string caso = (c.shows + QLatin1Char('/') + c.raises).toStdString();
        log = RefusalLog{c.shows, c.raises};
        // A fresh binding, so that the window asks the broker for its one report again.
        f->SetDataEntity(nullptr);
        f->SetDataEntity(paciente);
        // Moves to row 2, so that the check on RecNo() does not pass just because the entity went
        // back to its first row.
        paciente->Query->First();
        paciente->Query->Next();
        settle(f.get());
        asked.clear();
        // The action counts as executed even when the report refuses; the refusal is seen in the
        // messages, not in the return value.
        ASSERT_TRUE(paciente->AImprimir->Execute()) << caso;
        EXPECT_EQ(asked, c.told) << caso;
        EXPECT_EQ(log.shown, 0) << caso;
        // The refusing report was dropped. Had the window kept it, the next print would show a
        // report without an entity and count in log.unbound.
        EXPECT_FALSE(w->Informe()) << caso;
        EXPECT_EQ(paciente->Query->RecNo(), 2) << caso;
        EXPECT_FALSE(paciente->Query->ControlsDisabled()) << caso;

        // Once the cause is mended the next print binds a new report and shows it.
        log.raises.clear();
        asked.clear();
        paciente->AImprimir->Execute();
        EXPECT_TRUE(asked.isEmpty()) << caso;
        EXPECT_EQ(log.shown, 1) << caso;
        EXPECT_EQ(log.unbound, 0) << caso;
        ASSERT_TRUE(w->Informe()) << caso;
        EXPECT_EQ(w->Informe()->DataEntity(), paciente) << caso;
    }
}

TEST_F(BaseForm, SelectionRunsTheWindowModally)
{
    auto f = forms.getForm(QStringLiteral("PacienteF"), TEntityType::etLookup);
    f->SetDataEntity(paciente);
    paciente->Query->Locate(QStringLiteral("CODIGO"), Variant(2));
    bool seleccionarShown = false;
    // DoSelect() blocks in its own event loop, so what the user does has to be queued before it.
    // With f as context the timer is dropped if the window goes first. The button's state is noted
    // inside, since it is hidden again when DoSelect() returns.
    QTimer::singleShot(50, f.get(), [&] {
        seleccionarShown = !f->BSeleccionar->isHidden();
        QTest::keyClick(f->DEGrid1, Qt::Key_S, Qt::ControlModifier);
    });
    EXPECT_TRUE(f->DoSelect());
    EXPECT_TRUE(seleccionarShown);
    EXPECT_FALSE(f->isVisible());
    EXPECT_FALSE(f->ASeleccionar->isVisible());
    // Selecting leaves the entity on the chosen row, where the caller reads the key.
    EXPECT_EQ(paciente->Query->FieldByName(QStringLiteral("CODIGO")).AsInteger(), 2);
    // The three ways out differ: selecting returns true, the exit action gives false with mrNo,
    // and closing the window gives mrCancel.
    QTimer::singleShot(50, f.get(), [&] { f->ASalir->Execute(); });
    EXPECT_FALSE(f->DoSelect());
    EXPECT_EQ(f->ModalResult(), mrNo);
    QTimer::singleShot(50, f.get(), [&] { f->close(); });
    EXPECT_EQ(f->ShowModal(), mrCancel);
}

TEST_F(BaseForm, EnterAndEscInAFrameAskBeforeAcceptingOrCancelling)
{
    auto f = window();
    auto* nombre = f->findChild<TDEDBEditFrame*>(QStringLiteral("DEFrameNOMBRE"));
    ASSERT_TRUE(nombre);
    f->BModificar->click();
    paciente->Query->FieldByName(QStringLiteral("NOMBRE")).SetValue(Variant(QStringLiteral("Anabel")));
    settle(f.get());
    asked.clear();
    answer = mrYes;
    // Called as the frame would call it when Enter is pressed. The yes posts the row, which the
    // count in the database confirms.
    nombre->OnReturn(nombre);
    EXPECT_EQ(asked, QStringList{QString::fromUtf8("¿Aceptar los cambios?")});
    EXPECT_EQ(paciente->Source->State(), DataSetState::Browse);
    EXPECT_EQ(rows("NOMBRE = 'Anabel'"), 1);
    f->BModificar->click();
    paciente->Query->FieldByName(QStringLiteral("NOMBRE")).SetValue(Variant(QStringLiteral("Otra")));
    settle(f.get());
    asked.clear();
    answer = mrNo;
    nombre->OnEscape(nombre);
    EXPECT_EQ(asked, QStringList{QString::fromUtf8("¿Cancelar los cambios?")});
    // A no leaves the edit open, so the same key can ask again; the next Esc is answered yes and
    // cancels.
    EXPECT_EQ(paciente->Source->State(), DataSetState::Edit);
    answer = mrYes;
    nombre->OnEscape(nombre);
    EXPECT_EQ(paciente->Source->State(), DataSetState::Browse);
    // Browsing, Enter asks nothing and only moves on.
    asked.clear();
    nombre->OnReturn(nombre);
    EXPECT_TRUE(asked.isEmpty());
}

// The same from the keyboard while a new row is typed: in a single-line field the first Esc drops
// what was typed there, the next asks before cancelling the row, and only Yes cancels it.
TEST_F(BaseForm, EscTypedInAFieldDropsTheTypingThenAsksToCancelTheNewRow)
{
    auto f = window();
    auto* codigo = f->findChild<TDEDBEditFrame*>(QStringLiteral("DEFrameCODIGO"));
    auto* nombre = f->findChild<TDEDBEditFrame*>(QStringLiteral("DEFrameNOMBRE"));
    auto* alta = f->findChild<TDEDBEditFrame*>(QStringLiteral("DEFrameALTA"));
    ASSERT_TRUE(codigo && nombre && alta);
    const QString question = QString::fromUtf8("¿Cancelar los cambios?");
    // One text field and one date field, since the two may treat typing and Esc in their own way.
    for (TDEDBEditFrame* field : {nombre, alta}) {
        SCOPED_TRACE(field->objectName().toStdString());
        QTest::mouseClick(f->BAgregar, Qt::LeftButton);
        // Agregar has to put the focus in the first field; the keys sent next count on it.
        ASSERT_TRUE(codigo->DBEdit1->hasFocus());
        QTest::keyClicks(codigo->DBEdit1, "7");
        // Leaving the field hands the code over, so the row has its required value and only the
        // cancel keeps it from being stored.
        QTest::keyClick(codigo->DBEdit1, Qt::Key_Tab);
        QWidget* edit = field->DBEdit1;
        edit->setFocus();
        // Read from the edit rather than taken to be blank, because a date field may show
        // separators when it holds nothing.
        const QString empty = field->DBEdit1->text();
        // Digits, so that both the name and the date field accept them.
        QTest::keyClicks(edit, "0101");
        asked.clear();
        QTest::keyClick(edit, Qt::Key_Escape);
        // The first Esc goes to the field: its text is back, nothing is asked and the row is still
        // being inserted.
        EXPECT_TRUE(asked.isEmpty());
        EXPECT_EQ(field->DBEdit1->text(), empty);
        EXPECT_EQ(paciente->Source->State(), DataSetState::Insert);
        answer = mrNo;
        QTest::keyClick(edit, Qt::Key_Escape);
        EXPECT_EQ(asked, QStringList{question});
        EXPECT_EQ(paciente->Source->State(), DataSetState::Insert);
        answer = mrYes;
        QTest::keyClick(edit, Qt::Key_Escape);
        // Two entries, one for the no and one for the yes; the Esc that dropped the typing added
        // none.
        EXPECT_EQ(asked, QStringList({question, question}));
        EXPECT_EQ(paciente->Source->State(), DataSetState::Browse);
        settle(f.get());
        EXPECT_EQ(state(f.get()), "11100G");
        EXPECT_EQ(rows("CODIGO = 7"), 0);
    }
}

TEST_F(BaseForm, InvalidFieldsShowInTheirPanelAndTheStatusShowsReadOnly)
{
    auto f = window();
    f->BModificar->click();
    Field& nombre = paciente->Query->FieldByName(QStringLiteral("NOMBRE"));
    // The field is marked by hand, so the panel and Aceptar are tested without depending on a rule
    // that would reject the name.
    paciente->AddInvalid(&nombre, QStringLiteral("Debe especificar un contenido para Nombre"));
    settle(f.get());
    EXPECT_TRUE(f->AInvalidos->isVisible());
    EXPECT_FALSE(f->Panel5->isHidden());
    EXPECT_EQ(f->Panel5->text(), QString::fromUtf8("Hay 1 campo/s cuyo contenido no es válido: Debe especificar un contenido para Nombre"));
    EXPECT_FALSE(f->BAceptar->isEnabled());
    paciente->RemoveInvalid(&nombre);
    settle(f.get());
    EXPECT_TRUE(f->Panel5->isHidden());
    // Ends the edit before the read-only mark is set on the entity.
    f->BCancelar->click();
    EXPECT_EQ(f->StatusBar1->PanelText(2), QString());
    paciente->SetReadOnly(true);
    // The status bar is refreshed by hand here, as the test does not wait for its own update.
    f->UpdateStatus();
    EXPECT_EQ(f->StatusBar1->PanelText(2), QStringLiteral("SOLO LECTURA"));
    paciente->SetReadOnly(false);
}

TEST_F(BaseForm, InsertingThroughTheWindowStartsTheRowWithThePresetValues)
{
    auto f = forms.getForm(QStringLiteral("PacienteF"), TEntityType::etLookup);
    f->SetDataEntity(paciente);
    TFieldMatchList preset;
    preset.Add(QStringLiteral("OBRA"), Variant(2));
    preset.Add(QStringLiteral("NOMBRE"), Variant(QStringLiteral("Nuevo")));
    DataSetState during = DataSetState::Inactive;
    QString nombre;
    // DoInsert() runs the window modally, so the state and the preset name are read from inside
    // and compared after it returns.
    QTimer::singleShot(100, f.get(), [&] {
        during = paciente->Source->State();
        nombre = paciente->Query->FieldByName(QStringLiteral("NOMBRE")).AsString();
        f->ASalir->Execute();
    });
    answer = mrYes;  // leaving cancels the new row
    // False because the window was left without accepting; the count of three below shows that the
    // preset row was not stored.
    EXPECT_FALSE(f->DoInsert(&preset));
    EXPECT_EQ(during, DataSetState::Insert);
    EXPECT_EQ(nombre, QStringLiteral("Nuevo"));
    EXPECT_EQ(paciente->Source->State(), DataSetState::Browse);
    EXPECT_EQ(rows("1 = 1"), 3);
}

TEST_F(BaseForm, AnActiveWindowTakesTheValidatedEntitysEventsIntoTheWaitState)
{
    broker.addClass(TEntidadObraV::StaticClass());
    auto* obra = dynamic_cast<TValidatedDataEntity*>(broker.getEntity(QStringLiteral("ObraSocialV"), TEntityType::etMain));
    ASSERT_TRUE(obra);
    auto f = forms.getForm(QStringLiteral("ObraSocialV"), TEntityType::etMain);
    f->SetDataEntity(obra);
    EXPECT_FALSE(obra->getOnAction(0));  // not before the window is active
    f->show();
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
    // Index 0 is the event before and index 1 the one after, for opening and for scrolling alike.
    ASSERT_TRUE(obra->getOnAction(0) && obra->getOnAction(1) && obra->getScrollAction(0) && obra->getScrollAction(1));
    WaitState& w = WaitState::instance();
    // Opening and activating may already have moved the count, so the scroll is measured against
    // this value and not against zero.
    const int before = w.Count();
    // The first scroll event starts a wait and the second ends it. They are called directly, so no
    // row has to move.
    obra->getScrollAction(0)(obra);
    EXPECT_EQ(w.Count(), before + 1);
    obra->getScrollAction(1)(obra);
    EXPECT_EQ(w.Count(), before);
    f->SetDataEntity(nullptr);
    // The events refer to the window, so unbinding takes them back, and the wait state is left
    // with no open level.
    EXPECT_FALSE(obra->getOnAction(0));
    EXPECT_EQ(w.Count(), 0);
}

// Which stage a key reaches first, by window state and focus. "-" is a key nobody takes.
TEST_F(BaseForm, KeyPrecedenceTable)
{
    auto f = window();
    auto* nombre = f->findChild<TDEDBEditFrame*>(QStringLiteral("DEFrameNOMBRE"));
    ASSERT_TRUE(nombre);
    QString fired;
    // Puts a tag in front of an action's own handler and then runs that handler, so the action
    // still does its work. The tags pile up in one string: if a key reached two actions, fired
    // would hold both names and match no row of the table.
    auto watch = [&](TAction* a, const char* tag) {
        auto old = a->OnExecute;
        a->OnExecute = [&fired, tag, old](TAction* s) {
            fired += QString::fromLatin1(tag);
            if (old) old(s);
        };
    };
    watch(paciente->AAgregar, "Agregar");
    watch(paciente->AAceptar, "Aceptar");
    watch(paciente->ACancelar, "Cancelar");
    watch(paciente->AModificar, "Modificar");
    watch(paciente->AOrdenar, "Ordenar");
    watch(f->APMFilBus, "PMFilBus");
    watch(f->ABuscar, "Buscar");
    watch(f->AFiltrar, "Filtrar");
    watch(f->ASeleccionar, "Seleccionar");
    // Popups would block the test: watching stands for them.
    paciente->AOrdenar->OnExecute = [&fired](TAction*) { fired += QStringLiteral("Ordenar"); };
    f->APMFilBus->OnExecute = [&fired](TAction*) { fired += QStringLiteral("PMFilBus"); };
    f->AMostrarPrincipal->OnExecute = [&fired](TAction*) { fired += QStringLiteral("Principal"); };
    // Replaced and not just watched, so that Ctrl+B neither asks nor deletes a row the later cases
    // need.
    paciente->ABorrar->OnExecute = [&fired](TAction*) { fired += QStringLiteral("Borrar"); };

    struct Row {
        const char* state;  // "browse" or "edit"
        const char* focus;  // "grid" or "edit"
        QKeyCombination key;
        const char* winner;
    };
    // Each row gives the window's state, the control that gets the key, the key and the action
    // expected. The same key appears under several states, because a disabled action lets the key
    // pass on to the next taker.
    const Row table[] = {
        {"browse", "grid", Qt::CTRL | Qt::Key_F6, "Ordenar"},    // the sort action before APMFilBus
        {"edit", "grid", Qt::CTRL | Qt::Key_F6, "PMFilBus"},     // sorting is off while editing
        {"browse", "grid", Qt::CTRL | Qt::Key_A, "Agregar"},     // primary shortcut
        {"edit", "grid", Qt::CTRL | Qt::Key_A, "Aceptar"},       // Agregar is off: Aceptar's second key
        {"edit", "edit", Qt::CTRL | Qt::Key_A, "-"},             // the editor keeps select all
        {"edit", "grid", Qt::CTRL | Qt::Key_C, "Cancelar"},      // Cancelar's second key
        {"edit", "edit", Qt::CTRL | Qt::Key_C, "-"},             // the editor keeps copy
        {"edit", "edit", Qt::CTRL | Qt::Key_F5, "Cancelar"},     // no editing key: the window's
        {"browse", "grid", Qt::CTRL | Qt::Key_M, "Modificar"},
        {"browse", "grid", Qt::CTRL | Qt::Key_S, "-"},           // Seleccionar is hidden
        {"browse", "grid", Qt::CTRL | Qt::Key_F7, "Buscar"},
        {"browse", "grid", Qt::CTRL | Qt::Key_F8, "Filtrar"},
        {"edit", "grid", Qt::CTRL | Qt::Key_F7, "-"},            // the strips are off while editing
        {"browse", "grid", Qt::SHIFT | Qt::CTRL | Qt::Key_F8, "-"},  // nothing to expand
        {"edit", "edit", Qt::CTRL | Qt::Key_F2, "Principal"},  // no control shows it; it runs while enabled
        {"browse", "grid", Qt::CTRL | Qt::Key_B, "Borrar"},
        {"edit", "grid", Qt::CTRL | Qt::Key_B, "-"},               // Borrar is off while editing
    };
    for (const Row& r : table) {
        // Each case starts from the first row while browsing, or from an edit of it, and the
        // actions are settled so that the key meets the right enabled states.
        paciente->Query->First();
        if (QString::fromLatin1(r.state) == QLatin1String("edit")) paciente->Query->Edit();
        settle(f.get());
        QWidget* target = QString::fromLatin1(r.focus) == QLatin1String("edit") ? static_cast<QWidget*>(nombre->DBEdit1)
                                                                                 : static_cast<QWidget*>(f->DEGrid1);
        // Cleared last, so that only what the key itself sets off is compared.
        fired.clear();
        QTest::keyClick(target, r.key.key(), r.key.keyboardModifiers());
        // The dash becomes an empty string, so a key that nobody takes must leave fired empty.
        const QString expected = QString::fromLatin1(r.winner) == QLatin1String("-") ? QString() : QString::fromLatin1(r.winner);
        EXPECT_EQ(fired, expected) << r.state << " " << r.focus << " " << QKeySequence(r.key).toString().toStdString();
        // Some keys really act: Ctrl+A while browsing opens a new row and Ctrl+F7 opens the search
        // strip. Both are undone here, or the next case would start in the wrong state.
        if (paciente->Source->State() != DataSetState::Browse) paciente->Query->Cancel();
        if (f->ABuscar->isChecked()) f->ABuscar->setChecked(false);
        if (f->AFiltrar->isChecked()) f->AFiltrar->setChecked(false);
    }
}

TEST_F(BaseForm, SearchStripLocatesAndFilterStripFilters)
{
    auto f = window();
    auto* form = static_cast<TFormPacienteF*>(f.get());
    // The edit of the filter strip is not in this list; only the search criterion is.
    ASSERT_EQ(f->GetSearchCtrlList().size(), 1);
    // The name criterion shows only while the rows are sorted by name.
    paciente->SetSortGroup(0);
    EXPECT_TRUE(form->Buscador->isHidden());
    paciente->SetSortGroup(1);
    EXPECT_FALSE(form->Buscador->isHidden());
    // The beginning of a name is enough: "Car" has to stop at "Carla".
    form->Buscador->SearchEdit->setText(QStringLiteral("Car"));
    f->DoBuscar(form->Buscador->SearchEdit);
    EXPECT_EQ(paciente->Query->FieldByName(QStringLiteral("NOMBRE")).AsString(), QStringLiteral("Carla"));

    form->Filtro->SearchEdit->setText(QStringLiteral("B"));
    f->DoFiltrar(form->Filtro->SearchEdit);
    // "B" leaves Bruno alone. An empty criterion, run through the same call further down, brings
    // the three rows back.
    EXPECT_EQ(paciente->Query->RecordCount(), 1);
    // The caption of the strip changes colour while a filter is on, so a short list is not taken
    // for the whole table.
    EXPECT_EQ(f->PanelFiltrar->StaticText1->palette().color(QPalette::WindowText), ToQColor(clHighlightText));
    form->Filtro->SearchEdit->clear();
    f->DoFiltrar(form->Filtro->SearchEdit);
    EXPECT_EQ(paciente->Query->RecordCount(), 3);
}

TEST_F(BaseForm, BrokerKeepsTheHighestVersionAndPushesTheLook)
{
    TDEFormBroker b;
    b.addClass(TFormPacienteF::StaticClass());
    b.addClass(TFormPacienteVieja::StaticClass());
    // 0.5 was added after 1.0 and changed nothing; 2.0 then takes over the single place, so the
    // count stays 1.
    EXPECT_EQ(b.GetClass(0), TFormPacienteF::StaticClass());
    b.addClass(TFormPacienteNueva::StaticClass());
    EXPECT_EQ(b.ClassCount(), 1);
    EXPECT_EQ(b.GetClass(0), TFormPacienteNueva::StaticClass());
    // An index past the end gives null.
    EXPECT_EQ(b.GetClass(1), nullptr);
    // The broker now holds version 2.0, so removing 1.0 finds nothing of its own to take out.
    b.removeClass(TFormPacienteF::StaticClass());  // another version: stays
    EXPECT_EQ(b.ClassCount(), 1);
    b.removeClass(TFormPacienteNueva::StaticClass());
    EXPECT_EQ(b.ClassCount(), 0);
    // With no class left the broker still returns a window, the plain base one.
    EXPECT_EQ(b.getForm(QStringLiteral("PacienteF"), TEntityType::etMain)->FormClassType(), TDEBaseForm::StaticClass());

    forms.SetPrefStore(&prefs);
    auto one = window();
    auto two = forms.getForm(QStringLiteral("SinVentana"), TEntityType::etMain);
    two->show();
    EXPECT_EQ(two->FormType(), TEntityType::etMain);
    // One call on the broker reaches both open windows, and each saves the change under its own
    // name.
    forms.SetTVisible(false);
    EXPECT_FALSE(one->GetMTBVisible(2));
    EXPECT_FALSE(two->GetMTBVisible(2));
    EXPECT_EQ(prefs.values.value("FormPacienteF/ToolbarVisible"), QStringLiteral("0"));
    EXPECT_EQ(prefs.values.value("DEBaseForm/ToolbarVisible"), QStringLiteral("0"));
    forms.SetGridColor(clCream);
    EXPECT_EQ(one->getGridColor(), clCream);
    forms.SetBkColor(clSilver);
    EXPECT_EQ(two->getBackColor(), clSilver);
    // Unbinds the shared entity before the windows are destroyed at the end of the test.
    one->SetDataEntity(nullptr);
}

// The wait state on a fake clock: nesting, the cursor, the watchdog and its adaptation.
TEST(WaitStateTest, NestsUnwindsAndAdaptsItsInterval)
{
    test::app();
    WaitState& w = WaitState::instance();
    w.Reset();
    qint64 now = 1000;
    // The clock reads the local variable by reference, so assigning now moves the time. It has to
    // be taken out before the test returns, which is done near the end.
    w.SetClock([&] { return now; });
    EXPECT_EQ(w.Interval(), 900);
    w.Start();
    ASSERT_TRUE(QGuiApplication::overrideCursor());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    now = 1100;
    w.Start();  // nested: only the timer restarts
    EXPECT_EQ(w.Count(), 2);
    EXPECT_EQ(w.StartTick(), 1100);
    now = 1200;
    // The inner end leaves one level open and restarts the measure at 1200, the tick the late end
    // will use.
    w.End();
    EXPECT_EQ(w.Count(), 1);
    EXPECT_EQ(w.StartTick(), 1200);
    EXPECT_TRUE(w.TimerActive());
    // The end never arrives: the watchdog unwinds and the cursor comes back.
    now = 2100;
    // Called directly instead of waiting for the timer. It ends the last level, which would clear
    // the tick, and then puts 1200 back.
    w.Timeout();
    EXPECT_EQ(w.Count(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(w.StartTick(), 1200);  // kept for the late end
    EXPECT_FALSE(w.TimerActive());
    // The late end: four thirds of the wait it measured.
    now = 4200;
    w.End();
    // 4200 - 1200 is 3000 ms, so the interval becomes 4000 ms. The count was already 0 and must
    // not go below it.
    EXPECT_EQ(w.Interval(), 3000 / 3 * 4);
    EXPECT_EQ(w.Count(), 0);
    w.SetClock(nullptr);
    w.Reset();
    // Reset() also drops the learned interval, so the next test starts from 900 ms.
    EXPECT_EQ(w.Interval(), 900);
}

TEST(WaitStateTest, AnUnbalancedStartIsUnwoundByTheTimer)
{
    test::app();
    WaitState& w = WaitState::instance();
    w.Reset();
    w.Start();
    EXPECT_TRUE(QGuiApplication::overrideCursor());
    // Uses the real timer: 1300 ms is past the first interval of 900 ms, and one firing is enough
    // for the single open level.
    QTest::qWait(1300);
    EXPECT_EQ(w.Count(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    w.Reset();
}

}  // namespace

TEST_F(BaseForm, AWindowWithoutStoredBoundsOpensOnScreenBelowTheMainMenu)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // A short main window near the top left corner, whose menu is the line the entity windows have
    // to stay below.
    QMainWindow main;
    main.menuBar()->addMenu(QStringLiteral("&Sistema"));
    main.setGeometry(area.left() + 20, area.top() + 30, 600, 100);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    TDEBaseForm::SetMainWindow(&main);
    // The lower edge of the menu in screen coordinates, to be compared with the top of the
    // window's outer frame.
    const int menuBottom = main.menuBar()->mapToGlobal(QPoint(0, main.menuBar()->height())).y();
    struct Case {
        const char* what;
        QRect before;  // where the window stood when created
    };
    // Three starting places that each break the rule in another way: covering the menu, outside
    // the screen, and too tall to fit without being made smaller.
    const Case cases[] = {
        {"at the corner, over the menu", QRect(0, 0, 632, 490)},
        {"off the screen", QRect(area.right() + 300, area.bottom() + 300, 632, 490)},
        {"taller than the screen", QRect(10, 10, 632, area.height() + 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Not shown yet, so that the starting rectangle can be set before the first show places
        // the window.
        auto f = window(false);
        f->setGeometry(c.before);
        f->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
        // The frame may be added by the window system a little after the window is exposed, and
        // the checks below measure the frame too.
        QTest::qWait(20);
        const QRect got = f->frameGeometry();
        EXPECT_TRUE(area.contains(got)) << got.x() << "," << got.y() << " " << got.width() << "x" << got.height();
        EXPECT_GE(got.top(), menuBottom);
        // The window is lined up with the left edge of the main window.
        EXPECT_EQ(got.left(), main.frameGeometry().left());
        f->close();
        f->SetDataEntity(nullptr);
    }
    // The main window is a local of this test, so the pointer to it is withdrawn before it goes.
    TDEBaseForm::SetMainWindow(nullptr);
}

TEST_F(BaseForm, TypingTheLastRequiredFieldEnablesAceptarAndTheStripSaysWhyItIsOff)
{
    auto f = window();
    f->BAgregar->click();
    settle(f.get());
    auto* codigo = f->findChild<TDEDBEditFrame*>(QStringLiteral("DEFrameCODIGO"));
    ASSERT_TRUE(codigo);
    // The full text of the strip for the one missing field, with its label and not its column
    // name.
    const QString why = QString::fromUtf8("Hay 1 campo/s cuyo contenido no es válido: Debe especificar un contenido para Código");
    struct Step {
        const char* what;
        QString keys;  // typed into the edit, which keeps the focus
        bool aceptar;
    };
    // The steps build on each other in one edit: "1", then "127", then three backspaces back to
    // empty, then "7". The last one leaves the code that is posted at the end.
    const Step steps[] = {
        {"nothing typed", QString(), false},
        {"a digit typed", QStringLiteral("1"), true},
        {"more digits", QStringLiteral("27"), true},
        {"all erased again", QStringLiteral("\b\b\b"), false},
        {"typed once more", QStringLiteral("7"), true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Keys go one by one, as a user types them, and a backspace character becomes the
        // Backspace key. The field is not left in between, so Aceptar has to follow the typing
        // itself.
        for (QChar c : s.keys) {
            if (c == QLatin1Char('\b'))
                QTest::keyClick(codigo->DBEdit1, Qt::Key_Backspace);
            else
                QTest::keyClicks(codigo->DBEdit1, QString(c));
        }
        settle(f.get());
        EXPECT_TRUE(codigo->DBEdit1->hasFocus());
        EXPECT_EQ(f->BAceptar->isEnabled(), s.aceptar);
        // The strip and the button go together: the strip is hidden exactly when Aceptar is on.
        EXPECT_EQ(f->Panel5->isHidden(), s.aceptar);
        if (!s.aceptar) EXPECT_EQ(f->Panel5->text(), why);
    }
    // Clicking the enabled button posts what was typed.
    QTest::mouseClick(f->BAceptar, Qt::LeftButton);
    EXPECT_EQ(paciente->Source->State(), DataSetState::Browse);
    EXPECT_EQ(rows("CODIGO = 7"), 1);
}

// The key box of a lookup field at the default font and at one and a half times it, in the
// edit area as it opens and in a narrow one: at the larger font it holds at least as many digits
// as at the default (the whole longest code where there is room) unless it already takes as
// much of the row as the description, and at the default font it keeps the width the layout
// rule gives.
TEST_F(BaseForm, LookupKeyBoxKeepsItsDigitsAtALargerFont)
{
    const QString code = QStringLiteral("2147483647");  // as many digits as an integer key holds
    // The longest key gets a real insurer and a patient who uses it, so the box shows it through
    // the normal lookup.
    tmp.exec("INSERT INTO OBRA VALUES (2147483647, 'Unión Personal')");
    tmp.exec("UPDATE PACIENTE SET OBRA = 2147483647 WHERE CODIGO = 1");
    const QFont normal = QApplication::font();
    // Puts the application's font back in its destructor, so the larger font does not reach other
    // tests even when an ASSERT leaves this one early.
    struct Restore {
        QFont font;
        ~Restore() { QApplication::setFont(font); }
    } restore{normal};
    // The digits seen at the default font for each area width. The second pass compares with them,
    // so 1.0 has to come before 1.5 in the loop.
    QMap<QString, int> atDefault;
    for (const double scale : {1.0, 1.5}) {
        QFont font = normal;
        font.setPointSizeF(normal.pointSizeF() * scale);
        QApplication::setFont(font);
        // "half" means that no width is stored and the window opens with its own; "260" is stored
        // as ControlWidth.
        for (const QString& area : {QStringLiteral("half"), QStringLiteral("260")}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(scale).arg(area).toStdString());
            const bool narrow = area != QLatin1String("half");
            prefs.values.clear();
            if (narrow) prefs.values[QStringLiteral("FormPacienteF/ControlWidth")] = area;
            auto f = window(false);
            // The store is attached before the window is shown, so that the planted width is there
            // when it opens.
            if (narrow) f->SetPrefSave(&prefs);
            f->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
            settle(f.get());
            // Patient 1 is the one given the long key above.
            ASSERT_TRUE(paciente->Query->Locate(QStringLiteral("CODIGO"), 1));
            QApplication::processEvents();
            auto* obra = f->findChild<TDEDBLookupEditFrame*>(QStringLiteral("DEFrameOBRA"));
            ASSERT_TRUE(obra);
            EXPECT_EQ(obra->DBEdit1->text(), code);
            // The description must end inside the frame, and the key box must not be wider than
            // it, whatever the font.
            EXPECT_LE(obra->DBEdit2->geometry().right(), obra->contentsRect().right());
            EXPECT_GE(obra->DBEdit2->width(), obra->DBEdit1->width());
            const int shown = test::DigitsShown(obra->DBEdit1);
            if (scale == 1.0) {
                atDefault[area] = shown;
                // The row without the label and a gap of 6. The key box gets three tenths of it,
                // cut to a whole number: a room of 205 gives 61.
                const int room = obra->contentsRect().width() - obra->Label1->width() - 6;
                EXPECT_EQ(obra->DBEdit1->width(), static_cast<int>(room * 0.3));
            } else if (obra->DBEdit1->width() < obra->DBEdit2->width()) {
                // No more is asked than the whole code: if 12 digits fitted at the default font,
                // 10 are enough now; if 6 fitted, 6 are needed. A key box already as wide as the
                // description is left out of this check.
                EXPECT_GE(shown, std::min<int>(atDefault.value(area), code.size()));
            }
            if (!narrow) EXPECT_GE(shown, code.size());
            f->grab().save(QDir(qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath()))
                               .filePath(QStringLiteral("baseform-lookup-%1-%2.png").arg(scale).arg(area)));
            // The store is taken off first, because closing a shown window saves its preferences.
            if (narrow) f->SetPrefSave(nullptr);
            f->close();
        }
    }
}

TEST_F(BaseForm, KeysTypedRightAfterAgregarReachTheFirstField)
{
    auto f = window();
    auto* codigo = f->findChild<TDEDBEditFrame*>(QStringLiteral("DEFrameCODIGO"));
    ASSERT_TRUE(codigo);
    // Rounds 0, 2 and 4 click the button, while 1 and 3 run the action with the focus in the grid.
    // Repeating shows that a cancelled row leaves nothing behind that spoils the next one.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        settle(f.get());
        // The way a user starts: a click on Agregar, or its shortcut from the grid.
        if (round % 2 == 0) {
            QTest::mouseClick(f->BAgregar, Qt::LeftButton);
        } else {
            f->DEGrid1->setFocus();
            paciente->AAgregar->Execute();
        }
        // No event loop turn in between: the keys come at once.
        QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : f.get(), QStringLiteral("4%1").arg(round));
        EXPECT_EQ(codigo->DBEdit1->text(), QStringLiteral("4%1").arg(round));
        EXPECT_TRUE(codigo->DBEdit1->hasFocus());
        // Cancelling returns to browsing, from which the next round can insert again.
        QTest::mouseClick(f->BCancelar, Qt::LeftButton);
        ASSERT_EQ(paciente->Source->State(), DataSetState::Browse);
    }
    // Agregar while another window is active: the keys reach the field once this one is.
    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // The action runs while the other window is active, so the first field cannot take the
    // keyboard yet; its claim has to last until the window is activated.
    paciente->AAgregar->Execute();
    QApplication::processEvents();
    f->activateWindow();
    QApplication::setActiveWindow(f.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
    // Nothing sets the focus by hand after the activation: if the claim were lost, "88" would land
    // elsewhere.
    QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : f.get(), QStringLiteral("88"));
    EXPECT_EQ(codigo->DBEdit1->text(), QStringLiteral("88"));
    QTest::mouseClick(f->BCancelar, Qt::LeftButton);
}
