// The history on embedded Firebird, under the patients' and providers' entities and a small
// appointments entity whose key holds a date: its tables and statements, the visits stored
// while browsing a parent, the limits applied at attachment, going back to a record, the
// settings page, the window offscreen, and the built module attached the way the host does.
#include "modules/registry/historial/UConfigHistorial.h"
#include "moduleruntime/tests/ModuleTestSupport.h"
#include "modules/registry/historial/UEHistorial.h"
#include "modules/registry/historial/UFHistorial.h"

#include "modules/registry/pacientes/UEPaciente.h"
#include "modules/registry/pacientes/UFPaciente.h"
#include "modules/registry/prestadores/UEPrestador.h"

#include "moduleruntime/ModuleInterface.h"
#include "moduleruntime/UADatabase.h"

#include "framework/core/UDEGrid.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/MemoryPrefs.h"
#include "framework/core/tests/TestApp.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

#include "platform/core/DateTime.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"
#include "platform/db/tests/support/TempDatabase.h"
#include "platform/sys/Library.h"
#include "platform/ui/Actions.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

using namespace qx;

// GoogleTest finds PrintTo by argument-dependent lookup, so the overloads have to sit in the
// namespace of Qt's own types. The macros open one when Qt was built with a namespace and expand
// to nothing otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }
QT_END_NAMESPACE

namespace {

// Appointments keyed by a moment and a number: a key holding a date.
class TEntidadCita : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadCita, TValidatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("Cita"); }
    // The form without accelerator, "Citas", is the text under which this kind appears in the
    // entidad column of both tables; the class name "Cita" is what the broker is asked for.
    static QString Nombre(bool IncluirAcc) { return IncluirAcc ? QStringLiteral("&Citas") : QStringLiteral("Citas"); }
    static bool Abstracta() { return false; }

protected:
    void initialize() override
    {
        // The class defines no creation script of its own; the fixture creates the CITA table with
        // the same three columns.
        TValidatedDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT FECHA, NUMERO, MOTIVO FROM CITA")};
        Query->CreateField(QStringLiteral("FECHA"), FieldType::DateTime).SetRequired(true);
        Query->CreateField(QStringLiteral("NUMERO"), FieldType::Integer).SetRequired(true);
        Query->CreateField(QStringLiteral("MOTIVO"), FieldType::String, 40);
    }
};

}  // namespace

// Stands at global scope between two unnamed namespaces; the class is still found here because
// members of an unnamed namespace are visible in the scope around it.
QX_DEFINE_ENTITY_CLASS(TEntidadCita)

namespace {

using TestDataBase = qx::test::ModuleDataBase;

// 'yyyy/mm/dd HH:mm:ss' for a moment some days and hours from today's midnight.
QString moment(int days, int hours = 0)
{
    // The quotes are part of the result, so it goes straight into SQL text. moment(-2) is midnight
    // two days ago and moment(-3, 23) is one hour earlier than that; hours must stay within 0 to
    // 23 for QTime to be valid.
    return QStringLiteral("'%1'").arg(QDateTime(QDate::currentDate().addDays(days), QTime(hours, 0)).toString("yyyy/MM/dd HH:mm:ss"));
}

// Runs each test on a fresh database with brokers of its own, installed as the package-wide ones
// while the test lasts. Members are destroyed in reverse order of declaration, so both brokers go
// before the database objects and the preferences they were given.
class Historial : public ::testing::Test {
protected:
    test::MemoryPrefs prefs;
    test::TempDatabase tmp{QStringLiteral("historial")};
    std::unique_ptr<TestDataBase> data;
    TEntityBroker broker;
    TDEFormBroker forms;
    TEntityBroker* previousE = nullptr;
    TDEFormBroker* previousF = nullptr;
    QStringList shown;

    void SetUp() override
    {
        // Comes first because the widgets made later need an application object.
        test::app();
        // Answers each dialog with Yes without showing it and keeps its text, so nothing blocks
        // the run and a test can assert that no message appeared.
        SetDialogHook([this](const QString& msg, TMsgDlgType, TMsgDlgButtons) {
            shown << msg;
            return int(mrYes);
        });
        data = std::make_unique<TestDataBase>(tmp.path());
        // Has to be in place before the first entity is opened further down, since that opening
        // relies on it for the missing tables.
        broker.setOnCreate([this](TDataEntity* e) { data->CreateTable(e); });
        broker.SetDataBase(data->MainDatabase.get());
        // Every registered class is a parent of the history: the package-wide broker counts.
        previousE = SetEntityBroker(&broker);
        previousF = SetFormBroker(&forms);
        forms.SetPrefStore(&prefs);
        // The order of registration matters: ValidParent(i) returns the classes in this order, and
        // the first test and the settings page's list compare against it.
        broker.addClass(TEntidadPaciente::StaticClass());
        broker.addClass(TEntidadPrestador::StaticClass());
        broker.addClass(TEntidadCita::StaticClass());
        broker.addClass(TEntidadHistorial::StaticClass());
        forms.addClass(TFormHistorial::StaticClass());
        forms.addClass(TPacienteForm::StaticClass());
        // Opening each entity once creates its table, and for Historial also Historiable with its
        // seed row for "Pacientes". Cita is left out because its table is made by the statement
        // after the loop.
        for (const char* clase : {"Paciente", "Prestador", "Historial"}) {
            TDataEntity* e = broker.getEntity(QString::fromLatin1(clase), TEntityType::etOther);
            e->Open();
            broker.releaseEntity(e);
        }
        tmp.exec("CREATE TABLE CITA (FECHA TIMESTAMP NOT NULL, NUMERO INTEGER NOT NULL, MOTIVO VARCHAR(40), "
                 "PRIMARY KEY (FECHA, NUMERO))");
        // Drops whatever the preparation reported, so a later check that shown is empty speaks of
        // the test's own steps.
        shown.clear();
    }
    void TearDown() override
    {
        // The broker can keep instances after they are released, so they are cleaned while the
        // database and the installed brokers still exist.
        for (int i = 0; i < broker.ClassCount(); ++i)
            if (TBrokerData* d = broker.findData(broker.GetClass(i)->Clase())) d->CleanEntities();
        // The previous brokers return before the fixture's members are destroyed; otherwise the
        // package-wide pointers would point at dead objects.
        SetFormBroker(previousF);
        SetEntityBroker(previousE);
        SetDialogHook(nullptr);
    }

    QStringList column(const QString& sql) { return tmp.column(sql); }
    // The history rows of a kind as "llaves:nombre", oldest first.
    QStringList history(const char* entidad = "Pacientes")
    {
        // Patient 1 gives "1:Ape1,Nom1". Ordering by numero makes the list show the order of the
        // visits, with a revisited record at its new place when repetitions are off.
        return column(QStringLiteral("SELECT llaves || ':' || nombre FROM Historial WHERE entidad = '%1' ORDER BY numero")
                          .arg(QString::fromLatin1(entidad)));
    }
    // Patient n has n as D.N.I. and as HC, with surname ApeN and name NomN, so the key and the
    // name of a history row can be told from the number alone. Numbering starts at 1 in each call.
    void patients(int count)
    {
        for (int i = 1; i <= count; ++i)
            tmp.exec(QStringLiteral("INSERT INTO Paciente (DNI, Apellido, Nombre, HC, Medico) VALUES (%1, 'Ape%1', 'Nom%1', %1, 0)").arg(i));
    }
    // The instance is of the main type, the one a window shows. The caller hands it back with
    // releaseEntity.
    TRelatedDataEntity* open(const char* clase)
    {
        auto* e = dynamic_cast<TRelatedDataEntity*>(broker.getEntity(QString::fromLatin1(clase), TEntityType::etMain));
        EXPECT_TRUE(e);
        e->Open();
        return e;
    }
    // What a parent's window does for its child window: a main history instance filtering it.
    TEntidadHistorial* attach(TRelatedDataEntity* parent)
    {
        // The type and the parent passed here count, not just the filter set below: a history of
        // type etOther filtering a parent records nothing, as a later test shows.
        auto* h = dynamic_cast<TEntidadHistorial*>(broker.getEntity(QStringLiteral("Historial"), TEntityType::etMain, parent, nullptr));
        EXPECT_TRUE(h);
        // This is where the work of attachment happens: the old rows are purged and the parent's
        // scrolling is hooked. For a kind without settings the history ends up with no parent.
        h->SetFilterParent(parent);
        return h;
    }
};

TEST_F(Historial, DescribesItsClassScriptQueryAndStatements)
{
    const auto* c = TEntidadHistorial::StaticClass();
    EXPECT_EQ(c->Clase(), "Historial");
    EXPECT_EQ(c->Nombre(false), "Historial");
    EXPECT_EQ(c->Nombre(true), "H&istorial");
    EXPECT_FALSE(c->Abstracta());
    const ValidatedEntityClass* v = AsValidatedClass(c);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->RequierePadre());
    // The four registered classes, the history itself included. Being listed here is not enough to
    // filter by, though: ValidFilterParent refuses the history's own class further down.
    ASSERT_EQ(v->ValidParentCount(), 4);
    QStringList parents;
    for (int i = 0; i < v->ValidParentCount(); ++i) parents << v->ValidParent(i);
    EXPECT_EQ(parents, (QStringList{"Paciente", "Prestador", "Cita", "Historial"}));

    QStringList l;
    c->getCreateSQL(l);
    EXPECT_EQ(l, (QStringList{"CREATE TABLE Historial (", "entidad VARCHAR(80) NOT NULL,", "numero INTEGER NOT NULL,",
                              "dia TIMESTAMP NOT NULL,", "nombre VARCHAR(60) NOT NULL,", "llaves VARCHAR(120) NOT NULL,",
                              "PRIMARY KEY(entidad,numero));", "CREATE TABLE Historiable (", "entidad VARCHAR(80) NOT NULL,",
                              "permiterepetidos INTEGER,", "edadmaxima INTEGER,", "cantidadmaxima INTEGER,",
                              "PRIMARY KEY(entidad));", "", "INSERT INTO Historiable (entidad,cantidadmaxima,edadmaxima)",
                              "VALUES('Pacientes',50,2);"}));
    // The seed row, made with the tables.
    EXPECT_EQ(column("SELECT entidad || ',' || cantidadmaxima || ',' || edadmaxima || ',' || "
                     "COALESCE(permiterepetidos, -1) FROM Historiable"),
              QStringList{"Pacientes,50,2,-1"});

    // Without a parent the statements are narrowed to the literal 'HISTORIAL'. Their second line
    // holds the kind, and attaching replaces it with the parent's, which the next test checks as
    // BaseSQL()[1].
    auto* h = dynamic_cast<TEntidadHistorial*>(broker.getEntity(QStringLiteral("Historial"), TEntityType::etOther));
    ASSERT_TRUE(h);
    h->Open();
    EXPECT_EQ(h->BaseSQL(), (QStringList{"SELECT entidad,numero,nombre,llaves,dia FROM Historial WHERE entidad=", "'HISTORIAL'",
                                         "ORDER BY numero"}));
    EXPECT_EQ(h->IBNextNum->SQL(), (QStringList{"SELECT MAX(numero) FROM Historial WHERE entidad=", "'HISTORIAL'"}));
    // One expected field per row, in the order of the SELECT; a size of 0 stands for the types
    // that are not text.
    struct Row {
        const char* name;
        FieldType type;
        int size;
        bool required;
        bool visible;
    } fields[] = {{"entidad", FieldType::String, 80, true, false},
                  {"numero", FieldType::Integer, 0, true, false},
                  {"nombre", FieldType::String, 60, false, true},
                  {"llaves", FieldType::String, 120, true, false},
                  {"dia", FieldType::DateTime, 0, false, true}};
    ASSERT_EQ(h->Query->FieldCount(), 5);
    for (const Row& r : fields) {
        Field& f = h->Query->FieldByName(QString::fromLatin1(r.name));
        EXPECT_EQ(f.DataType(), r.type) << r.name;
        EXPECT_EQ(f.Size(), r.size) << r.name;
        EXPECT_EQ(f.Required(), r.required) << r.name;
        EXPECT_EQ(f.Visible(), r.visible) << r.name;
    }
    EXPECT_EQ(h->Query->FieldByName("dia").DisplayFormat(), "hh:mm dd/mm/yy");
    // The numero being changed is also part of the key, so the WHERE clause has to use the Old_
    // values: with the new number it would look for a row that does not exist yet.
    EXPECT_EQ(h->ABMObject->ModifySQL(),
              QStringList{"UPDATE Historial SET dia=:dia,numero=:numero WHERE entidad=:Old_entidad AND numero=:Old_numero"});
    EXPECT_EQ(h->ABMObject->InsertSQL(),
              QStringList{"INSERT INTO Historial (entidad,numero,nombre,llaves,dia) VALUES(:entidad,:numero,:nombre,:llaves,:dia)"});
    EXPECT_EQ(h->ABMObject->DeleteSQL(), QStringList{"DELETE FROM Historial WHERE entidad = :Old_entidad AND numero=:Old_numero"});
    ASSERT_EQ(h->GetSortCount(), 1);
    EXPECT_EQ(h->GetSortFields(0)->last(), &h->Query->FieldByName("numero"));
    EXPECT_TRUE(h->ValidFilterParent(TEntidadPaciente::StaticClass()));
    EXPECT_FALSE(h->ValidFilterParent(TEntidadHistorial::StaticClass()));

    // Nothing is edited by hand, whatever the state says.
    tmp.exec("INSERT INTO Historial VALUES ('HISTORIAL', 1, CURRENT_TIMESTAMP, 'x', '1')");
    // Opened again to read the row just inserted behind its back. With a row present, the disabled
    // actions cannot be explained by an empty query.
    h->Close();
    h->Open();
    h->Actions->UpdateActions();
    for (TAction* a : {static_cast<TAction*>(h->ABorrar), static_cast<TAction*>(h->AModificar),
                       static_cast<TAction*>(h->AAgregar), h->AOrdenar, h->AImprimir})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    broker.releaseEntity(h);
}

TEST_F(Historial, StoresTheRecordsLeftBehindWithRepetitionsAsConfigured)
{
    patients(3);
    struct Case {
        // The walk is 1, 2, 3, 2, 1, so the records left are 1, 2, 3 and 2. With repetitions that
        // makes four rows; without them the second visit to 2 takes the place of the first, and
        // three remain with 2 as the newest.
        bool repetidos;
        QStringList expected;
    } cases[] = {
        // Leaving 1, 2, then 3 and 2 going back: without repetitions 2 moves up.
        {false, {"1:Ape1,Nom1", "3:Ape3,Nom3", "2:Ape2,Nom2"}},
        {true, {"1:Ape1,Nom1", "2:Ape2,Nom2", "3:Ape3,Nom3", "2:Ape2,Nom2"}},
    };
    for (const Case& c : cases) {
        tmp.exec("DELETE FROM Historial");
        // Written before the history is attached, so that the attached instance works with this
        // case's value.
        tmp.exec(QStringLiteral("UPDATE Historiable SET permiterepetidos = %1").arg(c.repetidos ? 1 : 0));
        TRelatedDataEntity* p = open("Paciente");
        TEntidadHistorial* h = attach(p);
        ASSERT_EQ(h->ParentEntity(), p);
        EXPECT_EQ(h->Entidad(), "Pacientes");
        // The display name, quoted, has replaced the kind of the unattached state in both
        // statements, so neither the list nor the next number mixes kinds.
        EXPECT_EQ(h->BaseSQL()[1], "'Pacientes'");
        EXPECT_EQ(h->IBNextNum->SQL()[1], "'Pacientes'");
        EXPECT_EQ(h->Configuracion()->Repetidos(), c.repetidos);
        p->Query->Next();   // leaves 1
        p->Query->Next();   // leaves 2
        p->Query->Prior();  // leaves 3
        p->Query->Prior();  // leaves 2
        EXPECT_EQ(p->Query->FieldByName("DNI").AsInteger(), 1);
        EXPECT_EQ(history(), c.expected) << "repetidos " << c.repetidos;
        EXPECT_TRUE(shown.isEmpty()) << shown.join(" | ").toStdString();
        // Detached and released before the parent, because the history's handler sits on the
        // parent's dataset.
        h->SetFilterParent(nullptr);
        broker.releaseEntity(h);
        broker.releaseEntity(p);
    }
}

TEST_F(Historial, LeavingTheNewestRecordAgainStoresNothing)
{
    patients(2);
    // The result is the same with and without repetitions: the setting governs a return to an
    // older record, while leaving the newest one twice in a row adds nothing in either case.
    for (int repetidos : {0, 1}) {
        tmp.exec("DELETE FROM Historial");
        tmp.exec(QStringLiteral("UPDATE Historiable SET permiterepetidos = %1").arg(repetidos));
        TRelatedDataEntity* p = open("Paciente");
        TEntidadHistorial* h = attach(p);
        // First fires the before-scroll event even when the cursor is already on the first record,
        // which makes it a simple way to leave the same record twice.
        p->Query->First();  // leaves 1
        p->Query->First();  // leaves 1 again
        EXPECT_EQ(history(), QStringList{"1:Ape1,Nom1"}) << repetidos;
        // The numbers follow each other and the moment is now.
        EXPECT_EQ(column("SELECT numero FROM Historial"), QStringList{"1"});
        // One minute of tolerance for the time between storing the row and asking for it.
        EXPECT_EQ(column("SELECT COUNT(*) FROM Historial WHERE dia > DATEADD(-1 MINUTE TO CURRENT_TIMESTAMP)"), QStringList{"1"});
        h->SetFilterParent(nullptr);
        broker.releaseEntity(h);
        broker.releaseEntity(p);
    }
}

TEST_F(Historial, AKindWithoutSettingsStoresNothingAndKeepsTheParentsHandler)
{
    // Providers have no Historiable row, as the creation script seeds "Pacientes" alone, so this
    // kind stands for one that is not recorded.
    tmp.exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (100, 'Ibáñez', 'Laura', 'M-1')");
    tmp.exec("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (200, 'Sosa', 'Raúl', 'M-2')");
    patients(2);
    for (const char* clase : {"Prestador", "Paciente"}) {
        TRelatedDataEntity* e = open(clase);
        int own = 0;
        // Set before attaching, so the history finds a handler already there and has to keep
        // calling it.
        e->Query->BeforeScroll = [&own](DataSet&) { ++own; };
        TEntidadHistorial* h = attach(e);
        const bool recorded = QLatin1String(clase) == QLatin1String("Paciente");
        // ParentEntity tells the two outcomes apart: the patients' history is attached, while the
        // providers' one is left without a parent although SetFilterParent was called with it.
        EXPECT_EQ(h->ParentEntity() != nullptr, recorded) << clase;
        e->Query->First();
        e->Query->Next();
        // One call for First and one for Next. A lost handler would give 0 for patients, and one
        // chained twice would give 4.
        EXPECT_EQ(own, 2) << clase;
        // Both moves leave patient 1, and the second finds it as the newest row already, so two
        // scrolls store a single visit.
        EXPECT_EQ(history(recorded ? "Pacientes" : "Prestadores").size(), recorded ? 1 : 0) << clase;
        // Detached, the history gives the parent its own handler back.
        h->SetFilterParent(nullptr);
        // Counting starts over after detachment: one more scroll must reach the parent's handler
        // once and leave the number of rows as it was.
        own = 0;
        e->Query->First();
        EXPECT_EQ(own, 1) << clase;
        EXPECT_EQ(history(recorded ? "Pacientes" : "Prestadores").size(), recorded ? 1 : 0) << clase;
        broker.releaseEntity(h);
        broker.releaseEntity(e);
    }
    EXPECT_EQ(column("SELECT COUNT(*) FROM Historial"), QStringList{"1"});
}

TEST_F(Historial, AttachingPurgesRowsOlderThanTheMaximumAgeThenBeyondTheMaximumCount)
{
    // A row's number and its moment, given as days and hours from today's midnight for moment().
    struct Row {
        int numero;
        int days;
        int hours;
    };
    // A limit of 0 switches that purge off. With an age of 2 the row from three days back at 23:00
    // goes, one hour short of the boundary. With both limits at 2, age removes row 1 first, and
    // count then removes row 2 from the remaining 2, 3 and 4. Among 2, 5, 9, 10 and 14 the limit
    // of 3 has to count rows: taking 3 from the highest number would keep just those above 11.
    struct Case {
        const char* name;
        int edad;
        int cantidad;
        std::vector<Row> rows;
        QStringList kept;
    } cases[] = {
        {"sin límites", 0, 0, {{1, -30, 0}, {2, -1, 0}, {3, 0, 1}}, {"1", "2", "3"}},
        // Whole days from today's midnight: two days back at midnight stays.
        {"antigüedad", 2, 0, {{1, -5, 0}, {2, -3, 23}, {3, -2, 0}, {4, -1, 0}, {5, 0, 1}}, {"3", "4", "5"}},
        {"cantidad", 0, 3, {{1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {4, 0, 1}, {5, 0, 1}}, {"3", "4", "5"}},
        // Revisits leave gaps in the numbers; the newest three stay all the same.
        {"cantidad con huecos", 0, 3, {{2, 0, 1}, {5, 0, 1}, {9, 0, 1}, {10, 0, 1}, {14, 0, 1}}, {"9", "10", "14"}},
        {"cantidad justa", 0, 3, {{1, 0, 1}, {2, 0, 1}, {3, 0, 1}}, {"1", "2", "3"}},
        {"ambas", 2, 2, {{1, -9, 0}, {2, -1, 0}, {3, -1, 5}, {4, 0, 1}}, {"3", "4"}},
    };
    for (const Case& c : cases) {
        tmp.exec("DELETE FROM Historial");
        // No WHERE is needed, as the seed row is the single row of Historiable here.
        tmp.exec(QStringLiteral("UPDATE Historiable SET edadmaxima = %1, cantidadmaxima = %2").arg(c.edad).arg(c.cantidad));
        // Name and key are built from the number, so row 4 is called 'P4' and has the key '4'.
        for (const Row& r : c.rows)
            tmp.exec(QStringLiteral("INSERT INTO Historial VALUES ('Pacientes', %1, %2, 'P%1', '%1')")
                         .arg(r.numero)
                         .arg(moment(r.days, r.hours)));
        // Another kind's rows are not touched.
        tmp.exec(QStringLiteral("INSERT INTO Historial VALUES ('Otros', 1, %1, 'X', '1')").arg(moment(-40)));
        TRelatedDataEntity* p = open("Paciente");
        // Attaching is enough to purge; the parent is not moved before the rows are compared.
        TEntidadHistorial* h = attach(p);
        EXPECT_EQ(column("SELECT numero FROM Historial WHERE entidad = 'Pacientes' ORDER BY numero"), c.kept) << c.name;
        // This row is 40 days old, beyond the age limit of two cases, so a purge that ignored the
        // kind would take it.
        EXPECT_EQ(column("SELECT COUNT(*) FROM Historial WHERE entidad = 'Otros'"), QStringList{"1"}) << c.name;
        h->SetFilterParent(nullptr);
        broker.releaseEntity(h);
        broker.releaseEntity(p);
        tmp.exec("DELETE FROM Historial WHERE entidad = 'Otros'");
    }
}

TEST_F(Historial, NamesARecordByItsFirstTextFieldsWithinSixtyCharacters)
{
    // Together with the comma these make 81 characters. The surname and the comma use 41 of the 60
    // allowed, which leaves room for 19 of the name's letters.
    const QString a40(40, QLatin1Char('A')), b40(40, QLatin1Char('B'));
    struct Case {
        // The first two are SQL fragments with their own quotes, so that NULL can be passed as
        // well; the third is plain text.
        QString apellido, nombre, expected;
    } cases[] = {
        {"NULL", "NULL", "Sin identificar"},
        {"'Pérez'", "NULL", "Pérez"},
        {"NULL", "'Ana'", "Ana"},
        {"'Pérez'", "'Ana María'", "Pérez,Ana María"},
        {"'" + a40 + "'", "'" + b40 + "'", a40 + "," + QString(19, QLatin1Char('B'))},
    };
    int dni = 1;
    for (const Case& c : cases) {
        // The D.N.I. replaces both places of %1 first; the two texts then go in with a single arg
        // call, which does not look for place markers inside the text it has inserted.
        tmp.exec(QStringLiteral("INSERT INTO Paciente (DNI, Apellido, Nombre, HC, Medico) VALUES (%1, %2, %3, %1, 0)")
                     .arg(dni++)
                     .arg(c.apellido, c.nombre));
    }
    TRelatedDataEntity* p = open("Paciente");
    TEntidadHistorial* h = attach(p);
    // Already a visit: the cursor stands on the first record, so this stores "Sin identificar",
    // and the Next that leaves it again adds nothing.
    p->Query->First();
    int row = 0;
    for (const Case& c : cases) {
        // Reads the parent's current record, not a stored row, so the name is checked before the
        // record is left.
        EXPECT_EQ(h->NombreActual(), c.expected) << row;
        EXPECT_LE(h->NombreActual().size(), 60);
        // The patients come in order of D.N.I., so the key of the record in position row is row +
        // 1, written as text.
        EXPECT_EQ(h->LlavesActuales(), QString::number(row + 1));
        // Leaving the record is what stores it. The comparison after the loop takes the first four
        // rows, so it does not depend on what this step does at the last record.
        p->Query->Next();
        ++row;
    }
    // Stored as shown, whatever the table's order.
    EXPECT_EQ(column("SELECT nombre FROM Historial ORDER BY numero").mid(0, 4),
              (QStringList{"Sin identificar", "Pérez", "Ana", "Pérez,Ana María"}));
    broker.releaseEntity(h);
    broker.releaseEntity(p);
}

TEST_F(Historial, ChoosingARowLocatesTheRecordAgainAlsoByADateKey)
{
    // Without this row "Citas" would not be recorded and the history would have no parent. The
    // zeros switch off both purges and the repetitions.
    tmp.exec("INSERT INTO Historiable (entidad, edadmaxima, cantidadmaxima, permiterepetidos) VALUES ('Citas', 0, 0, 0)");
    // The first two appointments share their moment and the first and third share their number, so
    // neither half of the key identifies a record by itself.
    tmp.exec("INSERT INTO CITA VALUES ('2024/03/10 09:30:00', 1, 'Control')");
    tmp.exec("INSERT INTO CITA VALUES ('2024/03/10 09:30:00', 2, 'Extracción')");
    tmp.exec("INSERT INTO CITA VALUES ('2024/03/11 18:00:00', 1, 'Limpieza')");
    TRelatedDataEntity* c = open("Cita");
    TEntidadHistorial* h = attach(c);
    ASSERT_EQ(h->ParentEntity(), c);
    c->Query->Locate(QStringLiteral("MOTIVO"), Variant(QStringLiteral("Extracción")));  // leaves the first
    const QString key = h->LlavesActuales();
    const TDateTime when = EncodeDate(2024, 3, 10) + EncodeTime(9, 30, 0);
    // The key values are joined by semicolons in field order, the moment first and the number
    // second.
    EXPECT_EQ(key.section(';', 1), "2");
    // The moment is stored as a decimal number. The comparison is exact, so the text must carry
    // enough digits to give back the same double; a rounded one could fail to locate the record.
    EXPECT_EQ(key.section(';', 0, 0).toDouble(), c->Query->FieldByName("FECHA").AsFloat());
    // Against the moment built by hand a small difference is allowed: a millionth of a day, less
    // than a tenth of a second.
    EXPECT_NEAR(key.section(';', 0, 0).toDouble(), when, 1e-6);
    c->Query->Last();  // leaves the extraction
    // The row at index 0 is the check-up left by the Locate above; index 1 is the extraction just
    // left.
    EXPECT_EQ(column("SELECT llaves FROM Historial WHERE entidad = 'Citas' ORDER BY numero").value(1), key);
    // Makes sure the cursor really is elsewhere; otherwise the check after GoToEntity would pass
    // without any move.
    ASSERT_NE(c->Query->FieldByName("MOTIVO").AsString(), "Extracción");

    // Opened after the visits were stored, so the list holds both and its last row is the
    // extraction.
    h->Open();
    h->Query->Last();
    h->GoToEntity();
    EXPECT_EQ(c->Query->FieldByName("MOTIVO").AsString(), "Extracción");
    EXPECT_EQ(c->Query->FieldByName("NUMERO").AsInteger(), 2);
    // Sorted by the moment alone, the whole key still decides; and again, the list intact.
    c->SetSortGroup(0);
    // Moves away from the extraction again, so that the second GoToEntity has something to do.
    c->Query->Last();
    // Going back and moving away have stored visits in between, so the row is looked up by its key
    // and not by its position.
    ASSERT_TRUE(h->Query->Locate(QStringLiteral("llaves"), Variant(key)));
    h->GoToEntity();
    EXPECT_EQ(c->Query->FieldByName("NUMERO").AsInteger(), 2);
    EXPECT_EQ(c->Query->FieldByName("MOTIVO").AsString(), "Extracción");

    // The patients' key, a number.
    patients(3);
    // A second parent with its own history, while the first pair is still attached.
    TRelatedDataEntity* p = open("Paciente");
    // Sorted by surname and name, the D.N.I. is found all the same.
    p->SetSortGroup(1);
    p->Query->First();
    // Attached after the sorting and the First above, so neither of them counts as a visit.
    TEntidadHistorial* hp = attach(p);
    p->Query->Next();  // leaves 1
    p->Query->Last();  // leaves 2
    hp->Open();
    hp->Query->First();
    // The current row is the oldest, patient 1. The parent stands on patient 3, which is therefore
    // recorded as the third row when the cursor leaves it.
    hp->GoToEntity();
    EXPECT_EQ(p->Query->FieldByName("DNI").AsInteger(), 1);
    // Going back leaves a record too.
    EXPECT_EQ(history(), (QStringList{"1:Ape1,Nom1", "2:Ape2,Nom2", "3:Ape3,Nom3"}));
    // Each history is released before its own parent.
    for (TDataEntity* e : {static_cast<TDataEntity*>(hp), static_cast<TDataEntity*>(p), static_cast<TDataEntity*>(h),
                           static_cast<TDataEntity*>(c)})
        broker.releaseEntity(e);
}

TEST_F(Historial, SettingsOfAnyKindAreReadAndWrittenThroughOneUnattachedInstance)
{
    auto* h = dynamic_cast<TEntidadHistorial*>(broker.getEntity(QStringLiteral("Historial"), TEntityType::etOther));
    ASSERT_TRUE(h);
    h->SetConfigEntity(QStringLiteral("Pacientes"));
    // One settings object serves each kind in turn: this pointer stays in use after
    // SetConfigEntity, and its values change with the kind.
    TConfiguracionHistorial* c = h->Configuracion();
    EXPECT_TRUE(c->Registrando());
    EXPECT_EQ(c->EdadMaxima(), 2);
    EXPECT_EQ(c->CantidadMaxima(), 50);
    EXPECT_FALSE(c->Repetidos());
    // The -1 shows a NULL column apart from a stored 0: the seed row leaves permiterepetidos NULL,
    // which is read as no repetitions, whereas a row written by the setters holds 0.
    const QString row = "SELECT entidad || ',' || COALESCE(edadmaxima, -1) || ',' || COALESCE(cantidadmaxima, -1) || ',' || "
                        "COALESCE(permiterepetidos, -1) FROM Historiable ORDER BY entidad";
    // Each setter commits when it starts the transaction; the page commits at the end.
    const auto commit = [h] { h->Query->GetTransaction()->CommitRetaining(); };
    h->SetConfigEntity(QStringLiteral("Prestadores"));
    EXPECT_FALSE(c->Registrando());
    // Switching recording on writes the kind's row, with 0 in each of its three settings as
    // nothing was set before.
    c->SetRegistrando(true);
    commit();
    EXPECT_EQ(column(row), (QStringList{"Pacientes,2,50,-1", "Prestadores,0,0,0"}));
    c->SetEdadMaxima(-4);  // as 0: unchanged
    c->SetCantidadMaxima(7);
    c->SetRepetidos(true);
    commit();
    EXPECT_EQ(column(row), (QStringList{"Pacientes,2,50,-1", "Prestadores,0,7,1"}));
    // Switching recording off deletes the row, and the limit of 7 and the repetitions go with it.
    c->SetRegistrando(false);
    commit();
    EXPECT_EQ(column(row), QStringList{"Pacientes,2,50,-1"});
    broker.releaseEntity(h);

    // An attached instance keeps its kind.
    patients(1);
    TRelatedDataEntity* p = open("Paciente");
    TEntidadHistorial* ha = attach(p);
    // Has no effect while a parent is attached: both the kind and its settings stay those of the
    // patients.
    ha->SetConfigEntity(QStringLiteral("Prestadores"));
    EXPECT_EQ(ha->Entidad(), "Pacientes");
    EXPECT_TRUE(ha->Configuracion()->Registrando());
    broker.releaseEntity(ha);
    broker.releaseEntity(p);
}

TEST_F(Historial, SettingsPageLoadsAndSavesEveryKind)
{
    // A stored visit of the kind that is unchecked later, to show that saving the settings does
    // not delete it.
    tmp.exec("INSERT INTO Historial VALUES ('Pacientes', 1, CURRENT_TIMESTAMP, 'P', '1')");
    {
        // The block ends the page's life before the final check of the table.
        TConfigHistorialForm page;
        EXPECT_EQ(page.windowTitle(), "Historial");
        page.setPrefs(&prefs);  // loads nothing while the list is empty
        EXPECT_EQ(page.CheckListBox1->count(), 0);
        // Showing the page is what fills the list from the registered classes and loads their
        // settings.
        page.show();
        QApplication::processEvents();
        QStringList items;
        for (int i = 0; i < page.CheckListBox1->count(); ++i) items << page.CheckListBox1->item(i)->text();
        // Display names in order of registration. The history is registered as well but is not
        // offered, since it cannot record itself.
        EXPECT_EQ(items, (QStringList{"Pacientes", "Prestadores", "Citas"}));
        EXPECT_EQ(page.CheckListBox1->toolTip(), "Marque los elementos para los cuales quiere conservar el historial");
        EXPECT_EQ(page.CheckListBox1->item(0)->checkState(), Qt::Checked);
        EXPECT_EQ(page.CheckListBox1->item(1)->checkState(), Qt::Unchecked);
        EXPECT_EQ(page.EEdadMaxima->maxLength(), 3);
        EXPECT_EQ(page.ECantMaxima->maxLength(), 5);
        EXPECT_EQ(page.CBRepeticiones->text(), "Permitir repeticiones");
        // The first item is selected and shown.
        EXPECT_EQ(page.EEdadMaxima->text(), "2");
        EXPECT_EQ(page.ECantMaxima->text(), "50");
        EXPECT_FALSE(page.CBRepeticiones->isChecked());

        // Providers recorded, 10 days, 30 rows, repetitions; patients no more.
        page.CheckListBox1->item(1)->setCheckState(Qt::Checked);
        page.CheckListBox1->setCurrentRow(1);
        EXPECT_EQ(page.EEdadMaxima->text(), "0");
        // Selected first so that the typed digits replace the 0 and are not added to it.
        page.EEdadMaxima->selectAll();
        QTest::keyClicks(page.EEdadMaxima, "10");
        page.ECantMaxima->selectAll();
        QTest::keyClicks(page.ECantMaxima, "30");
        QTest::keyClicks(page.ECantMaxima, "x");  // not a number: 30 stays
        page.CBRepeticiones->click();
        page.CheckListBox1->item(0)->setCheckState(Qt::Unchecked);
        // Leaving the providers and coming back shows that the page keeps what was typed for each
        // kind before anything is saved. The patients still show their 2 days although they are
        // unchecked.
        page.CheckListBox1->setCurrentRow(0);
        EXPECT_EQ(page.EEdadMaxima->text(), "2");
        page.CheckListBox1->setCurrentRow(1);
        EXPECT_EQ(page.ECantMaxima->text(), "30");
        EXPECT_TRUE(page.CBRepeticiones->isChecked());
        // Writes each kind's settings: the unchecked patients lose their row and the providers get
        // one with 10, 30 and 1.
        page.AAceptarExecute();
        EXPECT_EQ(column("SELECT entidad || ',' || edadmaxima || ',' || cantidadmaxima || ',' || permiterepetidos FROM Historiable"),
                  QStringList{"Prestadores,10,30,1"});
        // Unchecking keeps the kind's rows until a purge.
        EXPECT_EQ(column("SELECT COUNT(*) FROM Historial WHERE entidad = 'Pacientes'"), QStringList{"1"});

        // Shown again, the stored settings come back.
        page.hide();
        page.show();
        QApplication::processEvents();
        EXPECT_EQ(page.CheckListBox1->item(0)->checkState(), Qt::Unchecked);
        EXPECT_EQ(page.CheckListBox1->item(1)->checkState(), Qt::Checked);
        EXPECT_EQ(page.Data(1)->EdadMaxima, 10);
        EXPECT_EQ(page.Data(1)->CantMaxima, 30);
        EXPECT_TRUE(page.Data(1)->Repetidos);
        // Cancelling writes nothing.
        page.CheckListBox1->item(2)->setCheckState(Qt::Checked);
        page.ACancelarExecute();
    }
    EXPECT_EQ(column("SELECT entidad FROM Historiable"), QStringList{"Prestadores"});
}

TEST_F(Historial, WindowShowsOnlyTheGridAndChoosingARowGoesBack)
{
    patients(3);
    TRelatedDataEntity* p = open("Paciente");
    // The patients' window offers the history as a child window.
    std::unique_ptr<TDEBaseForm> pf = forms.getForm(QStringLiteral("Paciente"), TEntityType::etMain);
    ASSERT_TRUE(pf);
    // Attaches the history too, without the fixture's attach(): this is the real path which that
    // helper imitates. The visits below are recorded before the history window has been opened.
    pf->SetDataEntity(p);
    EXPECT_TRUE(pf->getChildFormAction(QStringLiteral("Historial")));
    p->Query->First();
    p->Query->Next();  // leaves 1
    p->Query->Next();  // leaves 2
    EXPECT_EQ(history(), (QStringList{"1:Ape1,Nom1", "2:Ape2,Nom2"}));

    // Executing the action opens the child window, which getChildForm then returns.
    ASSERT_TRUE(pf->getChildFormAction(QStringLiteral("Historial"))->Execute());
    QApplication::processEvents();
    auto* w = dynamic_cast<TFormHistorial*>(pf->getChildForm(QStringLiteral("Historial")));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Historial Pacientes");
    EXPECT_EQ(w->GetShortCaption(), "Historial");
    ASSERT_EQ(w->DEGrid1->ColumnCount(), 2);
    EXPECT_EQ(w->DEGrid1->Columns(0).TitleCaption(), "Referencia");
    EXPECT_EQ(w->DEGrid1->Columns(1).TitleCaption(), "Momento");
    EXPECT_EQ(w->DEGrid1->contextMenuPolicy(), Qt::NoContextMenu);
    // isHidden is true for a widget hidden explicitly, whereas a check of visibility would also
    // pass for a child whose window is not shown.
    for (QWidget* hidden : {static_cast<QWidget*>(w->MainMenu1), static_cast<QWidget*>(w->ToolBar1),
                            static_cast<QWidget*>(w->StatusBar1), static_cast<QWidget*>(w->Panel1),
                            static_cast<QWidget*>(w->ControlBox), static_cast<QWidget*>(w->PanelFiltrado),
                            static_cast<QWidget*>(w->PanelBusqueda)})
        EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
    // The request is ignored by this window, so the tool bar stays hidden.
    w->SetMTBVisible(2, true);
    EXPECT_TRUE(w->ToolBar1->isHidden());
    EXPECT_TRUE(w->isVisible());
    // On the newest row.
    TDataEntity* h = w->DataEntity();
    ASSERT_TRUE(h);
    // Being shown moved the list to its last row, patient 2, the one left most recently.
    EXPECT_EQ(h->Query->FieldByName("llaves").AsString(), "2");
    h->Query->First();
    EXPECT_EQ(h->Query->FieldByName("llaves").AsString(), "1");
    // Sent to the grid, where the window's event filter catches it before the grid does.
    QTest::keyClick(w->DEGrid1, Qt::Key_Return);
    EXPECT_EQ(p->Query->FieldByName("DNI").AsInteger(), 1);
    // Choosing closes the window without destroying it: the same object is shown again below.
    EXPECT_FALSE(w->isVisible());

    // Enter with Shift does not choose.
    w->show();
    QApplication::processEvents();
    // Going back left 3 behind: the newest row now.
    EXPECT_EQ(history(), (QStringList{"1:Ape1,Nom1", "2:Ape2,Nom2", "3:Ape3,Nom3"}));
    // Showing the window again put the list on its last row, so the wanted one is located by its
    // key.
    ASSERT_TRUE(h->Query->Locate(QStringLiteral("llaves"), Variant(QStringLiteral("2"))));
    // With Shift held the filter passes the key on, and neither the window nor the patient
    // changes.
    QTest::keyClick(w->DEGrid1, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(p->Query->FieldByName("DNI").AsInteger(), 1);
    w->Elegir();
    EXPECT_EQ(p->Query->FieldByName("DNI").AsInteger(), 2);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(shown.isEmpty()) << shown.join(" | ").toStdString();
    // The window lets go of the entity and is destroyed before the entity returns to its broker.
    pf->SetDataEntity(nullptr);
    pf.reset();
    broker.releaseEntity(p);
}

// A lookup's locate is not a visit: only the entity a window shows records what it leaves.
TEST_F(Historial, OnlyTheEntityAWindowShowsRecordsVisits)
{
    patients(4);
    // A row older than the kind's two days: a purge would take it.
    tmp.exec(QStringLiteral("INSERT INTO Historial VALUES ('Pacientes', 1, %1, 'Viejo', '99')").arg(moment(-10)));
    // Comparing with this list checks two things at once: a recorded visit would add a row, and a
    // purge would remove this one.
    const QStringList old{"99:Viejo"};

    // A patient shown beside another record (the lookup of an appointment, a customer...), and
    // a history asked of it directly: locating three patients in turn records nothing and the
    // old row stays, since no purge ran either.
    auto* lookup = dynamic_cast<TValidatedDataEntity*>(broker.getEntity(QStringLiteral("Paciente"), TEntityType::etLookup));
    ASSERT_TRUE(lookup);
    lookup->Open();
    TRelatedDataEntity* asked = lookup->getAChild(QStringLiteral("Historial"));
    ASSERT_TRUE(asked);
    // The history does have its parent, so it filters as usual; what it leaves out is the purge
    // and the recording.
    EXPECT_EQ(asked->ParentEntity(), lookup);
    // The lookup starts on patient 1, so with 1 at the end each of the four calls moves the cursor
    // to another record.
    for (int dni : {2, 3, 4, 1}) ASSERT_TRUE(lookup->Query->Locate(QStringLiteral("DNI"), Variant(dni))) << dni;
    EXPECT_EQ(history(), old);
    // An unattached history, and one filtering an instance no window shows.
    TRelatedDataEntity* other = dynamic_cast<TRelatedDataEntity*>(broker.getEntity(QStringLiteral("Paciente"), TEntityType::etOther));
    ASSERT_TRUE(other);
    other->Open();
    auto* h = dynamic_cast<TEntidadHistorial*>(broker.getEntity(QStringLiteral("Historial"), TEntityType::etOther));
    ASSERT_TRUE(h);
    // The same call as in attach(), but with a history of type etOther, made without a parent, on
    // an entity that is no window's.
    h->SetFilterParent(other);
    other->Query->Next();
    other->Query->Next();
    EXPECT_EQ(history(), old);
    h->SetFilterParent(nullptr);
    broker.releaseEntity(h);
    broker.releaseEntity(other);
    broker.releaseEntity(lookup);

    // The patients' window, moved by the keyboard: the three records left behind are stored,
    // after the purge of attachment took the old one.
    TRelatedDataEntity* p = open("Paciente");
    std::unique_ptr<TDEBaseForm> pf = forms.getForm(QStringLiteral("Paciente"), TEntityType::etMain);
    ASSERT_TRUE(pf);
    // Setting the entity attaches the window's history, and the purge removes the ten-day-old row;
    // the numbering of the new visits does not matter to the check.
    pf->SetDataEntity(p);
    pf->show();
    QApplication::processEvents();
    // Leaves patient 1 for the first time. The first Down leaves it again, which adds nothing, so
    // the three keys end with three rows and not four.
    p->Query->First();
    // The keys stand for a user moving through the grid, with no direct call on the query.
    pf->DEGrid1->setFocus();
    for (int i = 0; i < 3; ++i) QTest::keyClick(pf->DEGrid1, Qt::Key_Down);
    EXPECT_EQ(p->Query->FieldByName("DNI").AsInteger(), 4);
    EXPECT_EQ(history(), (QStringList{"1:Ape1,Nom1", "2:Ape2,Nom2", "3:Ape3,Nom3"}));
    EXPECT_TRUE(shown.isEmpty()) << shown.join(" | ").toStdString();
    pf->SetDataEntity(nullptr);
    pf.reset();
    broker.releaseEntity(p);
}

// One module file attached to the host brokers over its own probe brokers, as the host does.
TEST_F(Historial, ModuleRegistersItsClassesAndItsSettingsPage)
{
    // Declared outside the block below, so the host brokers outlive the library and whatever was
    // registered from it.
    TEntityBroker hostE;
    TDEFormBroker hostF;
    TDEReportBroker hostR;
    hostE.setOnCreate([this](TDataEntity* e) { data->CreateTable(e); });
    hostE.SetDataBase(data->MainDatabase.get());
    TDEReportBroker* previousR = SetReportBroker(&hostR);
    {
        TLibrary lib;
        QString error;
        // The path is fixed at build time. A failed load ends the test here, since nothing below
        // makes sense without the library.
        ASSERT_TRUE(lib.Load(QString::fromUtf8(QX_HISTORIAL_MODULE), error)) << error.toStdString();
        // Held by pointers so that they can be destroyed at a chosen point, before the library
        // that was attached while they were installed is unloaded.
        auto probeE = std::make_unique<TEntityBroker>();
        auto probeF = std::make_unique<TDEFormBroker>();
        auto probeR = std::make_unique<TDEReportBroker>();
        // Installed before Attach because the module registers its classes through the
        // package-wide brokers, while the host's are passed as arguments.
        SetEntityBroker(probeE.get());
        SetFormBroker(probeF.get());
        SetReportBroker(probeR.get());
        struct Status : IEstatus {
            QStringList lines;
            // With no line yet the index is -1, and value() answers an empty text for an index out
            // of range.
            QString Estatus() const override { return lines.value(lines.size() - 1); }
            void SetEstatus(const QString& text) override { lines << text; }
            QString Imagen() const override { return {}; }
            void SetImagen(const QString&) override {}
        } status;
        // The symbol is found by its plain name and cast to the type declared in the interface
        // header; the compiler cannot check that the two agree.
        reinterpret_cast<module::AttachFn>(lib.Symbol("Attach"))(&hostE, &hostF, &hostR, &status, &prefs);
        SetEntityBroker(&hostE);
        SetFormBroker(&hostF);
        SetReportBroker(&hostR);
        // The first line reported, because the extension announces its settings page before the
        // base class registers anything.
        EXPECT_EQ(status.lines.value(0), "Creando pantallas: TConfigHistorialForm");
        EXPECT_TRUE(hostE.EntityExists(QStringLiteral("Historial")));
        std::unique_ptr<TDEBaseForm> f = hostF.getForm(QStringLiteral("Historial"), TEntityType::etMain);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->FormClassType()->ClassName(), "TFormHistorial");
        // Destroyed while the library is loaded, as the window's code lives in it.
        f.reset();
        EXPECT_TRUE(reinterpret_cast<module::BoolFn>(lib.Symbol("HasConfigForm"))());
        // Needing a parent, the history is no menu entry.
        EXPECT_EQ(reinterpret_cast<module::MenuCountFn>(lib.Symbol("MenuCount"))(), 0);
        QTabWidget tabs;
        reinterpret_cast<module::ConfigFormFn>(lib.Symbol("SetConfigForm"))(&tabs);
        ASSERT_EQ(tabs.count(), 1);
        EXPECT_EQ(tabs.tabText(0), "Historial");
        // The page has to leave the tabs before they are destroyed: a QTabWidget deletes the pages
        // it still holds, and this one belongs to the module, which deletes it when it
        // unregisters.
        reinterpret_cast<module::ConfigFormFn>(lib.Symbol("UnSetConfigForm"))(&tabs);
        EXPECT_EQ(tabs.count(), 0);
        // The order matters from here on: the module detaches first, then the probe brokers go,
        // and the library is unloaded last, when no object or class pointer needs its code.
        reinterpret_cast<module::VoidFn>(lib.Symbol("Detach"))();
        probeE.reset();
        probeF.reset();
        probeR.reset();
        lib.Unload();
    }
    // The fixture's brokers return before the host ones go out of scope, so TearDown finds the
    // state it expects.
    SetEntityBroker(&broker);
    SetFormBroker(&forms);
    SetReportBroker(previousR);
}

}  // namespace
