// The patient with e-mail on embedded Firebird: its create script and the upgrade of a table
// made before it (rows kept), a failing upgrade retried at the next validation, the class the
// broker hands out for "Paciente", the address stored through insert and modify, the third
// sort group, and the address typed in the patients' window.
#include "modules/registry/pacientes/tests/PacienteFixture.h"

#include "modules/registry/pacientes/UEPaciente1V2.h"
#include "modules/registry/pacientes/UFPaciente.h"

#include "framework/frames/UDEFrame.h"
#include "framework/views/UDEFormBroker.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace qx;
using namespace pacientes_test;

namespace {

// Runs the patients' fixture with the e-mail class registered and keeps each logged line, so that
// a test can check what an upgrade reported.
class PacienteCorreo : public PacienteFixture {
protected:
    QStringList logged;

    void SetUp() override
    {
        PacienteFixture::SetUp();
        broker.addClass(TEntidadPaciente1V2::StaticClass());
        // The log procedure holds this fixture's pointer, so TearDown has to remove it before the
        // fixture is destroyed.
        SetEntityLogProc([this](const QString& line) { logged << line; });
    }
    void TearDown() override
    {
        SetEntityLogProc(nullptr);
        PacienteFixture::TearDown();
    }
    // The table as the first version made it, with two patients in it.
    void oldTable()
    {
        // The script comes as lines, while exec takes one statement, so lines are joined until one
        // holds a semicolon.
        QStringList script;
        TEntidadPaciente::getCreateSQL(script);
        QString statement;
        for (const QString& line : script) {
            statement += line + QLatin1Char(' ');
            if (!line.contains(QLatin1Char(';'))) continue;
            // The trim comes first because each line was joined with a space after it; only then
            // is the semicolon the last character to cut. "PRIMARY KEY (DNI)); " becomes "PRIMARY
            // KEY (DNI))".
            exec(statement.trimmed().chopped(1));
            statement.clear();
        }
        addRow(1, "Acosta", "Eva");
        addRow(2, "Benítez", "Juan");
    }
    // Gives "1" when the column exists and "0" when it does not. The names are in capitals because
    // Firebird stores unquoted identifiers that way.
    QStringList correoColumn() { return column("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME='PACIENTE' AND RDB$FIELD_NAME='CORREOE'"); }
    // One text for each patient, such as "1:Acosta:1:NULL". Without COALESCE a null address would
    // make the whole concatenation null. The query names CorreoE, so it can run only once the
    // table has that column.
    QStringList rows() { return column("SELECT DNI || ':' || APELLIDO || ':' || HC || ':' || COALESCE(CorreoE, 'NULL') FROM Paciente ORDER BY DNI"); }
    // The validation pass: one instance opened and closed, as the host does at start.
    void validate()
    {
        broker.ValidateClasses();
    }

};

}  // namespace

TEST_F(PacienteCorreo, CreateScriptPutsTheColumnBeforeThePrimaryKey)
{
    QStringList base, script;
    TEntidadPaciente::getCreateSQL(base);
    TEntidadPaciente1V2::getCreateSQL(script);
    const int primary = base.indexOf(QStringLiteral("PRIMARY KEY (DNI));"));
    // indexOf gives -1 when the key line is not found, and the insertion below needs a real
    // position.
    ASSERT_GT(primary, 0);
    QStringList expected = base;
    // Inserting at the key's index pushes the key line down by one, so the expected script differs
    // from the base one in this line alone.
    expected.insert(primary, QStringLiteral("CorreoE VARCHAR(80),"));
    EXPECT_EQ(script, expected);

    // A new database gets it inside CREATE TABLE and is not upgraded again.
    TDataEntity* p = broker.getEntity(QStringLiteral("Paciente"), TEntityType::etMain);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ClassType()->ClassName(), "TEntidadPaciente1V2");
    EXPECT_EQ(p->ClassType()->Version(), 1.01);
    p->Open();
    ASSERT_TRUE(p->Active());
    EXPECT_EQ(correoColumn(), QStringList{"1"});
    EXPECT_FALSE(p->TableDifferent());
    broker.releaseEntity(p);
}

TEST_F(PacienteCorreo, AnOlderTableGetsTheColumnAtValidationAndKeepsItsRows)
{
    oldTable();
    EXPECT_EQ(correoColumn(), QStringList{"0"});
    messages.clear();
    validate();
    EXPECT_EQ(correoColumn(), QStringList{"1"});
    // The added column is null in the rows that were already there.
    EXPECT_EQ(rows(), (QStringList{"1:Acosta:1:NULL", "2:Benítez:2:NULL"}));
    EXPECT_TRUE(logged.filter(QStringLiteral("CorreoE")).isEmpty()) << logged.join(" | ").toStdString();
    // A second validation finds nothing to change and asks nothing.
    messages.clear();
    validate();
    EXPECT_TRUE(messages.isEmpty()) << texts().join(" | ").toStdString();
    auto* p = dynamic_cast<TEntidadPaciente1V2*>(broker.getEntity(QStringLiteral("Paciente"), TEntityType::etMain));
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->TableDifferent());
    broker.releaseEntity(p);
}

TEST_F(PacienteCorreo, AFailingUpgradeIsLoggedOnceAndRetriedAtTheNextValidation)
{
    oldTable();
    // Any change of the table's structure is refused for now.
    exec("CREATE EXCEPTION NoAlter 'estructura bloqueada'");
    // The trigger raises its exception before any ALTER TABLE, so the column cannot be added,
    // while reading and writing rows still work.
    exec("CREATE TRIGGER NoAlterPaciente BEFORE ALTER TABLE AS BEGIN EXCEPTION NoAlter; END");
    // One start of the program: a new attachment (database triggers are read when one is
    // made) and brokers whose database, once given, validates every class.
    auto start = [this] {
        // Declared before the broker so that it is destroyed after it: the broker uses this
        // database until its own end.
        TestDataBase db(tmp.path());
        TEntityBroker starting;
        starting.setOnCreate([&db](TDataEntity* e) { db.CreateTable(e); });
        starting.addClass(TEntidadPaciente::StaticClass());
        starting.addClass(TEntidadPaciente1V2::StaticClass());
        // Comes last because it sets off the validation, which needs both classes already
        // registered.
        starting.SetDataBase(db.MainDatabase.get());
    };
    start();
    EXPECT_EQ(correoColumn(), QStringList{"0"});
    // The log names the column once for the whole start, and the next check finds the server's own
    // message once too.
    EXPECT_EQ(logged.filter(QStringLiteral("no se pudo agregar la columna CorreoE")).size(), 1)
        << logged.join(" | ").toStdString();
    EXPECT_TRUE(logged.filter(QStringLiteral("estructura bloqueada")).size() == 1) << logged.join(" | ").toStdString();
    // Reads without the address, since rows() would fail on a table that still lacks the column.
    EXPECT_EQ(column("SELECT DNI || ':' || APELLIDO FROM Paciente ORDER BY DNI"), (QStringList{"1:Acosta", "2:Benítez"}));

    exec("DROP TRIGGER NoAlterPaciente");
    // Empties the log so that the last check sees only the second start, not the failure of the
    // first.
    logged.clear();
    start();
    EXPECT_EQ(correoColumn(), QStringList{"1"});
    EXPECT_EQ(rows(), (QStringList{"1:Acosta:1:NULL", "2:Benítez:2:NULL"}));
    EXPECT_TRUE(logged.filter(QStringLiteral("CorreoE")).isEmpty()) << logged.join(" | ").toStdString();
}

TEST_F(PacienteCorreo, InsertAndModifyStoreTheAddressAndTheThirdGroupSortsByPhone)
{
    createTable();
    // The cast gives null if the broker hands out the base class, which the next line turns into a
    // failure.
    auto* p = dynamic_cast<TEntidadPaciente1V2*>(paciente());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ABMObject->InsertSQL(), QStringList{QString::fromLatin1(TEntidadPaciente1V2::kInsertSQL)});
    EXPECT_EQ(p->ABMObject->ModifySQL(), QStringList{QString::fromLatin1(TEntidadPaciente1V2::kModifySQL)});
    Field& correo = F(p, "CorreoE");
    EXPECT_EQ(correo.DisplayLabel(), "Correo Electrónico");
    EXPECT_EQ(correo.DisplayWidth(), 40);
    EXPECT_EQ(correo.Size(), 80);

    struct Row {
        int dni;
        const char* telefono;
        // The rows go in out of order, and 10 and 20 share a telephone, so the third sort group
        // needs its second key to order them. The null address is not assigned at all, which
        // leaves the field null in the new row.
        const char* correo;
    } added[] = {{30, "261-555", "eva@example.com"}, {10, "261-111", nullptr}, {20, "261-111", "juan@example.com"}};
    for (const Row& r : added) {
        p->Query->Insert();
        F(p, "DNI").SetAsInteger(r.dni);
        F(p, "APELLIDO").SetAsString(QStringLiteral("Ape%1").arg(r.dni));
        F(p, "TELEFONO").SetAsString(QString::fromLatin1(r.telefono));
        if (r.correo) correo.SetAsString(QString::fromLatin1(r.correo));
        p->Query->Post();
    }
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), Variant(10)));
    p->Query->Edit();
    correo.SetAsString(QStringLiteral("nueva@example.com"));
    p->Query->Post();
    ASSERT_TRUE(p->Query->Locate(QStringLiteral("DNI"), Variant(30)));
    p->Query->Edit();
    // Clear stores a null, not an empty text; COALESCE in the query below would show an empty text
    // as "30:".
    correo.Clear();
    p->Query->Post();
    EXPECT_EQ(column("SELECT DNI || ':' || COALESCE(CorreoE, 'NULL') FROM Paciente ORDER BY DNI"),
              (QStringList{"10:nueva@example.com", "20:juan@example.com", "30:NULL"}));

    ASSERT_EQ(p->GetSortCount(), 3);
    // Groups count from 0, so 2 is the third.
    p->SetSortGroup(2);
    const QString sql = p->Query->SQL().join(QLatin1Char(' '));
    EXPECT_TRUE(sql.contains(QRegularExpression(QStringLiteral("ORDER BY\\s+TELEFONO\\s*,\\s*DNI"), QRegularExpression::CaseInsensitiveOption)))
        << sql.toStdString();
    QStringList order;
    for (p->Query->First(); !p->Query->Eof(); p->Query->Next()) order << F(p, "DNI").AsString();
    // 261-111 comes before 261-555, and the tie between 10 and 20 is settled by D.N.I. Sorting by
    // D.N.I. alone gives the same list, so it is the check of the query text that proves the
    // telephone is used.
    EXPECT_EQ(order, (QStringList{"10", "20", "30"}));
    broker.releaseEntity(p);
}

TEST_F(PacienteCorreo, TheWindowShowsTheAddressAndStoresWhatIsTyped)
{
    createTable();
    addRow(1, "Acosta", "Eva");
    TDEFormBroker forms;
    // The broker is local to this test, so the previous one is kept and put back at the end.
    TDEFormBroker* previous = SetFormBroker(&forms);
    forms.SetPrefStore(&prefs);
    forms.addClass(TPacienteForm::StaticClass());
    TEntidadPaciente* p = paciente();
    {
        // The window lives in this inner block so that it is gone before the entity is released
        // and the form broker is replaced.
        std::unique_ptr<TDEBaseForm> w = forms.getForm(QStringLiteral("Paciente"), TEntityType::etMain);
        ASSERT_TRUE(w);
        w->SetPrefSave(&prefs);
        w->SetDataEntity(p);
        w->show();
        // Focus and typed keys need a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        TDEFrame* frame = nullptr;
        // The frame is found by the field it is bound to, not by its position, so the test does
        // not depend on the window's layout.
        for (TDEFrame* f : w->findChildren<TDEFrame*>())
            if (f->getDataField(0).compare(QLatin1String("CorreoE"), Qt::CaseInsensitive) == 0) frame = f;
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->Label1->text(), "Correo Electrónico");
        auto* edit = frame->findChild<QLineEdit*>();
        ASSERT_TRUE(edit);
        p->Query->Edit();
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("eva@example.com"));
        // The editor still has the focus here, so the typed text has to reach the row through the
        // post itself, without the user leaving the field.
        p->Query->Post();
        EXPECT_EQ(column("SELECT CorreoE FROM Paciente WHERE DNI = 1"), QStringList{"eva@example.com"});
        // Detaches the entity while the window still exists; the entity itself is released after
        // the block.
        w->SetDataEntity(nullptr);
    }
    broker.releaseEntity(p);
    SetFormBroker(previous);
}
