// Entities on an embedded Firebird database: posting, cancelling and deleting through the
// cached-updates query, failed applies, read-only entities, missing tables, validation
// messages, counting and change notifications between instances.
#include "framework/core/UDataEntity.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/TestApp.h"

#include "platform/db/DbError.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"

#include "platform/ui/ShortcutDispatcher.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <QMap>

using namespace qx;

namespace {

// Returns the script as separate lines in the form runCreateScript reads: a semicolon closes a
// statement and an empty line asks for a commit. The empty line before the INSERT matters, because
// Firebird needs the CREATE TABLE committed before another statement can use the table. The seed
// row leaves ALTA null.
QStringList createPersona(const QString& table)
{
    return {QStringLiteral("CREATE TABLE %1 (").arg(table), QStringLiteral("  CODIGO INTEGER NOT NULL PRIMARY KEY,"),
            QStringLiteral("  NOMBRE VARCHAR(40) NOT NULL,"), QStringLiteral("  ALTA DATE"), QStringLiteral(");"),
            QString(), QStringLiteral("INSERT INTO %1 (CODIGO, NOMBRE) VALUES (1, 'Ana');").arg(table)};
}

// Looks the table up in Firebird's own catalogue, leaving system tables out. Unquoted names are
// stored there in upper case, so both sides are raised to upper case and a caller may pass the
// name in any case.
bool tableExists(Database* db, const QString& table)
{
    SqlStatement st(db);
    st.SetSQL({QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS"),
               QStringLiteral("WHERE RDB$SYSTEM_FLAG = 0 AND UPPER(RDB$RELATION_NAME) = :NOMBRE")});
    st.ParamByName(QStringLiteral("NOMBRE")).SetAsString(table.toUpper());
    // A transaction already running is reused, and one started here stays open on return: Close
    // below ends the cursor, not the transaction.
    if (!st.GetTransaction()->InTransaction()) st.GetTransaction()->StartTransaction();
    st.ExecQuery();
    const bool found = !st.Eof();
    st.Close();
    return found;
}

// Runs a create script as the host's handler does: structure, commit, seed rows.
void runCreateScript(TDataEntity* e)
{
    QStringList script;
    // getCreateSQL is static, so it is reached through the class object of the instance. That way
    // a Cliente entity yields the CLIENTE script even though e is a TDataEntity pointer.
    e->ClassType()->getCreateSQL(script);
    Database* db = e->GetDatabase();
    Transaction* tr = db->DefaultTransaction();
    QStringList statement;
    for (const QString& line : script) {
        // An empty line commits what has run so far and adds nothing to the statement being
        // gathered. CommitRetaining keeps the transaction usable, so the next statement needs no
        // new start.
        if (line.isEmpty()) {
            tr->CommitRetaining();
            continue;
        }
        statement << line;
        // A semicolon anywhere in a line ends the statement, so a script may not hold one inside a
        // literal, nor put two statements on one line. Lines after the last semicolon are gathered
        // but not run.
        if (line.contains(QLatin1Char(';'))) {
            SqlStatement st(db, tr);
            // With parameter checking off, a colon in the script text is left as it stands instead
            // of being read as the start of a parameter name.
            st.SetParamCheck(false);
            QString text = statement.join(QLatin1Char('\n'));
            // Cuts from the last semicolon to the end, since the server takes a single statement
            // without its terminator. For "AB;" the size is 3 and the index 2, so one character
            // goes and "AB" remains.
            text.chop(text.size() - text.lastIndexOf(QLatin1Char(';')));
            st.SetSQLText(text);
            st.ExecQuery();
            statement.clear();
        }
    }
    // The seed INSERT has no empty line after it, so this commit is the one that stores it.
    tr->CommitRetaining();
}

}  // namespace

// Base of the other test entities. Its SQL and its existence check take the table name from the
// virtual table(), so a subclass over a table with the same columns overrides that name and its
// create script and inherits the rest.
class TEntidadPersona : public TDataEntity {
    QX_ENTITY_CLASS(TEntidadPersona, TDataEntity)
public:
    static QString Clase() { return QStringLiteral("Persona"); }
    static QString Nombre(bool acc) { return acc ? QStringLiteral("&Personas") : QStringLiteral("Personas"); }
    static bool Abstracta() { return false; }
    static void getCreateSQL(QStringList& l) { l = createPersona(QStringLiteral("PERSONA")); }
    bool TableExists() override { return tableExists(GetDatabase(), table()); }
    virtual QString table() const { return QStringLiteral("PERSONA"); }

protected:
    // Calls the virtual table() while building the SQL, so it must run on a fully constructed
    // object. Run from a base constructor it would not reach the override in TEntidadCliente, and
    // the statements would name PERSONA.
    void initialize() override
    {
        TDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT CODIGO, NOMBRE, ALTA"), QStringLiteral("FROM %1").arg(table()),
                        QStringLiteral("ORDER BY CODIGO")};
        ABMObject->InsertSQL() = {QStringLiteral("INSERT INTO %1 (CODIGO, NOMBRE, ALTA)").arg(table()),
                                  QStringLiteral("VALUES (:CODIGO, :NOMBRE, :ALTA)")};
        ABMObject->ModifySQL() = {QStringLiteral("UPDATE %1 SET CODIGO = :CODIGO, NOMBRE = :NOMBRE, ALTA = :ALTA").arg(table()),
                                  QStringLiteral("WHERE CODIGO = :OLD_CODIGO")};
        ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM %1 WHERE CODIGO = :OLD_CODIGO").arg(table())};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadPersona)

// The same table, read-only: only the placeholders, with blanks and line breaks.
class TEntidadPersonaLectura : public TEntidadPersona {
    QX_ENTITY_CLASS(TEntidadPersonaLectura, TEntidadPersona)
public:
    static QString Clase() { return QStringLiteral("PersonaLectura"); }

protected:
    void initialize() override
    {
        TEntidadPersona::initialize();
        // The three placeholders carry their whitespace in different places: leading blanks and an
        // empty last line, trailing blanks, then an empty first line and a tab. ReadOnly() has to
        // see through each form for the read-only test to pass.
        ABMObject->InsertSQL() = {QStringLiteral("  NOINSERT"), QString()};
        ABMObject->ModifySQL() = {QStringLiteral("NOUPDATE  ")};
        ABMObject->DeleteSQL() = {QString(), QStringLiteral("\tNODELETE")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadPersonaLectura)

// Two more classes over tables that start missing.
class TEntidadCliente : public TEntidadPersona {
    QX_ENTITY_CLASS(TEntidadCliente, TEntidadPersona)
public:
    static QString Clase() { return QStringLiteral("Cliente"); }
    static QString Nombre(bool) { return QStringLiteral("Clientes"); }
    // A static method cannot call table(), so the name is written here and again in the override
    // below. The two must agree: otherwise the script would create one table while TableExists and
    // the queries look for another.
    static void getCreateSQL(QStringList& l) { l = createPersona(QStringLiteral("CLIENTE")); }
    QString table() const override { return QStringLiteral("CLIENTE"); }
};
QX_DEFINE_ENTITY_CLASS(TEntidadCliente)

class TEntidadPrestador : public TEntidadPersona {
    QX_ENTITY_CLASS(TEntidadPrestador, TEntidadPersona)
public:
    static QString Clase() { return QStringLiteral("Prestador"); }
    static QString Nombre(bool) { return QStringLiteral("Prestadores"); }
    static void getCreateSQL(QStringList& l) { l = createPersona(QStringLiteral("PRESTADOR")); }
    QString table() const override { return QStringLiteral("PRESTADOR"); }
};
QX_DEFINE_ENTITY_CLASS(TEntidadPrestador)

// A class whose query can never open: its table exists, its SQL names a missing column.
class TEntidadRota : public TEntidadPersona {
    QX_ENTITY_CLASS(TEntidadRota, TEntidadPersona)
public:
    static QString Clase() { return QStringLiteral("Rota"); }

protected:
    void initialize() override
    {
        TEntidadPersona::initialize();
        // Replaces the select alone. TableExists still finds PERSONA, so creating a table cannot
        // cure the failure and validation has to drop the class.
        Query->SQL() = {QStringLiteral("SELECT NO_EXISTE FROM PERSONA")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadRota)

// The same table one column later: the stored table differs until it is altered.
class TEntidadPersonaNota : public TEntidadPersona {
    QX_ENTITY_CLASS(TEntidadPersonaNota, TEntidadPersona)
public:
    static QString Clase() { return QStringLiteral("PersonaNota"); }
    static QString Nombre(bool) { return QStringLiteral("Personas con nota"); }
    // Reports a difference as long as the catalogue holds no NOTA column for PERSONA, and stops
    // doing so once the alter handler has added it. The field name is trimmed because the
    // catalogue pads names with blanks.
    bool TableDifferent() override
    {
        SqlStatement st(GetDatabase());
        st.SetSQL({QStringLiteral("SELECT 1 FROM RDB$RELATION_FIELDS"),
                   QStringLiteral("WHERE RDB$RELATION_NAME = 'PERSONA' AND TRIM(RDB$FIELD_NAME) = 'NOTA'")});
        st.ExecQuery();
        const bool hasNota = !st.Eof();
        st.Close();
        return !hasNota;
    }

protected:
    void initialize() override
    {
        TEntidadPersona::initialize();
        Query->SQL() = {QStringLiteral("SELECT CODIGO, NOMBRE, ALTA, NOTA FROM PERSONA")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadPersonaNota)

// Every column of PERSONA, whatever it has when the query is compiled; the count each class saw.
QMap<QString, int> g_fieldsSeen;
class TEntidadPersonaEntera : public TEntidadPersona {
    QX_ENTITY_CLASS(TEntidadPersonaEntera, TEntidadPersona)
public:
    static QString Clase() { return QStringLiteral("PersonaEntera"); }
    void Open() override
    {
        TEntidadPersona::Open();
        // Runs after the inherited Open, so a failed open records nothing. The key comes from
        // ClaseEntidad(), which lets the subclass below store its count under its own name without
        // overriding Open again.
        g_fieldsSeen[ClaseEntidad()] = Query->FieldCount();
    }

protected:
    void initialize() override
    {
        TEntidadPersona::initialize();
        // The column list is left to the server on purpose: the same text gives three fields
        // before NOTA is added and four after it.
        Query->SQL() = {QStringLiteral("SELECT * FROM PERSONA")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadPersonaEntera)

class TEntidadPersonaEnteraDespues : public TEntidadPersonaEntera {
    // Differs from its parent in the class name alone, so both compile exactly the same query
    // text. The alter test registers one before and one after the class that changes the table.
    QX_ENTITY_CLASS(TEntidadPersonaEnteraDespues, TEntidadPersonaEntera)
public:
    static QString Clase() { return QStringLiteral("PersonaEnteraDespues"); }
};
QX_DEFINE_ENTITY_CLASS(TEntidadPersonaEnteraDespues)

class DataEntityDb : public ::testing::Test {
protected:
    // Declared before the broker, so it is destroyed after it: members go in reverse order, and
    // the database outlives the broker and its entities.
    test::TempDatabase tmp{QStringLiteral("entity")};
    TEntityBroker broker;
    struct Shown {
        QString text;
        TMsgDlgType type;
        TMsgDlgButtons buttons;
    };
    QList<Shown> shown;
    QList<int> answers;  // taken in order; mrYes when empty
    QStringList log;

    void SetUp() override
    {
        test::app();
        // Stands in for the message dialog: each one is recorded with its type and buttons and
        // answered at once, so no window waits for a user. An unscripted question gets Yes, which
        // means a test that expects no question must check shown.
        SetDialogHook([this](const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons) {
            shown.append({msg, type, buttons});
            return answers.isEmpty() ? int(mrYes) : answers.takeFirst();
        });
        SetEntityLogProc([this](const QString& l) { log.append(l); });
        broker.SetDataBase(&tmp.db());  // no classes yet: nothing to validate
        broker.setOnCreate(runCreateScript);
        for (const EntityClass* c : {TEntidadPersona::StaticClass(), TEntidadPersonaLectura::StaticClass(),
                                     TEntidadCliente::StaticClass(), TEntidadPrestador::StaticClass()})
            broker.addClass(c);
        // PERSONA is created here with one row, while CLIENTE and PRESTADOR are left out. The
        // tests on missing tables depend on that difference.
        tmp.exec("CREATE TABLE PERSONA (CODIGO INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40) NOT NULL, ALTA DATE)");
        tmp.exec("INSERT INTO PERSONA (CODIGO, NOMBRE) VALUES (1, 'Ana')");
    }
    void TearDown() override
    {
        // Both hooks hold a pointer to this fixture and are set outside it. Left in place, they
        // would be called on a destroyed object by whatever shows a dialog or writes a log line
        // next.
        SetDialogHook(nullptr);
        SetEntityLogProc(nullptr);
    }

    // Counts inside tmp.tr(), the transaction the entities apply their changes in, so it sees
    // uncommitted rows too. A count alone shows that a change reached the table, not that it was
    // committed. The condition is put into the SQL as plain text.
    int rows(const QString& table, const QString& where = QStringLiteral("1=1"))
    {
        SqlStatement st(&tmp.db(), &tmp.tr());
        st.SetSQLText(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where));
        if (!tmp.tr().InTransaction()) tmp.tr().StartTransaction();
        st.ExecQuery();
        const int n = st.Field(0).AsInteger();
        st.Close();
        return n;
    }

    // Two calls for the same class without a release between them give two separate instances; the
    // notification tests rely on this. A missing table raises its question inside Open, so answers
    // must be set beforehand.
    TDataEntity* open(const QString& clase)
    {
        TDataEntity* e = broker.getEntity(clase, TEntityType::etMain);
        EXPECT_TRUE(e);
        e->Open();
        return e;
    }

    // Compares the whole text, so a message with a second line matches only when that line is
    // given as well. Each comparison adds 0 or 1.
    int shownCount(const QString& text) const
    {
        int n = 0;
        for (const Shown& s : shown) n += s.text == text;
        return n;
    }

    // Returns the live field of the query, which speaks for the current row: after a move or a
    // reopen it gives another row's value.
    static Field& F(TDataEntity* e, const char* name) { return e->Query->FieldByName(QString::fromLatin1(name)); }
};

TEST_F(DataEntityDb, InsertEditAndDeleteReachTheTable)
{
    TDataEntity* e = open("Persona");
    ASSERT_FALSE(e->ReadOnly());
    ASSERT_TRUE(e->AAgregar->Execute());
    EXPECT_TRUE(broker.InEdit().contains(e));
    F(e, "CODIGO").SetAsInteger(2);
    F(e, "NOMBRE").SetAsString("Bruno");
    F(e, "ALTA").SetAsDateTime(EncodeDate(2026, 5, 4));
    ASSERT_TRUE(e->AAceptar->Execute());
    EXPECT_EQ(e->Query->State(), DataSetState::Browse);
    EXPECT_FALSE(broker.InEdit().contains(e));
    EXPECT_EQ(rows("PERSONA", "CODIGO = 2 AND NOMBRE = 'Bruno' AND ALTA = '2026/05/04'"), 1);
    EXPECT_FALSE(e->Query->UpdatesPending());

    // The row just inserted is still the current one, so this edits Bruno and not Ana. The post
    // below goes straight through the query and must reach the table just as AAceptar did.
    ASSERT_TRUE(e->AModificar->Execute());
    F(e, "NOMBRE").SetAsString("Bruno Díaz");
    e->Query->Post();
    EXPECT_EQ(rows("PERSONA", "NOMBRE = 'Bruno Díaz'"), 1);

    answers = {mrNo};
    EXPECT_TRUE(e->ABorrar->Execute());  // runs, the answer No stops it
    EXPECT_EQ(rows("PERSONA"), 2);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, "¿Desea eliminar permanentemente el elemento?");
    EXPECT_EQ(shown[0].type, TMsgDlgType::mtWarning);
    EXPECT_EQ(shown[0].buttons, mbYes | mbNo);

    // The scripted No has been used up, so both deletes get the default Yes. The first removes
    // Ana, which leaves Bruno Díaz as the current row for the second.
    e->Query->First();
    e->Query->Delete();
    e->Query->Delete();
    EXPECT_EQ(rows("PERSONA"), 0);
    // Deleting the last row closes and reopens the query.
    EXPECT_TRUE(e->Query->Active());
    EXPECT_TRUE(e->Query->IsEmpty());
    EXPECT_EQ(shownCount("No se pudo realizar el cambio"), 0);
}

TEST_F(DataEntityDb, CancelDropsTheEditAndEndsIt)
{
    TDataEntity* e = open("Persona");
    e->Query->Edit();
    F(e, "NOMBRE").SetAsString("Otra");
    // Registers an invalid field along with the edit, so that the test also shows ACancelar
    // emptying the list of invalid fields. A leftover entry would keep AAceptar disabled in the
    // next edit.
    e->AddInvalid(&F(e, "NOMBRE"), "x");
    ASSERT_TRUE(e->ACancelar->Execute());
    EXPECT_EQ(F(e, "NOMBRE").AsString(), "Ana");
    EXPECT_EQ(e->GetInvalidCount(), 0);
    EXPECT_TRUE(broker.InEdit().isEmpty());
    EXPECT_EQ(rows("PERSONA", "NOMBRE = 'Ana'"), 1);
}

TEST_F(DataEntityDb, FailedApplyIsReportedOnceAndKeepsOrDropsTheEdit)
{
    for (bool preservar : {true, false}) {
        SCOPED_TRACE(preservar ? "PreservarCambios" : "sin PreservarCambios");
        shown.clear();
        log.clear();
        TDataEntity* e = open("Persona");
        e->SetPreservarCambios(preservar);
        e->Query->Append();
        F(e, "CODIGO").SetAsInteger(1);  // taken: the insert fails on the primary key
        F(e, "NOMBRE").SetAsString("Duplicada");
        // A refused apply does not throw out of Post. The caller learns of it from
        // LastApplyFailed(), the user from one message, and the server's own text goes to the log.
        e->Query->Post();

        EXPECT_TRUE(e->LastApplyFailed());
        EXPECT_EQ(shownCount("No se pudo realizar el cambio\nYa existe un elemento con ese CODIGO"), 1);
        EXPECT_EQ(shown.size(), 1);
        ASSERT_FALSE(log.isEmpty());
        EXPECT_TRUE(log.join("\n").contains("PERSONA")) << log.join("\n").toStdString();  // the server's text
        EXPECT_EQ(rows("PERSONA"), 1);
        if (preservar) {
            // The state is Edit and not Insert: the new row already sits in the cache as a pending
            // insert, and the entity reopens that row so its values can be corrected.
            EXPECT_EQ(e->Query->State(), DataSetState::Edit);
            EXPECT_EQ(F(e, "NOMBRE").AsString(), "Duplicada");
            EXPECT_TRUE(broker.InEdit().contains(e));  // EditEnd did not run
            // Fixing the key and posting again goes through.
            F(e, "CODIGO").SetAsInteger(7);
            e->Query->Post();
            EXPECT_FALSE(e->LastApplyFailed());
            EXPECT_EQ(rows("PERSONA", "CODIGO = 7 AND NOMBRE = 'Duplicada'"), 1);
            EXPECT_EQ(shown.size(), 1);
            // Puts the table back to the single row Ana, because the second pass expects a count
            // of 1 after its own failed insert.
            tmp.exec("DELETE FROM PERSONA WHERE CODIGO = 7");
        } else {
            EXPECT_EQ(e->Query->State(), DataSetState::Browse);
            EXPECT_EQ(e->Query->RecordCount(), 1);  // the cached insert is gone
            EXPECT_FALSE(e->Query->UpdatesPending());
            EXPECT_TRUE(broker.InEdit().isEmpty());
        }
        broker.releaseEntity(e);
        e->Close();
    }
}

TEST_F(DataEntityDb, WithoutCommitUpdatesTheCallerOwnsTheTransaction)
{
    TDataEntity* e = open("Persona");
    // With commits on, the rollback further down would have nothing to undo and CODIGO 3 would
    // still count 1.
    e->SetCommitUpdates(false);
    e->Query->Append();
    F(e, "CODIGO").SetAsInteger(3);
    F(e, "NOMBRE").SetAsString("Pendiente");
    e->Query->Post();
    EXPECT_EQ(rows("PERSONA", "CODIGO = 3"), 1);  // applied in the transaction
    tmp.tr().RollbackRetaining();
    EXPECT_EQ(rows("PERSONA", "CODIGO = 3"), 0);  // and never committed by the entity
}

TEST_F(DataEntityDb, ReadOnlyEntityKeepsChangesInTheCache)
{
    TDataEntity* e = open("PersonaLectura");
    EXPECT_TRUE(e->ReadOnly());
    e->Actions->UpdateActions();
    // Adding stays possible on a read-only entity because a new row can live in the cache.
    // Changing and deleting depend on the current row: refused for one read from the table,
    // allowed for one added in memory.
    EXPECT_TRUE(e->AAgregar->isEnabled());
    EXPECT_FALSE(e->AModificar->isEnabled());  // a row as read
    EXPECT_FALSE(e->ABorrar->isEnabled());

    e->Query->Append();
    F(e, "CODIGO").SetAsInteger(9);
    F(e, "NOMBRE").SetAsString("Solo en memoria");
    e->Query->Post();
    e->Actions->UpdateActions();
    EXPECT_TRUE(e->AModificar->isEnabled());  // a row added in the cache
    EXPECT_TRUE(e->ABorrar->isEnabled());
    // The cache holds Ana and the added row, while the table still has Ana alone. The post
    // succeeded without any statement being sent for it.
    EXPECT_EQ(e->Query->RecordCount(), 2);
    EXPECT_EQ(rows("PERSONA"), 1);
    EXPECT_EQ(shown.size(), 0);
}

TEST_F(DataEntityDb, ActionsFollowStateInvalidFieldsAndRequiredNulls)
{
    TDataEntity* e = open("Persona");
    e->Actions->UpdateActions();
    EXPECT_TRUE(e->AModificar->isEnabled());
    EXPECT_TRUE(e->ABorrar->isEnabled());
    EXPECT_FALSE(e->AAceptar->isEnabled());
    EXPECT_FALSE(e->ACancelar->isEnabled());
    EXPECT_FALSE(e->AOrdenar->isVisible());  // no sort groups
    EXPECT_FALSE(e->AImprimir->isVisible());

    e->Query->Edit();  // the state change updates the actions at once
    EXPECT_TRUE(e->AAceptar->isEnabled());
    EXPECT_TRUE(e->ACancelar->isEnabled());
    EXPECT_FALSE(e->AModificar->isEnabled());
    e->AddInvalid(&F(e, "ALTA"), "ALTA debe ser una fecha válida");
    // Adding an invalid field or clearing a value does not change the dataset state, so the
    // actions must be refreshed by hand before they are checked.
    e->Actions->UpdateActions();
    EXPECT_FALSE(e->AAceptar->isEnabled());
    // The invalid entry is removed first, so that the null in the NOT NULL column NOMBRE is the
    // one remaining reason for AAceptar to be disabled.
    e->RemoveInvalid(&F(e, "ALTA"));
    F(e, "NOMBRE").Clear();
    e->Actions->UpdateActions();
    EXPECT_FALSE(e->AAceptar->isEnabled());
    e->Query->Cancel();

    int printed = 0;
    // Setting or removing the print handler shows or hides AImprimir at once, with no call to
    // UpdateActions.
    e->setOnPrint([&](TDataEntity*) { ++printed; });
    EXPECT_TRUE(e->AImprimir->isVisible());
    EXPECT_TRUE(e->AImprimir->Execute());
    EXPECT_EQ(printed, 1);
    e->setOnPrint(nullptr);
    EXPECT_FALSE(e->AImprimir->isVisible());
}

TEST_F(DataEntityDb, RequiredAndValidationMessages)
{
    TDataEntity* e = open("Persona");
    e->Query->Edit();
    Field& nombre = F(e, "NOMBRE");
    Field& codigo = F(e, "CODIGO");
    Field& alta = F(e, "ALTA");
    nombre.SetDisplayLabel("Nombre");
    alta.SetDisplayLabel("Alta");
    codigo.SetDisplayLabel("Código");

    // An empty string counts as no content, although it is not null. The second argument picks the
    // outlet: true shows the message in a dialog, false stores it in the list read by
    // GetInvalidMessage.
    nombre.SetAsString("");
    EXPECT_FALSE(e->ValidFieldContent(&nombre, false));
    EXPECT_EQ(e->GetInvalidMessage(0), "Debe especificar un contenido para Nombre");
    nombre.SetAsString(" ");
    EXPECT_TRUE(e->ValidFieldContent(&nombre, false));  // a blank is content
    EXPECT_EQ(e->GetInvalidCount(), 0);
    EXPECT_TRUE(e->ValidFieldContent(nullptr, true));

    // A bound of 0 means no bound, and both bounds are exclusive. With upper set to 10/01/2026 the
    // 10th fails and the 9th passes; with lower set to the same day the 10th fails and the 11th
    // passes. A null date is invalid even without bounds.
    struct Case {
        Variant value;
        TDateTime upper, lower;
        const char* message;  // nullptr: valid
    } cases[] = {
        {Variant::Null(), 0, 0, "Alta debe ser una fecha válida"},
        {Variant::FromDateTime(EncodeDate(2026, 1, 10)), 0, 0, nullptr},
        {Variant::FromDateTime(EncodeDate(2026, 1, 10)), EncodeDate(2026, 1, 10), 0, "Alta debe ser menor que 10/01/2026"},
        {Variant::FromDateTime(EncodeDate(2026, 1, 9)), EncodeDate(2026, 1, 10), 0, nullptr},
        {Variant::FromDateTime(EncodeDate(2026, 1, 10)), 0, EncodeDate(2026, 1, 10), "Alta debe ser mayor a 10/01/2026"},
        {Variant::FromDateTime(EncodeDate(2026, 1, 11)), EncodeDate(2026, 2, 1), EncodeDate(2026, 1, 10), nullptr},
    };
    for (const Case& c : cases) {
        alta.SetValue(c.value);
        shown.clear();
        EXPECT_EQ(e->ValidFecha(&alta, true, c.upper, c.lower), c.message == nullptr);
        ASSERT_EQ(shown.size(), c.message ? 1 : 0);
        if (c.message) {
            EXPECT_EQ(shown[0].text, QString::fromUtf8(c.message));
            EXPECT_EQ(shown[0].type, TMsgDlgType::mtInformation);
        }
        // Stored instead of shown, and removed again once valid.
        EXPECT_EQ(e->ValidFecha(&alta, false, c.upper, c.lower), c.message == nullptr);
        EXPECT_EQ(e->GetInvalidCount(), c.message ? 1 : 0);
        if (c.message) {
            EXPECT_EQ(e->GetInvalidMessage(0), QString::fromUtf8(c.message));
        }
    }
    alta.SetAsDateTime(EncodeDate(2026, 1, 11));
    EXPECT_TRUE(e->ValidFecha(&alta, false, 0, 0));
    EXPECT_EQ(e->GetInvalidCount(), 0);

    for (auto [value, valid] : std::initializer_list<std::pair<int, bool>>{{0, false}, {-3, false}, {4, true}}) {
        codigo.SetAsInteger(value);
        shown.clear();
        EXPECT_EQ(e->ValidMayorCero(&codigo, true), valid) << value;
        ASSERT_EQ(shown.size(), valid ? 0 : 1);
        if (!valid) {
            EXPECT_EQ(shown[0].text, "Código debe ser mayor que 0");
        }
    }
    // An index outside the list is allowed and gives a null field or an empty message, so callers
    // need no range check.
    EXPECT_EQ(e->GetInvalidField(5), nullptr);
    EXPECT_EQ(e->GetInvalidMessage(-1), QString());
    e->Query->Cancel();

    // A post with an empty required field shows the message and stays in edit.
    e->Query->Edit();
    nombre.SetAsString("");
    shown.clear();
    // A required field left empty stops the post before anything is applied, and this is signalled
    // by Abort. That differs from a refusal by the database, after which Post returns normally.
    EXPECT_THROW(e->Query->Post(), Abort);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, "Debe especificar un contenido para Nombre");
    EXPECT_EQ(e->Query->State(), DataSetState::Edit);
    e->Query->Cancel();
}

TEST_F(DataEntityDb, CountFindsTheTableAfterFromInAnyCaseAndLayout)
{
    // FROM must match as a whole word, so FROMAGE is passed over, and blanks, tabs or line breaks
    // may surround it. A comma ends the name, the result is in upper case, and a statement without
    // FROM gives an empty string.
    struct Case {
        const char* sql;
        const char* table;
    } cases[] = {
        {"SELECT * FROM PERSONA", "PERSONA"},
        {"select codigo from persona where codigo > 0", "PERSONA"},
        {"SELECT CODIGO\nFROM\n  Persona\nORDER BY CODIGO", "PERSONA"},
        {"SELECT CODIGO\tFrom\tPERSONA,OTRA", "PERSONA"},
        {"SELECT FROMAGE FROM PERSONA", "PERSONA"},
        {"SELECT 1", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(TableNameFromSql(QString::fromLatin1(c.sql)), c.table) << c.sql;

    TDataEntity* e = open("Persona");
    e->Close();
    e->Query->SQL() = {"select codigo, nombre, alta", "from", "   persona", "order by codigo"};
    tmp.exec("INSERT INTO PERSONA (CODIGO, NOMBRE) VALUES (5, 'Eva')");
    // The entity is closed here, so the number has to come from the table and not from loaded
    // rows. The second count must rise from 2 to 3, which shows that the first result is not kept.
    EXPECT_EQ(e->Count(), 2);
    tmp.exec("INSERT INTO PERSONA (CODIGO, NOMBRE) VALUES (6, 'Fede')");
    EXPECT_EQ(e->Count(), 3);
}

TEST_F(DataEntityDb, MissingTableIsCreatedOnYesAndStaysMissingOnNo)
{
    TDataEntity* cliente = broker.getEntity("Cliente", TEntityType::etMain);
    answers = {mrYes};
    // The failed open leads to the question, Yes runs runCreateScript through the broker's create
    // handler, and the query is then opened on the new table.
    cliente->Open();
    EXPECT_TRUE(cliente->Active());
    EXPECT_EQ(cliente->Query->RecordCount(), 1);  // the seed row
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text,
              "La base de datos no posee la estructura requerida por Clientes. ¿Desea modificar la estructura?");
    EXPECT_EQ(shown[0].type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(shown[0].buttons, mbYes | mbNo | mbNoToAll | mbYesToAll);

    TDataEntity* prestador = broker.getEntity("Prestador", TEntityType::etMain);
    answers = {mrNo};
    // When the user declines, the database error reaches the caller of Open. Nothing has been
    // created, so the entity cannot be used.
    EXPECT_THROW(prestador->Open(), DbError);
    EXPECT_FALSE(tableExists(&tmp.db(), "PRESTADOR"));
    EXPECT_EQ(shown.size(), 2);
    answers = {mrNo};
    EXPECT_THROW(prestador->Open(), DbError);
    EXPECT_EQ(shown.size(), 3);  // a plain No is asked again
}

TEST_F(DataEntityDb, AnswerToAllIsRememberedUntilReset)
{
    TDataEntity* prestador = broker.getEntity("Prestador", TEntityType::etMain);
    answers = {mrNoToAll};
    EXPECT_THROW(prestador->Open(), DbError);
    // The remembered answer suppresses the dialog but not the failure: the second Open throws as
    // the first did, and the count of dialogs stays at 1.
    EXPECT_THROW(prestador->Open(), DbError);
    EXPECT_EQ(shown.size(), 1);
    broker.resetAnswers();
    answers = {mrYesToAll};
    // The earlier answer was cleared, so this asks once more, and the Yes to all given here also
    // covers Cliente below. That makes two dialogs in the whole test.
    prestador->Open();
    TDataEntity* cliente = broker.getEntity("Cliente", TEntityType::etMain);
    cliente->Open();  // created without asking
    EXPECT_EQ(shown.size(), 2);
    EXPECT_TRUE(tableExists(&tmp.db(), "CLIENTE"));
}

// In a round each class is asked about its table once: its own answer, or the answer to all
// that covered it, outlives resetAnswers and an inner round; after the round it is asked again.
TEST_F(DataEntityDb, InARoundEachClassIsAskedAboutItsTableOnce)
{
    TDataEntity* cliente = broker.getEntity("Cliente", TEntityType::etMain);
    TDataEntity* prestador = broker.getEntity("Prestador", TEntityType::etMain);
    {
        const TEntityBroker::QuestionRound round(&broker);
        {
            // A round lasts as long as its object, so the inner one ends at its closing brace.
            // Cliente's No was given inside it and must still hold afterwards, because the outer
            // round is still running.
            const TEntityBroker::QuestionRound inner(&broker);
            answers = {mrNo};
            EXPECT_THROW(cliente->Open(), DbError);
            EXPECT_EQ(shown.size(), 1);
        }
        broker.resetAnswers();
        EXPECT_THROW(cliente->Open(), DbError);
        EXPECT_EQ(shown.size(), 1);
        answers = {mrNoToAll};
        EXPECT_THROW(prestador->Open(), DbError);
        ASSERT_EQ(shown.size(), 2);
        EXPECT_EQ(shown[1].text,
                  "La base de datos no posee la estructura requerida por Prestadores. ¿Desea modificar la estructura?");
        broker.resetAnswers();
        // This answer must stay unused. If either class were asked again, it would be taken, the
        // table would be created and Open would not throw.
        answers = {mrYesToAll};
        EXPECT_THROW(prestador->Open(), DbError);
        EXPECT_THROW(cliente->Open(), DbError);
        EXPECT_EQ(shown.size(), 2);
        EXPECT_FALSE(tableExists(&tmp.db(), "CLIENTE"));
        EXPECT_FALSE(tableExists(&tmp.db(), "PRESTADOR"));
    }
    broker.resetAnswers();
    answers = {mrYesToAll};
    cliente->Open();
    prestador->Open();
    // Two dialogs were shown in the round and one after it: Cliente is asked again and its Yes to
    // all covers Prestador.
    EXPECT_EQ(shown.size(), 3);
    EXPECT_TRUE(tableExists(&tmp.db(), "CLIENTE"));
    EXPECT_TRUE(tableExists(&tmp.db(), "PRESTADOR"));
}

TEST_F(DataEntityDb, ValidationCreatesTablesAndDropsClassesThatCannotOpen)
{
    broker.addClass(TEntidadRota::StaticClass());
    answers = {mrYesToAll};
    // Setting the database again, now with classes registered, runs the validation. In SetUp the
    // same call came before any class was added.
    broker.SetDataBase(&tmp.db());
    EXPECT_TRUE(broker.ClassesValidated());
    EXPECT_TRUE(tableExists(&tmp.db(), "CLIENTE"));
    EXPECT_TRUE(tableExists(&tmp.db(), "PRESTADOR"));
    EXPECT_FALSE(broker.EntityExists("Rota"));
    EXPECT_TRUE(broker.EntityExists("Persona"));
    // Four classes from SetUp plus Rota make five, and dropping Rota brings the count back to
    // four.
    EXPECT_EQ(broker.ClassCount(), 4);
    EXPECT_TRUE(log.join("\n").contains("[Rota]")) << log.join("\n").toStdString();
    EXPECT_FALSE(broker.NoCreateAlter());
    // Validation leaves no instance behind.
    for (int i = 0; i < broker.ClassCount(); ++i)
        EXPECT_TRUE(broker.findData(broker.GetClass(i)->Clase())->Instances().isEmpty());
}

TEST_F(DataEntityDb, ValidationAsksInClassOrderAndDropsAClassWhoseTableWasDeclined)
{
    // The answers are taken in the order the classes were added, Cliente first and Prestador
    // second. Persona and PersonaLectura ask nothing because PERSONA exists.
    answers = {mrNo, mrYes};
    broker.ValidateClasses();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].text,
              "La base de datos no posee la estructura requerida por Clientes. ¿Desea modificar la estructura?");
    EXPECT_EQ(shown[1].text,
              "La base de datos no posee la estructura requerida por Prestadores. ¿Desea modificar la estructura?");
    EXPECT_FALSE(tableExists(&tmp.db(), "CLIENTE"));
    EXPECT_TRUE(tableExists(&tmp.db(), "PRESTADOR"));
    EXPECT_FALSE(broker.EntityExists("Cliente"));
    EXPECT_TRUE(broker.OpenedByValidation("Prestador"));
    EXPECT_TRUE(broker.OpenedByValidation("PersonaLectura"));
    EXPECT_FALSE(broker.NoCreateAlter());
    for (int i = 0; i < broker.ClassCount(); ++i)
        EXPECT_TRUE(broker.findData(broker.GetClass(i)->Clase())->Instances().isEmpty());

    // The next validation asks again about nothing but what is still missing.
    broker.addClass(TEntidadCliente::StaticClass());
    answers = {mrYes};
    broker.ValidateClasses();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[2].text, shown[0].text);
    EXPECT_TRUE(broker.OpenedByValidation("Cliente"));
    EXPECT_EQ(rows("CLIENTE"), 1);  // the seed row
}

// A class validated after another one altered the table reads the table as it is now, even
// when a class before them compiled the very same text.
TEST_F(DataEntityDb, ValidationAfterAnAlterSeesTheAlteredTable)
{
    // The map is global and outlives a test, so old counts are removed before the new ones are
    // checked.
    g_fieldsSeen.clear();
    broker.addClass(TEntidadPersonaEntera::StaticClass());
    // The order of registration is the test: PersonaEntera compiles its query on three columns,
    // PersonaNota then has NOTA added, and PersonaEnteraDespues compiles the same text and must
    // see four. A reused description of the first query would give it three.
    broker.addClass(TEntidadPersonaNota::StaticClass());
    broker.addClass(TEntidadPersonaEnteraDespues::StaticClass());
    int altered = 0;
    broker.setOnAlter([&](TDataEntity*) {
        ++altered;
        tmp.exec("ALTER TABLE PERSONA ADD NOTA VARCHAR(20)");
    });
    // The Yes to all answers the creation of missing tables and does not extend to altering one,
    // so PersonaNota still brings up its own question and takes the second answer.
    answers = {mrYesToAll, mrYes};
    broker.ValidateClasses();
    EXPECT_EQ(altered, 1);
    EXPECT_EQ(g_fieldsSeen.value("PersonaEntera"), 3);
    EXPECT_EQ(g_fieldsSeen.value("PersonaEnteraDespues"), 4);
    for (const char* c : {"Persona", "PersonaLectura", "Cliente", "Prestador", "PersonaEntera", "PersonaNota",
                          "PersonaEnteraDespues"})
        EXPECT_TRUE(broker.OpenedByValidation(QString::fromLatin1(c))) << c;
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[1].text.startsWith("La base de datos posee una estructura diferente de la requerida por Personas con nota"));
}

TEST_F(DataEntityDb, OtherInstancesReopenOnChangesHeldBackWhileEditing)
{
    TDataEntity* a = open("Persona");
    TDataEntity* b = open("Persona");
    TDataEntity* cliente = broker.getEntity("Cliente", TEntityType::etMain);
    answers = {mrYes};
    cliente->Open();
    int changed = 0;
    // Counts notifications to b alone. The instance that makes the change is a, so each count
    // stands for news from another instance of the class.
    b->OnEntityChanged = [&](TDataEntity*) { ++changed; };

    a->Query->Append();
    F(a, "CODIGO").SetAsInteger(2);
    F(a, "NOMBRE").SetAsString("Nueva");
    a->Query->Post();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(b->Query->RecordCount(), 2);  // b reopened and sees the row

    cliente->Query->Edit();  // another class in edit holds notifications back
    a->Query->Append();
    F(a, "CODIGO").SetAsInteger(3);
    F(a, "NOMBRE").SetAsString("Otra");
    a->Query->Post();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(b->Query->RecordCount(), 2);
    // Ending the last edit releases what was held back: b gets its one pending notification and
    // reopens, going from two rows to three.
    cliente->Query->Cancel();
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(b->Query->RecordCount(), 3);

    b->setSegundoPlano(true);  // background instances are not reopened
    a->Query->Last();
    a->Query->Delete();
    // The table is down to two rows, but b still shows the three it had loaded, and its handler is
    // not called either.
    EXPECT_EQ(b->Query->RecordCount(), 3);
    EXPECT_EQ(changed, 2);
}

TEST_F(DataEntityDb, FailedDeleteKeepsTheRowAndReportsOnce)
{
    tmp.exec("CREATE TABLE HIJO (ID INTEGER NOT NULL PRIMARY KEY, PERSONA INTEGER REFERENCES PERSONA (CODIGO))");
    // This child row points at CODIGO 1, so the foreign key makes the server refuse the delete of
    // Ana.
    tmp.exec("INSERT INTO HIJO VALUES (1, 1)");
    TDataEntity* a = open("Persona");
    TDataEntity* b = open("Persona");
    int changed = 0;
    b->OnEntityChanged = [&](TDataEntity*) { ++changed; };
    a->Query->Delete();  // the hook answers Yes; the foreign key refuses
    EXPECT_TRUE(a->LastApplyFailed());
    EXPECT_EQ(shownCount("No se pudo realizar el cambio\nOtros registros hacen referencia a este elemento"), 1);
    // The row had already left the cache when the server refused. It has to come back, with no
    // update pending, or the next apply would send the same delete again.
    EXPECT_EQ(a->Query->RecordCount(), 1);
    EXPECT_EQ(F(a, "NOMBRE").AsString(), "Ana");
    EXPECT_FALSE(a->Query->UpdatesPending());
    EXPECT_EQ(rows("PERSONA"), 1);
    EXPECT_EQ(changed, 0);  // nothing changed, nobody is told
}

TEST_F(DataEntityDb, ActionsAreUpdatedWhenTheEventLoopGoesIdle)
{
    TDataEntity* e = open("Persona");
    e->Query->Edit();
    ASSERT_TRUE(e->AAceptar->isEnabled());
    e->AddInvalid(&F(e, "NOMBRE"), "Debe especificar un contenido para NOMBRE");  // no state change
    // The action is out of date at this point, since AddInvalid does not refresh it. The event
    // loop below does so when it has nothing else to do, and the timer ends the loop after 150 ms.
    EXPECT_TRUE(e->AAceptar->isEnabled());
    QEventLoop loop;
    QTimer::singleShot(150, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(e->AAceptar->isEnabled());
    e->Query->Cancel();
}

TEST_F(DataEntityDb, SharedShortcutsGoToEditorsFirstThenPrimaryThenSecondary)
{
    TDataEntity* e = open("Persona");
    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* other = new QPushButton(&window);
    ShortcutDispatcher keys(&window);
    // The same action list is registered twice, once for its primary shortcuts and once for its
    // secondary ones. The order matters: a key shared by two actions goes first to the one that
    // has it as primary, if that action is enabled.
    keys.AddActionList("primarios", e->Actions, true, false);
    keys.AddActionList("secundarios", e->Actions, false, true);

    edit->setText("abc");
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(edit->selectedText(), "abc");  // select all stays the editor's
    EXPECT_EQ(e->Query->State(), DataSetState::Browse);

    QTest::keyClick(other, Qt::Key_A, Qt::ControlModifier);  // AAgregar's own shortcut
    ASSERT_EQ(e->Query->State(), DataSetState::Insert);
    // Both required fields are filled before the key is pressed again, because AAceptar is
    // disabled while a required field is null and the key would then find no action to run.
    F(e, "CODIGO").SetAsInteger(4);
    F(e, "NOMBRE").SetAsString("Teclado");
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);  // copy in the editor, no cancel
    EXPECT_EQ(e->Query->State(), DataSetState::Insert);
    QTest::keyClick(other, Qt::Key_A, Qt::ControlModifier);  // AAgregar disabled: AAceptar's secondary
    EXPECT_EQ(e->Query->State(), DataSetState::Browse);
    EXPECT_EQ(rows("PERSONA", "CODIGO = 4"), 1);

    e->Query->Edit();
    QTest::keyClick(other, Qt::Key_C, Qt::ControlModifier);  // ACancelar's secondary
    EXPECT_EQ(e->Query->State(), DataSetState::Browse);
}

TEST_F(DataEntityDb, DifferentTableIsAlteredOnYesAndAMatchingTableKeepsItsError)
{
    broker.addClass(TEntidadPersonaNota::StaticClass());
    int altered = 0;
    broker.setOnAlter([&](TDataEntity*) {
        ++altered;
        tmp.exec("ALTER TABLE PERSONA ADD NOTA VARCHAR(20)");
    });
    TDataEntity* e = broker.getEntity("PersonaNota", TEntityType::etMain);
    // Declining leaves the table as it is: the alter handler is not called and the missing
    // column's error reaches the caller.
    answers = {mrNo};
    EXPECT_THROW(e->Open(), DbError);
    EXPECT_EQ(altered, 0);
    answers = {mrYes};
    e->Open();
    EXPECT_EQ(altered, 1);
    EXPECT_TRUE(e->Active());
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1].text, "La base de datos posee una estructura diferente de la requerida por Personas con nota. "
                             "¿Desea modificar la estructura?");

    // Table present and matching: the server's error reaches the caller unasked.
    e->Close();
    // NOTA exists by now, so TableDifferent() returns false and there is no change of structure to
    // offer for the unknown column.
    e->Query->SQL() = {QStringLiteral("SELECT NO_EXISTE FROM PERSONA")};
    EXPECT_THROW(e->Open(), DbError);
    EXPECT_EQ(shown.size(), 2);
}

TEST_F(DataEntityDb, WorkQueuedDuringAPostRunsAfterItOnlyWhenStored)
{
    struct Case {
        const char* why;
        std::function<void(TDataEntity*)> change;  // posts or deletes with work queued
        QStringList ran;
        bool dropLogged;
    };
    // Each entry in ran reads name, state and row count. "a:Browse:2" means that work a ran after
    // the dataset was back in Browse with Ana and Beto stored; the delete case ends in 0 rows. For
    // the refused insert the two queued works are dropped with a single log line.
    const Case cases[] = {
        {"insert stored",
         [](TDataEntity* e) {
             e->Query->Append();
             F(e, "CODIGO").SetAsInteger(2);
             F(e, "NOMBRE").SetAsString("Beto");
             e->Query->Post();
         },
         {"a:Browse:2", "b:Browse:2"},
         false},
        {"insert refused by the database",
         [](TDataEntity* e) {
             e->Query->Append();
             F(e, "CODIGO").SetAsInteger(1);
             F(e, "NOMBRE").SetAsString("Duplicada");
             e->Query->Post();
         },
         {},
         true},
        {"delete stored",
         [](TDataEntity* e) {
             ASSERT_TRUE(e->Query->Locate(QStringLiteral("CODIGO"), 1));
             e->Query->Delete();
         },
         {"a:Browse:0", "b:Browse:0"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        tmp.exec("DELETE FROM PERSONA");
        tmp.exec("INSERT INTO PERSONA (CODIGO, NOMBRE) VALUES (1, 'Ana')");
        log.clear();
        TDataEntity* e = open("Persona");
        QStringList ran;
        const auto queue = [&] {
            for (const char* name : {"a", "b"})
                e->QueueAfterApply([&, name] {
                    ran << QStringLiteral("%1:%2:%3")
                               .arg(QLatin1String(name))
                               .arg(e->Query->State() == DataSetState::Browse ? "Browse" : "other")
                               .arg(rows("PERSONA"));
                });
        };
        // The entity has its own handlers on these events. The wrappers call them first and then
        // queue, so the normal checks and the delete question still take place.
        const DataSet::NotifyEvent beforePost = e->Query->BeforePost;
        const DataSet::NotifyEvent beforeDelete = e->Query->BeforeDelete;
        e->Query->BeforePost = [&](DataSet& d) { beforePost(d); queue(); };
        e->Query->BeforeDelete = [&](DataSet& d) { beforeDelete(d); queue(); };
        c.change(e);
        EXPECT_TRUE(ran.isEmpty());  // nothing inside the post
        // Queued work is run from the event loop and not by Post, so it starts once the post has
        // fully returned.
        QCoreApplication::processEvents();
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(log.filter(QStringLiteral("descartadas")).size(), c.dropLogged ? 1 : 0) << log.join(u'\n').toStdString();
        EXPECT_FALSE(e->AfterApplyPending());
        // The refused insert can leave the row in edit, and that edit must be dropped before the
        // entity is released and the next case begins.
        if (e->Query->State() != DataSetState::Browse) e->Query->Cancel();
        // The wrappers refer to locals of this pass, so the original handlers go back before those
        // locals disappear.
        e->Query->BeforePost = beforePost;
        e->Query->BeforeDelete = beforeDelete;
        broker.releaseEntity(e);
    }
    // A post refused before its apply keeps nothing for the next one.
    TDataEntity* e = open("Persona");
    int runs = 0;
    const DataSet::NotifyEvent beforePost = e->Query->BeforePost;
    e->Query->BeforePost = [&](DataSet& d) {
        beforePost(d);
        e->QueueAfterApply([&] { ++runs; });
        // The work is queued before the abort, which is the point of the test: the first post
        // leaves one work behind and the retry queues another. If the first were kept, runs would
        // end at 2 instead of 1.
        if (F(e, "NOMBRE").AsString() == "No") throw Abort();
    };
    e->Query->Append();
    F(e, "CODIGO").SetAsInteger(3);
    F(e, "NOMBRE").SetAsString("No");
    EXPECT_THROW(e->Query->Post(), Abort);
    F(e, "NOMBRE").SetAsString("Sí");
    e->Query->Post();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
    e->Query->BeforePost = beforePost;
    broker.releaseEntity(e);
}
