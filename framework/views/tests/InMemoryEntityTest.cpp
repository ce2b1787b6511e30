// Entities on in-memory copies over an embedded Firebird database: new rows numbered from the
// table's maxima without drawing generator numbers, nothing written to the database, the
// shared copy seen by every instance of the class, filters and locating that answer as the
// database path does, a child kept under its parent's row, and the text helpers.
#include "framework/views/UInMemoryData.h"
#include "framework/views/UInMemoryDataEntity.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/TestApp.h"

#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <gtest/gtest.h>

using namespace qx;

// Opens Qt's own namespace where there is one, so that GoogleTest finds this overload by
// argument-dependent lookup and prints strings as text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

class TEntidadPacienteM : public TInMemoryDataEntity {
    QX_ENTITY_CLASS(TEntidadPacienteM, TInMemoryDataEntity)
public:
    static QString Clase() { return QStringLiteral("Paciente"); }
    static bool Abstracta() { return false; }
    int SortGroupsCount() override { return 1; }
    void AddSortGroupFields(int, QList<Field*>& List) override { List << &Query->FieldByName(QStringLiteral("NOMBRE")); }
    // Describes the numbered fields by index. Only index 0 is filled; for any other index Data
    // stays as it came, which tells the caller that there are no more.
    void SequencedData(int Index, std::unique_ptr<TSequencedData>& Data) override
    {
        if (Index == 0) Data.reset(new TSequencedData{QStringLiteral("CODIGO"), QStringLiteral("GEN_PACIENTE")});
    }

protected:
    void initialize() override
    {
        TInMemoryDataEntity::initialize();
        // The text is split over two lines, so whatever reads the table name from it has to cope
        // with a line break before FROM.
        Query->SQL() = {QStringLiteral("SELECT CODIGO, NOMBRE, ALTA, SALDO"), QStringLiteral("FROM PACIENTE")};
        Query->CreateField(QStringLiteral("CODIGO"), FieldType::Integer).SetRequired(true);
        Query->CreateField(QStringLiteral("NOMBRE"), FieldType::String, 40).SetRequired(true);
        Query->CreateField(QStringLiteral("ALTA"), FieldType::Date);
        Query->CreateField(QStringLiteral("SALDO"), FieldType::Float);
        ABMObject->InsertSQL() = {QStringLiteral("INSERT INTO PACIENTE (CODIGO, NOMBRE, ALTA, SALDO)"),
                                  QStringLiteral("VALUES (:CODIGO, :NOMBRE, :ALTA, :SALDO)")};
        // Only the name would be written. While the entity works in memory none of these
        // statements may reach the database, which the tests check by counting stored rows.
        ABMObject->ModifySQL() = {QStringLiteral("UPDATE PACIENTE SET NOMBRE = :NOMBRE WHERE CODIGO = :OLD_CODIGO")};
        ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM PACIENTE WHERE CODIGO = :OLD_CODIGO")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadPacienteM)

// Visits of the patient's current row, sorted by a group that holds the parent link.
class TEntidadVisitaM : public TInMemoryDataEntity {
    QX_ENTITY_CLASS(TEntidadVisitaM, TInMemoryDataEntity)
public:
    static QString Clase() { return QStringLiteral("Visita"); }
    static bool Abstracta() { return false; }
    int SortGroupsCount() override { return 1; }
    void AddSortGroupFields(int, QList<Field*>& List) override
    {
        // The parent link is deliberately second here. Under a parent, the index has to be
        // rearranged so that PACIENTE comes first.
        List << &Query->FieldByName(QStringLiteral("FECHA")) << &Query->FieldByName(QStringLiteral("PACIENTE"));
    }
    void SequencedData(int Index, std::unique_ptr<TSequencedData>& Data) override
    {
        if (Index == 0) Data.reset(new TSequencedData{QStringLiteral("NUMERO"), QStringLiteral("GEN_VISITA")});
    }

protected:
    void initialize() override
    {
        TInMemoryDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT NUMERO, PACIENTE, FECHA, NOTA FROM VISITA"),
                        QStringLiteral("WHERE PACIENTE = :CODIGO")};
        Query->CreateField(QStringLiteral("NUMERO"), FieldType::Integer);
        Query->CreateField(QStringLiteral("PACIENTE"), FieldType::Integer);
        Query->CreateField(QStringLiteral("FECHA"), FieldType::Date);
        Query->CreateField(QStringLiteral("NOTA"), FieldType::String, 40);
        ABMObject->InsertSQL() = {QStringLiteral("INSERT INTO VISITA VALUES (:NUMERO, :PACIENTE, :FECHA, :NOTA)")};
        ABMObject->ModifySQL() = {QStringLiteral("UPDATE VISITA SET NOTA = :NOTA WHERE NUMERO = :OLD_NUMERO")};
        ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM VISITA WHERE NUMERO = :OLD_NUMERO")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadVisitaM)

// The visits again, showing the patient's name through a lookup.
class TEntidadTurnoM : public TInMemoryDataEntity {
    // Reads the same table as TEntidadVisitaM but has no parent parameter, so it holds the visits
    // of every patient.
    QX_ENTITY_CLASS(TEntidadTurnoM, TInMemoryDataEntity)
public:
    static QString Clase() { return QStringLiteral("Turno"); }
    static bool Abstracta() { return false; }
    static int LookupCount() { return 1; }
    using TInMemoryDataEntity::LookupData;
    // Overrides the form of LookupData() without a dependency argument. The base version runs
    // first to set the outputs, and only index 0 is then described.
    void LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass, QString& KeyName,
                    QString& ShownName) override
    {
        TInMemoryDataEntity::LookupData(Index, KeyField, ShownField, LookupClass, KeyName, ShownName);
        if (Index != 0) return;
        KeyField = &Query->FieldByName(QStringLiteral("PACIENTE"));
        ShownField = &Query->FieldByName(QStringLiteral("NOMBREPACIENTE"));
        LookupClass = QStringLiteral("Paciente");
        KeyName = QStringLiteral("CODIGO");
        ShownName = QStringLiteral("NOMBRE");
    }

protected:
    void initialize() override
    {
        TInMemoryDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT NUMERO, PACIENTE, NOTA FROM VISITA")};
        Query->CreateField(QStringLiteral("NUMERO"), FieldType::Integer);
        Query->CreateField(QStringLiteral("PACIENTE"), FieldType::Integer);
        Query->CreateField(QStringLiteral("NOTA"), FieldType::String, 40);
        // Not a column of VISITA: the name is worked out from PACIENTE, and writing to it looks
        // the key up the other way round.
        Query->CreateField(QStringLiteral("NOMBREPACIENTE"), FieldType::String, 40, FieldKind::Calculated);
        ABMObject->InsertSQL() = {QStringLiteral("INSERT INTO VISITA (NUMERO, PACIENTE, NOTA) VALUES (:NUMERO, :PACIENTE, :NOTA)")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadTurnoM)

class InMemoryEntity : public ::testing::Test {
protected:
    test::TempDatabase tmp{QStringLiteral("inmemory")};
    TEntityBroker broker;
    QStringList logged;

    void SetUp() override
    {
        test::app();
        // Answers every question with yes, so that confirmations, such as one before a delete,
        // cannot block the run.
        SetDialogHook([](const QString&, TMsgDlgType, TMsgDlgButtons) { return int(mrYes); });
        SetEntityLogProc([this](const QString& line) { logged << line; });
        tmp.exec("CREATE TABLE PACIENTE (CODIGO INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40), ALTA DATE, SALDO DOUBLE PRECISION)");
        tmp.exec("CREATE TABLE VISITA (NUMERO INTEGER NOT NULL PRIMARY KEY, PACIENTE INTEGER, FECHA DATE, NOTA VARCHAR(40))");
        tmp.exec("CREATE GENERATOR GEN_PACIENTE");
        tmp.exec("CREATE GENERATOR GEN_VISITA");
        // Set far above the highest code in the table, 12. A new row numbered 13 therefore came
        // from the table's maximum; one drawn from the generator would be 501.
        tmp.exec("SET GENERATOR GEN_PACIENTE TO 500");
        tmp.exec("INSERT INTO PACIENTE VALUES (5, 'Ana', '2026/03/04', 2.5)");
        // The doubled quote stores O'Brien, a name that tests the quoting of filter values.
        tmp.exec("INSERT INTO PACIENTE VALUES (12, 'O''Brien', '2025/12/31', 100)");
        tmp.exec("INSERT INTO PACIENTE VALUES (9, 'Bruno', '2026/01/15', -3.25)");
        // The lower-case name sorts after the capitalised ones, and the null date and balance test
        // how comparisons treat missing values.
        tmp.exec("INSERT INTO PACIENTE VALUES (7, 'anabel', NULL, NULL)");
        tmp.exec("INSERT INTO VISITA VALUES (1, 5, '2026/02/01', 'control')");
        tmp.exec("INSERT INTO VISITA VALUES (2, 9, '2026/02/02', 'limpieza')");
        tmp.exec("INSERT INTO VISITA VALUES (3, 5, '2026/01/10', 'primera')");
        broker.SetDataBase(&tmp.db());
        broker.addClass(TEntidadPacienteM::StaticClass());
        broker.addClass(TEntidadVisitaM::StaticClass());
        broker.addClass(TEntidadTurnoM::StaticClass());
        // These switches are static and so apply to every instance. They are set before any entity
        // is made and cleared again in TearDown(), so that other tests start without them.
        TInMemoryDataEntity::CanUseInMemory(true);
        TInMemoryDataEntity::CanCopyDataBase(true);
    }
    void TearDown() override
    {
        TInMemoryDataEntity::CanUseInMemory(false);
        TInMemoryDataEntity::CanCopyDataBase(false);
        SetEntityLogProc(nullptr);
        SetDialogHook(nullptr);
    }

    // Every call makes a new instance, even for the same class, which is how the tests get two
    // views of one table.
    TInMemoryDataEntity* get(const char* clase)
    {
        return dynamic_cast<TInMemoryDataEntity*>(broker.getEntity(QString::fromLatin1(clase), TEntityType::etMain));
    }
    // Asks the database itself through a separate statement, past the entities and their copies.
    // It reads the first column of the first row, so the query must return one.
    qint64 scalar(const QString& sql)
    {
        SqlStatement st(&tmp.db());
        st.SetSQL({sql});
        st.ExecQuery();
        const qint64 n = st.Field(0).AsInt64();
        st.Close();
        return n;
    }
    // Lists one field in the current order and leaves the cursor at the end of the set.
    static QStringList codes(DataSet& ds, const char* field = "CODIGO")
    {
        QStringList out;
        for (ds.First(); !ds.Eof(); ds.Next()) out << ds.FieldByName(QString::fromLatin1(field)).AsString();
        return out;
    }
};

// Adds, edits and deletes in the copy, then checks that the database, the generator and the
// generator statement are unchanged, that a second instance shares the result, and that the entity
// can return to the database.
TEST_F(InMemoryEntity, EditsStayInMemoryAndNumbersContinueFromTheTableMaximum)
{
    TInMemoryDataEntity* e = get("Paciente");
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->UseInMemoryData());
    // Kept for comparison further down: numbering in memory must not alter the text of the
    // entity's sequence statement.
    const QStringList seqSql = e->SeqValue->SQL();
    e->Open();
    ASSERT_NE(e->MyData(), nullptr);
    // The data source has to point at the copy, because whatever is bound to it would otherwise
    // show the query.
    EXPECT_EQ(e->Source->GetDataSet(), e->MyData());
    EXPECT_EQ(codes(*e->MyData()), (QStringList{"5", "9", "12", "7"}));  // by NOMBRE: Ana, Bruno, O'Brien, anabel

    DataSet& d = *e->MyData();
    for (const char* name : {"Nuevo", "Otro"}) {
        d.Append();
        d.FieldByName(QStringLiteral("NOMBRE")).SetAsString(QString::fromLatin1(name));
        d.Post();
    }
    ASSERT_TRUE(d.Locate(QStringLiteral("NOMBRE"), QStringLiteral("Nuevo")));
    // The highest stored code is 12, so the two new rows get 13 and 14.
    EXPECT_EQ(d.FieldByName(QStringLiteral("CODIGO")).AsInteger(), 13);
    ASSERT_TRUE(d.Locate(QStringLiteral("NOMBRE"), QStringLiteral("Otro")));
    EXPECT_EQ(d.FieldByName(QStringLiteral("CODIGO")).AsInteger(), 14);
    ASSERT_TRUE(d.Locate(QStringLiteral("CODIGO"), 9));
    d.Edit();
    d.FieldByName(QStringLiteral("NOMBRE")).SetAsString(QStringLiteral("Bruno Díaz"));
    d.Post();
    ASSERT_TRUE(d.Locate(QStringLiteral("CODIGO"), 5));
    d.Delete();
    // Four stored rows, plus two added, minus one deleted; the edited row does not change the
    // count.
    EXPECT_EQ(d.RecordCount(), 5);

    // The database has seen none of it: rows, names and the generator are as they were, and
    // the shared generator statement keeps its text.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PACIENTE")), 4);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PACIENTE WHERE NOMBRE = 'Bruno' AND CODIGO = 9")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PACIENTE WHERE CODIGO = 5")), 1);
    // GEN_ID with a step of 0 reads the generator without advancing it, so the check does not
    // disturb what it measures.
    EXPECT_EQ(scalar(QStringLiteral("SELECT GEN_ID(GEN_PACIENTE, 0) FROM RDB$DATABASE")), 500);
    EXPECT_EQ(e->SeqValue->SQL(), seqSql);

    // Another instance of the class clones the same copy and goes on with the numbers.
    TInMemoryDataEntity* other = get("Paciente");
    ASSERT_NE(other, e);
    other->Open();
    // The five rows include the two additions and lack patient 5, so the second instance was
    // filled from the edited copy and not from the table.
    EXPECT_EQ(other->MyData()->RecordCount(), 5);
    other->MyData()->Append();
    other->MyData()->FieldByName(QStringLiteral("NOMBRE")).SetAsString(QStringLiteral("Tercero"));
    other->MyData()->Post();
    // The numbering is shared as well: after 13 and 14 the next is 15, even though this instance
    // added neither of them.
    EXPECT_EQ(other->MyData()->FieldByName(QStringLiteral("CODIGO")).AsInteger(), 15);
    // The post told the broker; the first instance took the copy again and shows the row.
    EXPECT_TRUE(e->MyData()->Locate(QStringLiteral("NOMBRE"), QStringLiteral("Tercero")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PACIENTE")), 4);

    // Back on the database: the query shows the stored rows.
    e->setUseInMemoryData(false);
    EXPECT_EQ(e->MyData(), nullptr);
    EXPECT_EQ(e->Source->GetDataSet(), e->Query.get());
    e->Open();
    EXPECT_EQ(e->Query->RecordCount(), 4);
}

TEST_F(InMemoryEntity, WithoutTheSharedCopyEachInstanceReadsTheTableAndStillCountsFromTheMaximum)
{
    // SetUp() turned the shared copy on, so it is turned off before the entity is made.
    TInMemoryDataEntity::CanCopyDataBase(false);
    TInMemoryDataEntity* e = get("Paciente");
    e->Open();
    ASSERT_EQ(e->MyData()->RecordCount(), 4);
    e->MyData()->Append();
    e->MyData()->FieldByName(QStringLiteral("NOMBRE")).SetAsString(QStringLiteral("Nuevo"));
    // Read before Post(): the number is already there once the row has been appended. It is 13
    // because the table's maximum is 12.
    EXPECT_EQ(e->MyData()->FieldByName(QStringLiteral("CODIGO")).AsInteger(), 13);
    e->MyData()->Post();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM PACIENTE")), 4);
    EXPECT_EQ(scalar(QStringLiteral("SELECT GEN_ID(GEN_PACIENTE, 0) FROM RDB$DATABASE")), 500);
}

// Runs every criterion on two instances of the same class, one in memory and one on the database,
// and demands the same rows in the same order. A change to either path that is not matched in the
// other fails here.
TEST_F(InMemoryEntity, FilterAndLocateAnswerAsTheDatabaseDoes)
{
    TInMemoryDataEntity* mem = get("Paciente");
    TInMemoryDataEntity* db = get("Paciente");
    db->setUseInMemoryData(false);
    mem->Open();
    db->Open();
    ASSERT_NE(mem->MyData(), nullptr);
    ASSERT_EQ(db->MyData(), nullptr);
    // These fields belong to the in-memory instance and serve only for their names; the loop looks
    // the field up again in the entity under test.
    Field& nombre = mem->Query->FieldByName(QStringLiteral("NOMBRE"));
    Field& codigo = mem->Query->FieldByName(QStringLiteral("CODIGO"));
    Field& alta = mem->Query->FieldByName(QStringLiteral("ALTA"));
    Field& saldo = mem->Query->FieldByName(QStringLiteral("SALDO"));
    struct Case {
        Field* field;
        const char* op;  // nullptr: Filter chooses = or LIKE
        Variant value;
        // Expected codes in NOMBRE order, which is 5, 9, 12, 7 for the whole table.
        QStringList rows;
    };
    // Three groups of cases. Text: "%r%" finds Bruno and O'Brien, and a quote inside a value stays
    // part of the value, so the fourth case matches nothing. Bounds: a balance up to 2.5 includes
    // Ana's 2.5, while a date before 4 March 2026 leaves her out. Missing values: anabel's null
    // balance and date fail both comparisons, and only a null criterion finds her.
    const std::vector<Case> cases = {
        {&nombre, nullptr, "Ana", {"5"}},
        {&nombre, nullptr, "%r%", {"9", "12"}},
        {&nombre, "LIKE", "O'B%", {"12"}},
        {&nombre, nullptr, "x' OR '1'='1", {}},
        {&codigo, ">", 7, {"9", "12"}},
        {&codigo, "<>", 5, {"9", "12", "7"}},
        {&saldo, "<=", 2.5, {"5", "9"}},
        {&alta, "<", Variant::FromDateTime(EncodeDate(2026, 3, 4)), {"9", "12"}},
        {&alta, nullptr, Variant::Null(), {"7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field->FieldName().toStdString() + " " + c.value.toString().toStdString());
        for (TInMemoryDataEntity* e : {mem, db}) {
            TFieldMatchList criteria;
            Field* f = &e->Query->FieldByName(c.field->FieldName());
            if (c.op)
                criteria.Add(f, QString::fromLatin1(c.op), c.value);
            else
                criteria.Add(f, c.value);
            // False replaces the former filter, so the cases do not build on one another.
            e->Filter(criteria, false);
            // WorkData() is the copy for one instance and the query for the other, which lets the
            // same check serve both.
            EXPECT_EQ(codes(e->WorkData()), c.rows) << (e == mem ? "en memoria" : "en la base");
        }
    }
    // A value that does not fit its field is refused on both paths, the filter unchanged.
    for (TInMemoryDataEntity* e : {mem, db}) {
        const QString before = e->CurrentFilter();
        TFieldMatchList bad;
        // The text is not an integer, so it cannot become a value for CODIGO. The refusal must
        // come before the filter is changed, hence the comparison with the text saved above.
        bad.Add(&e->Query->FieldByName(QStringLiteral("CODIGO")), QStringLiteral("="), QStringLiteral("1 OR 1=1"));
        EXPECT_THROW(e->Filter(bad, false), EEntityException);
        EXPECT_EQ(e->CurrentFilter(), before);
    }

    // Adding a filter keeps the former one, in parentheses on both sides.
    TFieldMatchList first, second;
    first.Add(&mem->Query->FieldByName(QStringLiteral("NOMBRE")), QStringLiteral("LIKE"), QStringLiteral("%n%"));
    second.Add(&mem->Query->FieldByName(QStringLiteral("SALDO")), QStringLiteral(">"), 0.0);
    mem->Filter(first, false);
    // True adds to the filter in force. All four names contain an n; of those patients only Ana
    // with 2.5 and O'Brien with 100 have a balance above 0, since Bruno's is negative and anabel's
    // is null.
    mem->Filter(second, true);
    EXPECT_EQ(mem->MyData()->Filter(), "(NOMBRE LIKE '%n%') AND (SALDO > 0)");
    EXPECT_EQ(codes(*mem->MyData()), (QStringList{"5", "12"}));
    mem->ClearFilter();
    db->ClearFilter();
    // With no filter both paths list the whole table, which also confirms that they sort alike.
    EXPECT_EQ(codes(*mem->MyData()), codes(*db->Query));

    // Locate: case-insensitive and partial on the sort's fields; criteria outside the sort
    // are dropped on both paths alike.
    struct Find {
        const char* field;
        Variant value;
        bool found;
        const char* code;
    };
    // "anab" passes over Ana and stops at anabel, and "BRU" finds Bruno despite the case. Code 12
    // does exist, but NOMBRE is the only sort field, so that criterion is dropped and nothing is
    // found.
    const std::vector<Find> finds = {{"NOMBRE", "anab", true, "7"}, {"NOMBRE", "BRU", true, "9"},
                                     {"NOMBRE", "zz", false, nullptr}, {"CODIGO", 12, false, nullptr}};
    for (const Find& f : finds) {
        SCOPED_TRACE(f.field);
        for (TInMemoryDataEntity* e : {mem, db}) {
            TFieldMatchList criteria;
            criteria.Add(&e->WorkData().FieldByName(QString::fromLatin1(f.field)), f.value);
            EXPECT_EQ(e->Locate(criteria), f.found) << (e == mem ? "en memoria" : "en la base") << " " << f.value.toString().toStdString();
            // The expected code is null for searches that must fail, so it may only be read when a
            // match is expected.
            if (f.found) {
                EXPECT_EQ(e->WorkData().FieldByName(QStringLiteral("CODIGO")).AsString(), QString::fromLatin1(f.code));
            }
        }
    }
    // Lookup fetches without moving.
    for (TInMemoryDataEntity* e : {mem, db}) {
        TFieldMatchList key, result;
        key.Add(QStringLiteral("CODIGO"), 12);
        // Added without a value: the field list says what to fetch, and Lookup() fills in the
        // value.
        result.Add(QStringLiteral("NOMBRE"));
        ASSERT_TRUE(e->Lookup(key, result));
        EXPECT_EQ(result.getValue(0).toString(), "O'Brien");
    }
}

// The copy holds the visits of every patient, so the child has to narrow it to the parent's
// current row by itself. That depends on the index beginning with the link field.
TEST_F(InMemoryEntity, ChildFollowsItsParentRowAndItsIndexStartsWithTheLink)
{
    TInMemoryDataEntity* paciente = get("Paciente");
    auto* visita = dynamic_cast<TInMemoryDataEntity*>(broker.getEntity(QStringLiteral("Visita"), TEntityType::etChild, paciente, nullptr));
    ASSERT_NE(visita, nullptr);
    paciente->Open();
    // The parent is open and set as the filter parent before the child is opened, so the child has
    // a row to follow from the start.
    visita->SetFilterParent(paciente);
    visita->Open();
    ASSERT_NE(visita->MyData(), nullptr);
    EXPECT_EQ(visita->ParentSort(), "PACIENTE");
    // The link moves to the front, the remaining fields keep their order, and the leading
    // separator disappears: ";FECHA;PACIENTE" becomes "PACIENTE;FECHA".
    EXPECT_EQ(visita->IndexFields(QStringLiteral(";FECHA;PACIENTE")), "PACIENTE;FECHA");
    EXPECT_EQ(visita->MyData()->IndexFieldNames(), "PACIENTE;FECHA");

    ASSERT_TRUE(paciente->MyData()->Locate(QStringLiteral("CODIGO"), 5));
    // Patient 5 has visit 1 of 1 February and visit 3 of 10 January. Within the patient they are
    // sorted by date, so 3 comes before 1.
    EXPECT_EQ(codes(*visita->MyData(), "NUMERO"), (QStringList{"3", "1"}));
    ASSERT_TRUE(paciente->MyData()->Locate(QStringLiteral("CODIGO"), 12));
    EXPECT_TRUE(visita->MyData()->IsEmpty());
    // Patient 12 has no visits yet, but there is a parent row to attach one to, so adding is
    // allowed.
    EXPECT_TRUE(visita->VerifyRelatedStatus(visita->AAgregar, false));

    visita->MyData()->Append();
    // The link is filled from the parent row when the visit is appended, without the test setting
    // it.
    EXPECT_EQ(visita->MyData()->FieldByName(QStringLiteral("PACIENTE")).AsInteger(), 12);
    // The number follows the maximum of the whole table, 3, and not that of the visible rows, of
    // which there are none.
    EXPECT_EQ(visita->MyData()->FieldByName(QStringLiteral("NUMERO")).AsInteger(), 4);
    visita->MyData()->FieldByName(QStringLiteral("NOTA")).SetAsString(QStringLiteral("nueva"));
    visita->MyData()->Post();
    EXPECT_EQ(codes(*visita->MyData(), "NUMERO"), QStringList{"4"});
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM VISITA")), 3);

    // Taking the shared copy again keeps the child under its parent's row.
    visita->RefreshDataSet();
    // The parent still stands on patient 12. If the link were lost on reloading, the visits of the
    // other patients would appear here too.
    EXPECT_EQ(codes(*visita->MyData(), "NUMERO"), QStringList{"4"});
    ASSERT_TRUE(paciente->MyData()->Locate(QStringLiteral("CODIGO"), 5));
    EXPECT_EQ(codes(*visita->MyData(), "NUMERO"), (QStringList{"3", "1"}));
    EXPECT_EQ(visita->MyData()->IndexFieldNames(), "PACIENTE;FECHA");

    // Without a parent row the child accepts no edits.
    TFieldMatchList none;
    // No code is below 0, so this filter empties the parent and leaves the child without a row to
    // belong to.
    none.Add(&paciente->Query->FieldByName(QStringLiteral("CODIGO")), QStringLiteral("<"), 0);
    paciente->Filter(none, false);
    EXPECT_FALSE(visita->VerifyRelatedStatus(visita->AAgregar, false));
}

// Goes through the lookup in both directions, from key to name and from name to key, and checks
// that a key without a patient is refused. Visit 2 belongs to patient 9, Bruno.
TEST_F(InMemoryEntity, LookupsShowAndValidateInMemory)
{
    TInMemoryDataEntity* turno = get("Turno");
    ASSERT_NE(turno, nullptr);
    turno->Open();
    ASSERT_NE(turno->MyData(), nullptr);
    DataSet& d = *turno->MyData();
    ASSERT_TRUE(d.Locate(QStringLiteral("NUMERO"), 2));
    Field& key = d.FieldByName(QStringLiteral("PACIENTE"));
    Field& shown = d.FieldByName(QStringLiteral("NOMBREPACIENTE"));
    EXPECT_EQ(shown.DisplayText(), "Bruno");
    EXPECT_EQ(d.State(), DataSetState::Browse);
    EXPECT_EQ(turno->MyData()->ChangeCount(), 0);  // showing a name changes no row
    d.Edit();
    // Changing the key renews the shown name at once, before the row is posted.
    key.SetAsInteger(12);
    EXPECT_EQ(shown.AsString(), "O'Brien");
    // The refusal is raised as Abort and the field keeps its former key, so the row stays in
    // editing with 12.
    EXPECT_THROW(key.SetAsInteger(99), Abort);  // no such patient
    EXPECT_EQ(key.AsInteger(), 12);
    shown.SetAsString(QStringLiteral("Ana"));  // a name finds its key
    EXPECT_EQ(key.AsInteger(), 5);
    d.Post();
    // The posted key 5 lives only in the copy; the stored visit still has patient 9.
    EXPECT_EQ(scalar(QStringLiteral("SELECT PACIENTE FROM VISITA WHERE NUMERO = 2")), 9);
}

// The table is dropped before anything has read it, so loading the copy has to fail. The failure
// must end as a false result and a log line and must not escape as an exception.
TEST_F(InMemoryEntity, ACopyThatCannotBeLoadedShowsNoRowsAndIsLogged)
{
    tmp.exec("DROP TABLE VISITA");
    // The copy takes the whole table, so the condition, the order and the alias are removed. The
    // text also comes back in upper case and on one line.
    EXPECT_EQ(TInMemoryData::TableSelect(QStringLiteral("select a, b\nfrom visita v where a = 1 order by b")),
              "SELECT A, B FROM VISITA");
    // Only the first table after FROM counts, whatever line breaks and spaces stand before it.
    EXPECT_EQ(TInMemoryData::TableName(QStringLiteral("SELECT X FROM\n  PACIENTE, VISITA")), "PACIENTE");
    auto* visita = dynamic_cast<TInMemoryDataEntity*>(broker.getEntity(QStringLiteral("Visita"), TEntityType::etOther));
    ASSERT_NE(visita, nullptr);
    // Emptied so that the first line checked below is the one written by this attempt to open.
    logged.clear();
    TInMemoryData copy(visita);
    EXPECT_FALSE(copy.Open(true));
    EXPECT_FALSE(copy.Active());
    ASSERT_FALSE(logged.isEmpty());
    // The line begins with the entity class in brackets, which tells the reader which copy failed;
    // the rest of the text is left unchecked.
    EXPECT_TRUE(logged.front().startsWith("[Visita] no se pudo cargar la copia en memoria")) << logged.front().toStdString();
}

TEST(InMemoryText, ArraysAndRichTextBecomePlainText)
{
    // Each element gives one character from its low byte, whatever its numeric type: 72 is H,
    // 0x169 is cut to 0x69, i, 0x161 to 0x61, a, and 97.0 is a as well.
    EXPECT_EQ(VarArrayToString(Variant::Array({Variant(72), Variant(0x169), Variant(qint64(0x161)), Variant(97.0)})), "Hiaa");
    // A plain string is not an array and gives an empty text instead of being passed through.
    EXPECT_EQ(VarArrayToString(Variant("no es arreglo")), "");
    struct Case {
        QByteArray data;
        QString text;
    };
    const std::vector<Case> cases = {
        {"{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Caries en \\b pieza\\b0  16\\par}", "Caries en pieza 16"},
        {"{\\rtf1\\ansi Extracci\\'f3n\\par Se\\u241?al\\par}", "Extracción\nSeñal"},
        {"texto sin formato", "texto sin formato"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Trimmed because a closing \par leaves a line break at the end; the one between two
        // paragraphs is kept and compared.
        EXPECT_EQ(RichDataToString(c.data).trimmed(), c.text) << c.data.toStdString();
        EXPECT_EQ(RichDataToString(Variant(c.data)).trimmed(), c.text);
    }
    // A null field value, such as an empty column, reads as empty text.
    EXPECT_EQ(RichDataToString(Variant::Null()), "");
}
