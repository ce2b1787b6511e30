// Validated entities on an embedded Firebird database: valid parents and the refusal of any
// other, the statements a child registers for its parent's writes (run in order, several per
// list), the child instance every new parent instance carries, divisible search fields, the
// table test through the system tables, and failed opens that are logged, not raised.
#include "framework/views/UValidatedDataEntity.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/TestApp.h"

#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <gtest/gtest.h>

using namespace qx;

// Sits in Qt's namespace so that GoogleTest finds it by argument-dependent lookup, whether or not
// Qt was built with a namespace of its own. A failed comparison then shows the text in quotes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

class TEntidadPacienteV : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadPacienteV, TValidatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("Paciente"); }
    static bool Abstracta() { return false; }
    // One statement split over two list items. The unquoted lower-case name is folded to PACIENTE
    // by Firebird, and the table test relies on "paciente" from here being found under that stored
    // name.
    static void getCreateSQL(QStringList& Lista)
    {
        Lista = {QStringLiteral("create table paciente (CODIGO INTEGER NOT NULL PRIMARY KEY,"), QStringLiteral("NOMBRE VARCHAR(40));")};
    }

protected:
    // The base runs first, then the query, its fields and the three write statements are filled
    // in. The update and the delete look for the row by :OLD_CODIGO, the key as it was before the
    // edit, so a changed key would still find its row.
    void initialize() override
    {
        TValidatedDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT CODIGO, NOMBRE FROM PACIENTE")};
        Query->CreateField(QStringLiteral("CODIGO"), FieldType::Integer);
        Query->CreateField(QStringLiteral("NOMBRE"), FieldType::String, 40);
        ABMObject->InsertSQL() = {QStringLiteral("INSERT INTO PACIENTE (CODIGO, NOMBRE) VALUES (:CODIGO, :NOMBRE)")};
        ABMObject->ModifySQL() = {QStringLiteral("UPDATE PACIENTE SET NOMBRE = :NOMBRE WHERE CODIGO = :OLD_CODIGO")};
        ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM PACIENTE WHERE CODIGO = :OLD_CODIGO")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadPacienteV)

class TEntidadPrestadorV : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadPrestadorV, TValidatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("Prestador"); }
    static bool Abstracta() { return false; }

protected:
    void initialize() override
    {
        TValidatedDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT CODIGO FROM PACIENTE")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadPrestadorV)

// Registers, for the patient's writes, statements that leave a trace in LOG.
class TEntidadHistorialV : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadHistorialV, TValidatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("Historial"); }
    static bool Abstracta() { return false; }
    static int ValidParentCount() { return 1; }
    // An index past the last parent gives an empty string instead of failing; the first test asks
    // for index 1 to check this.
    static QString ValidParent(int i) { return i == 0 ? QStringLiteral("Paciente") : QString(); }
    int validations = 0;

    // Registers the statements under the parent's class name, by kind of write and by moment: the
    // last argument is true for before the parent's write and false for after it. The counter lets
    // a test see that repeated registrations and queries do not run this again.
    void Validate() override
    {
        TValidatedDataEntity::Validate();
        ++validations;
        // Two statements in four items: an item holding just a semicolon separates them, and the
        // second statement is itself split over two items. The COUNT(*) shows the moment of the
        // run, since before the insert it does not include the new row.
        AddPrePosABM(QStringLiteral("Paciente"),
                     QStringList{QStringLiteral("INSERT INTO LOG SELECT 1, 'pre ' || COUNT(*) FROM PACIENTE"), QStringLiteral(";"),
                                 QStringLiteral("INSERT INTO LOG VALUES (2,"), QStringLiteral(":NOMBRE)")},
                     UpdateKind::Insert, true);
        // The separator may have blanks around it. The UPDATE matches no row, because nothing
        // writes N = 99, and the insert into HISTORIAL after it shows that such a statement does
        // not end the list.
        AddPrePosABM(QStringLiteral("Paciente"),
                     QStringList{QStringLiteral("INSERT INTO LOG SELECT 3, 'pos ' || COUNT(*) FROM PACIENTE"), QStringLiteral(" ; "),
                                 QStringLiteral("UPDATE LOG SET TEXTO = 'nunca' WHERE N = 99"), QStringLiteral(";"),
                                 QStringLiteral("INSERT INTO HISTORIAL (PACIENTE, TEXTO) VALUES (:CODIGO, 'alta')")},
                     UpdateKind::Insert, false);
        // Both values of the same field are bound in one list: with "Nuevo" changed to "Cambiado",
        // row 4 gets the old text and row 5 the new one. The prefix is written Old_ here and OLD_
        // in the patient's own statements.
        AddPrePosABM(QStringLiteral("Paciente"),
                     QStringList{QStringLiteral("INSERT INTO LOG VALUES (4, :Old_NOMBRE)"), QStringLiteral(";"),
                                 QStringLiteral("INSERT INTO LOG VALUES (5, :NOMBRE)")},
                     UpdateKind::Modify, false);
    }

protected:
    void initialize() override
    {
        TValidatedDataEntity::initialize();
        // The parameter has the name of the parent's key field, not of the column it is compared
        // with.
        Query->SQL() = {QStringLiteral("SELECT PACIENTE, TEXTO FROM HISTORIAL"), QStringLiteral("WHERE PACIENTE = :CODIGO")};
        Query->CreateField(QStringLiteral("PACIENTE"), FieldType::Integer);
        Query->CreateField(QStringLiteral("TEXTO"), FieldType::String, 40);
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadHistorialV)

// A person searched by "surname, name".
class TEntidadPersonaV : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadPersonaV, TValidatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("Persona"); }
    static bool Abstracta() { return false; }
    // The order carries the meaning: first the name of the combined criterion, then the field for
    // the text before the comma, then the field for the rest. The combined name is no column of
    // the query.
    void SetUpDivisibles(QStringList& List) override
    {
        List << QStringLiteral("NOMBRECOMPLETO") << QStringLiteral("APELLIDO") << QStringLiteral("NOMBRE");
    }

protected:
    void initialize() override
    {
        TValidatedDataEntity::initialize();
        // The fixture creates no PERSONA table. That does no harm while the tests just use the
        // field objects and leave this entity closed.
        Query->SQL() = {QStringLiteral("SELECT APELLIDO, NOMBRE, DNI FROM PERSONA")};
        Query->CreateField(QStringLiteral("APELLIDO"), FieldType::String, 40);
        Query->CreateField(QStringLiteral("NOMBRE"), FieldType::String, 40);
        Query->CreateField(QStringLiteral("DNI"), FieldType::Integer);
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadPersonaV)

class ValidatedEntity : public ::testing::Test {
protected:
    // Declared before the broker, which keeps a pointer to this database: members are destroyed in
    // reverse order, so the broker goes first.
    test::TempDatabase tmp{QStringLiteral("validated")};
    TEntityBroker broker;
    QStringList logged;
    int answer = int(mrYes);

    void SetUp() override
    {
        test::app();
        // The hook reads the answer when a question comes up, not now, so a test can change it
        // after SetUp. The last test does so.
        SetDialogHook([this](const QString&, TMsgDlgType, TMsgDlgButtons) { return answer; });
        SetEntityLogProc([this](const QString& line) { logged << line; });
        tmp.exec("CREATE TABLE PACIENTE (CODIGO INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40))");
        tmp.exec("CREATE TABLE HISTORIAL (PACIENTE INTEGER, TEXTO VARCHAR(40))");
        tmp.exec("CREATE TABLE LOG (N INTEGER, TEXTO VARCHAR(80))");
        // The one row present at the start; the counts in the expected texts, such as "pre 1" and
        // "pos 2", build on it.
        tmp.exec("INSERT INTO PACIENTE VALUES (1, 'Ana')");
        broker.SetDataBase(&tmp.db());
        for (const EntityClass* c : {TEntidadPacienteV::StaticClass(), TEntidadPrestadorV::StaticClass(),
                                     TEntidadHistorialV::StaticClass(), TEntidadPersonaV::StaticClass()})
            broker.addClass(c);
    }
    // Both hooks capture the fixture and are installed outside it, so they have to be removed
    // before it is destroyed; otherwise a later message would reach a dead object.
    void TearDown() override
    {
        SetEntityLogProc(nullptr);
        SetDialogHook(nullptr);
    }

    // Returns null when the entity is not of the type asked for, which is why the tests check the
    // pointer before they go on.
    template <class T = TValidatedDataEntity>
    T* get(const char* clase, TEntityType use = TEntityType::etMain)
    {
        return dynamic_cast<T*>(broker.getEntity(QString::fromLatin1(clase), use));
    }
    // Turns a result into one "a|b" string per record, for example "2|Nuevo". It reads exactly two
    // columns, so the SELECT passed in has to deliver at least two, and it needs an ORDER BY
    // wherever more than one record is compared.
    QStringList rows(const QString& sql)
    {
        SqlStatement st(&tmp.db());
        st.SetSQL({sql});
        st.ExecQuery();
        QStringList out;
        for (; !st.Eof(); st.Next()) {
            QStringList cols;
            for (int i = 0; i < 2; ++i) cols << st.Field(i).AsString().trimmed();
            out << cols.join(QLatin1Char('|'));
        }
        st.Close();
        return out;
    }
};

// Checks a child's parent rules from both sides: what the class declares, and what happens when an
// instance is given a parent outside that list. It then uses the valid parent's name to check how
// statement lists are replaced and cleared.
TEST_F(ValidatedEntity, OnlyValidParentsAreAccepted)
{
    auto* historial = get<TEntidadHistorialV>("Historial", TEntityType::etOther);
    auto* prestador = get("Prestador");
    ASSERT_TRUE(historial && prestador);
    // The static test takes a class, so the need for a parent can be asked without giving the
    // instance one.
    EXPECT_TRUE(TValidatedDataEntity::RequierePadre(historial->ClassType()));
    EXPECT_FALSE(TValidatedDataEntity::RequierePadre(prestador->ClassType()));
    EXPECT_EQ(historial->ParentClassCount(), 1);
    EXPECT_EQ(historial->getVPClass(0), "Paciente");
    EXPECT_EQ(historial->getVPClass(1), "");
    EXPECT_EQ(prestador->ParentClassCount(), 0);

    const QString refused = QStringLiteral("La entidad \"Prestador\" no es un padre válido para \"Historial\"");
    // The three ways in which a parent can reach the child: as filter, as update parent, and by
    // name with statements. All three must raise the same message.
    const std::vector<std::function<void()>> attempts = {
        [&] { historial->SetFilterParent(prestador); },
        [&] { historial->AddUpdateParent(prestador); },
        [&] { historial->AddPrePosABM(QStringLiteral("Prestador"), QStringList{QStringLiteral("DELETE FROM LOG")}, UpdateKind::Delete, true); },
    };
    for (const auto& attempt : attempts) {
        try {
            attempt();
            // Reached just when the attempt raised nothing; without it an accepted parent would
            // pass unnoticed.
            ADD_FAILURE() << "aceptado";
        } catch (const EEntityException& e) {
            EXPECT_EQ(e.Message(), refused);
        }
    }
    // A refusal must leave nothing behind: neither a parent nor the DELETE statement that the
    // third attempt tried to register.
    EXPECT_EQ(historial->ParentEntity(), nullptr);
    QStringList got;
    historial->GetPreABM(QStringLiteral("Prestador"), UpdateKind::Delete, got);
    EXPECT_TRUE(got.isEmpty());

    // Registering again replaces the list; nothing empties it.
    historial->AddPrePosABM(QStringLiteral("Paciente"), QStringList{QStringLiteral("A")}, UpdateKind::Delete, true);
    historial->AddPrePosABM(QStringLiteral("Paciente"), QStringList{QStringLiteral("B"), QStringLiteral("C")}, UpdateKind::Delete, true);
    historial->GetPreABM(QStringLiteral("Paciente"), UpdateKind::Delete, got);
    EXPECT_EQ(got, (QStringList{"B", "C"}));
    // The lists for before and after are separate: B and C were registered for before the delete,
    // so the one for after it stays empty.
    historial->GetPosABM(QStringLiteral("Paciente"), UpdateKind::Delete, got);
    EXPECT_TRUE(got.isEmpty());
    historial->AddPrePosABM(QStringLiteral("Paciente"), nullptr, UpdateKind::Delete, true);
    historial->GetPreABM(QStringLiteral("Paciente"), UpdateKind::Delete, got);
    EXPECT_TRUE(got.isEmpty());
    // Still one run of Validate after all the calls above. A second run would register the
    // statements again.
    EXPECT_EQ(historial->validations, 1);
    EXPECT_TRUE(historial->Validated());
}

// Follows a parent's writes through the broker-made child to the database. The rows left in LOG
// and HISTORIAL prove which statements ran, in what order and with which values; the counters
// prove how often the events fired.
TEST_F(ValidatedEntity, ParentWritesRunTheChildStatementsInOrder)
{
    auto* paciente = get("Paciente");
    ASSERT_NE(paciente, nullptr);
    // Every main instance of a parent class carries one child of each class that names it.
    ASSERT_EQ(paciente->GetChildCount(TEntityType::etChild), 1);
    auto* child = dynamic_cast<TEntidadHistorialV*>(paciente->GetChild(TEntityType::etChild, 0));
    ASSERT_NE(child, nullptr);
    // The child serves its parent's writes while closed: its statements were registered without
    // opening its query.
    EXPECT_FALSE(child->Active());
    // Four is the number of list items, separator included, not the number of statements, which is
    // two.
    EXPECT_EQ(child->ABMPreParent->SQL(UpdateKind::Insert).size(), 4);
    auto* lookup = get("Paciente", TEntityType::etLookup);
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup->GetChildCount(TEntityType::etChild), 1);
    // An instance that is itself used as a child carries none, unlike the main and lookup
    // instances.
    EXPECT_EQ(get("Paciente", TEntityType::etChild)->GetChildCount(TEntityType::etChild), 0);
    // A second main instance carries a child as well (the broker may share the one it has).
    auto* second = get("Paciente");
    // Two requests for a main entity give two instances; the end of the test depends on this to
    // post through the other one.
    ASSERT_NE(second, paciente);
    ASSERT_EQ(second->GetChildCount(TEntityType::etChild), 1);
    EXPECT_EQ(get("Prestador")->GetChildCount(TEntityType::etChild), 0);

    // The child's two events are counted per parent write, not per statement: the insert runs two
    // statements before and three after, yet pre and pos end at 1. The actions 0 and 1 mark the
    // start and end of an operation, one pair for Open and a second for Post.
    int pre = 0, pos = 0, starts = 0, ends = 0;
    child->OnPreParentUpdate = [&](TDataEntity*) { ++pre; };
    child->OnPosParentUpdate = [&](TDataEntity*) { ++pos; };
    paciente->setOnAction(0, [&](TDataEntity*) { ++starts; });
    paciente->setOnAction(1, [&](TDataEntity*) { ++ends; });
    paciente->Open();
    ASSERT_TRUE(paciente->Active());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    paciente->Query->Append();
    paciente->Query->FieldByName(QStringLiteral("CODIGO")).SetAsInteger(50);
    paciente->Query->FieldByName(QStringLiteral("NOMBRE")).SetAsString(QStringLiteral("Nuevo"));
    paciente->Query->Post();
    // What follows reads rows that this post should have written, so the test stops here if the
    // write failed.
    ASSERT_FALSE(paciente->LastApplyFailed());
    EXPECT_EQ(pre, 1);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(ends, 2);
    // Row 1 counted Ana alone, so it ran before the insert. Row 2 has the name from the record
    // being posted, and row 3 counted Ana and Nuevo, so it ran after the insert. There is no
    // 'nunca', as the UPDATE matched nothing.
    EXPECT_EQ(rows(QStringLiteral("SELECT N, TEXTO FROM LOG ORDER BY N")), (QStringList{"1|pre 1", "2|Nuevo", "3|pos 2"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT PACIENTE, TEXTO FROM HISTORIAL")), QStringList{"50|alta"});

    paciente->Query->Edit();
    paciente->Query->FieldByName(QStringLiteral("NOMBRE")).SetAsString(QStringLiteral("Cambiado"));
    paciente->Query->Post();
    // N > 3 leaves out the three rows of the insert, so just the two statements of the modify are
    // compared.
    EXPECT_EQ(rows(QStringLiteral("SELECT N, TEXTO FROM LOG WHERE N > 3 ORDER BY N")), (QStringList{"4|Nuevo", "5|Cambiado"}));

    // Posting through the second instance runs the statements on its own row.
    second->Open();
    second->Query->Append();
    second->Query->FieldByName(QStringLiteral("CODIGO")).SetAsInteger(60);
    second->Query->FieldByName(QStringLiteral("NOMBRE")).SetAsString(QStringLiteral("Otro"));
    second->Query->Post();
    ASSERT_FALSE(second->LastApplyFailed());
    // One row per patient also shows that the first instance's statements did not run a second
    // time for the other instance's post.
    EXPECT_EQ(rows(QStringLiteral("SELECT PACIENTE, TEXTO FROM HISTORIAL ORDER BY PACIENTE")), (QStringList{"50|alta", "60|alta"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT N, TEXTO FROM LOG WHERE N = 2 ORDER BY TEXTO")), (QStringList{"2|Nuevo", "2|Otro"}));
}

// Covers the two ways of tying a child to a parent: asking the parent for a child by class name,
// and offering an existing lookup entity to it.
TEST_F(ValidatedEntity, FilterChildrenAndLookupsFollowTheValidParents)
{
    auto* paciente = get("Paciente");
    auto* prestador = get("Prestador");
    TRelatedDataEntity* child = paciente->getAChild(QStringLiteral("Historial"));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->ParentEntity(), paciente);
    EXPECT_FALSE(child->Active());
    // A second request returns the child already made, and getChildEntity finds the same one. For
    // a class that has no child here it gives null.
    EXPECT_EQ(paciente->getAChild(QStringLiteral("Historial")), child);
    EXPECT_EQ(paciente->getChildEntity(QStringLiteral("Historial")), child);
    EXPECT_EQ(paciente->getChildEntity(QStringLiteral("Persona")), nullptr);

    // A lookup entity that needs a parent suits only a valid parent, and only while it has none.
    auto* lookup = dynamic_cast<TValidatedDataEntity*>(broker.getEntity(QStringLiteral("Historial"), TEntityType::etLookup, nullptr, child));
    ASSERT_NE(lookup, nullptr);
    // The child is passed along in the request, yet the broker must hand out another instance,
    // because the child already has its parent.
    ASSERT_NE(lookup, child);
    // An unsuitable parent is answered with false here, not with an exception as in
    // SetFilterParent, and the lookup stays without a parent.
    EXPECT_FALSE(prestador->IsSuitableLookup(lookup));
    EXPECT_EQ(lookup->ParentEntity(), nullptr);
    // The question has an effect: a yes also makes this entity the lookup's parent. The order of
    // these checks therefore matters, and the next patient is refused because the place is taken,
    // not because of its class.
    EXPECT_TRUE(paciente->IsSuitableLookup(lookup));
    EXPECT_EQ(lookup->ParentEntity(), paciente);
    EXPECT_FALSE(get("Paciente")->IsSuitableLookup(lookup));
    EXPECT_TRUE(paciente->IsSuitableLookup(prestador));  // needs no parent
}

// With an in-memory copy the parent's rows live in MyData, and posting there must touch neither
// the real table nor the statements of the child, although the child is still attached.
TEST_F(ValidatedEntity, InMemoryParentsRunNoStatements)
{
    // Both switches are static and would outlast this test, so they are on just while the entity
    // is requested and go off again before the first assertion can end the test.
    TInMemoryDataEntity::CanUseInMemory(true);
    TInMemoryDataEntity::CanCopyDataBase(true);
    auto* paciente = get("Paciente");
    TInMemoryDataEntity::CanUseInMemory(false);
    TInMemoryDataEntity::CanCopyDataBase(false);
    ASSERT_EQ(paciente->GetChildCount(TEntityType::etChild), 1);
    paciente->Open();
    ASSERT_NE(paciente->MyData(), nullptr);
    paciente->MyData()->Append();
    paciente->MyData()->FieldByName(QStringLiteral("CODIGO")).SetAsInteger(70);
    paciente->MyData()->FieldByName(QStringLiteral("NOMBRE")).SetAsString(QStringLiteral("Demo"));
    paciente->MyData()->Post();
    // Two records: Ana, copied from the database, and Demo, added here. The last check finds Ana
    // alone in the real table.
    EXPECT_EQ(paciente->MyData()->RecordCount(), 2);
    EXPECT_TRUE(rows(QStringLiteral("SELECT N, TEXTO FROM LOG")).isEmpty());
    EXPECT_TRUE(rows(QStringLiteral("SELECT PACIENTE, TEXTO FROM HISTORIAL")).isEmpty());
    EXPECT_EQ(rows(QStringLiteral("SELECT CODIGO, NOMBRE FROM PACIENTE")), QStringList{"1|Ana"});
}

// Counts the actions before (0) and after (1) a move of the cursor: one pair per move, however
// many records a search passes over, and none once the actions are removed.
TEST_F(ValidatedEntity, ALocateFiresOneScrollPair)
{
    tmp.exec("INSERT INTO PACIENTE VALUES (2, 'Bruno')");
    tmp.exec("INSERT INTO PACIENTE VALUES (3, 'Carla')");
    auto* paciente = get("Paciente");
    paciente->Open();
    int before = 0, after = 0;
    paciente->setScrollAction(0, [&](TDataEntity*) { ++before; });
    paciente->setScrollAction(1, [&](TDataEntity*) { ++after; });
    TFieldMatchList criteria;
    criteria.Add(&paciente->Query->FieldByName(QStringLiteral("CODIGO")), 3);
    // The match is the third record, so a search that stepped through the rows and told each step
    // would count more than one pair.
    EXPECT_TRUE(paciente->Locate(criteria));
    EXPECT_EQ(paciente->Query->FieldByName(QStringLiteral("NOMBRE")).AsString(), "Carla");
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    paciente->Query->First();
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 2);
    paciente->setScrollAction(0, nullptr);
    paciente->setScrollAction(1, nullptr);
    // A real move, from the first record to the last, so the unchanged counters show that a null
    // action detaches.
    paciente->Query->Last();
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 2);

    // With filter children, the end of a scroll is told once every child has followed.
    TRelatedDataEntity* child = paciente->getAChild(QStringLiteral("Historial"));
    ASSERT_NE(child, nullptr);
    child->Open();
    paciente->setScrollAction(1, [&](TDataEntity*) { ++after; });
    auto* validatedChild = dynamic_cast<TValidatedDataEntity*>(child);
    ASSERT_NE(validatedChild, nullptr);
    // The parent hands its "after" action on to the open child, which is how the end of the scroll
    // can wait for it.
    ASSERT_TRUE(validatedChild->getScrollAction(1));
    // Starts from zero again, so that just the child's own move below is counted.
    after = 0;
    child->Query->First();
    EXPECT_EQ(after, 1);
    paciente->setScrollAction(1, nullptr);
    // Removing the parent's action takes it from the child as well; a leftover would go on calling
    // a lambda that refers to this test's locals.
    EXPECT_FALSE(validatedChild->getScrollAction(1));
}

// Splits one combined criterion into surname and name. The parts take the place of the combined
// one, so they come ahead of DNI, which has to stay as it was.
TEST_F(ValidatedEntity, DivisibleCriteriaAreSplitAtTheFirstComma)
{
    auto* persona = get("Persona", TEntityType::etOther);
    ASSERT_NE(persona->Divisibles(), nullptr);
    // A class that sets up no divisible fields has null here, not an empty list.
    EXPECT_EQ(get("Paciente", TEntityType::etOther)->Divisibles(), nullptr);
    struct Case {
        const char* value;
        QStringList result;  // field=value per criterion
    };
    const std::vector<Case> cases = {
        {"Pérez, Ana María", {"APELLIDO=Pérez", "NOMBRE=Ana María", "DNI=7"}},
        {" Pérez ,", {"APELLIDO=Pérez", "DNI=7"}},
        {", Ana", {"NOMBRE=Ana", "DNI=7"}},
        {"Gómez", {"APELLIDO=Gómez", "DNI=7"}},
        {"De la Torre, Juan, hijo", {"APELLIDO=De la Torre", "NOMBRE=Juan, hijo", "DNI=7"}},
    };
    // For " Pérez ," the part before the comma is trimmed to "Pérez" and the empty rest gives no
    // criterion, so two remain with DNI. For "De la Torre, Juan, hijo" the cut is at the first
    // comma and the second one stays in the name.
    for (const Case& c : cases) {
        TFieldMatchList list;
        // Added by name, since the query has no such field; DNI is added by its field object, so
        // both forms pass through the split.
        list.Add(QStringLiteral("NOMBRECOMPLETO"), QString::fromUtf8(c.value));
        list.Add(&persona->Query->FieldByName(QStringLiteral("DNI")), 7);
        persona->DividirCampos(list);
        QStringList got;
        for (int i = 0; i < list.Count(); ++i) got << list.getFieldName(i) + "=" + list.getValue(i).toString();
        EXPECT_EQ(got, c.result) << c.value;
    }
}

TEST_F(ValidatedEntity, TablesAreFoundThroughTheSystemTables)
{
    // Quoted, so Firebird stores it in mixed case; it still has to be found as "mixta" and
    // "MIXTA".
    tmp.exec("CREATE TABLE \"Mixta\" (A INTEGER)");
    tmp.exec("CREATE VIEW VISTA AS SELECT CODIGO FROM PACIENTE");
    auto* paciente = get("Paciente", TEntityType::etOther);
    EXPECT_TRUE(paciente->TableExists());  // named "paciente" in its script
    struct Case {
        const char* name;
        bool exists;
    };
    // Views and system tables do not count as tables here. The last name contains quotes and must
    // be compared as plain text: pasted into the SQL, its condition would hold for any row.
    const std::vector<Case> cases = {{"PaCiEnTe", true}, {"mixta", true}, {"MIXTA", true}, {"VISTA", false},
                                     {"RDB$RELATIONS", false}, {"NADA", false}, {"X' OR '1'='1", false}};
    // The static TablaExiste has no entity to get a database from, so the test's broker is made
    // the current one. The previous one is put back before this broker is destroyed with the
    // fixture.
    TEntityBroker* previous = SetEntityBroker(&broker);
    for (const Case& c : cases) {
        EXPECT_EQ(paciente->TableExists(QString::fromLatin1(c.name)), c.exists) << c.name;
        EXPECT_EQ(TValidatedDataEntity::TablaExiste(QString::fromLatin1(c.name)), c.exists) << c.name;
    }
    SetEntityBroker(previous);
    // An empty name on an entity without a create script leaves no table to look for, and the
    // answer is no.
    EXPECT_FALSE(get("Prestador", TEntityType::etOther)->TableExists(QStringLiteral("")));
}

TEST_F(ValidatedEntity, AFailedOpenIsLoggedAndLeavesTheEntityClosed)
{
    tmp.exec("DROP TABLE HISTORIAL");
    auto* historial = get("Historial", TEntityType::etOther);
    answer = int(mrNo);  // the table is not created
    // Drops what was logged while the entity was being made, so that the last line comes from
    // Open.
    logged.clear();
    EXPECT_NO_THROW(historial->Open());
    EXPECT_FALSE(historial->Active());
    ASSERT_FALSE(logged.isEmpty());
    // Just the last line is compared, as others may come before it, and just its beginning, as the
    // database's own text may follow.
    EXPECT_TRUE(logged.last().startsWith("[Historial] no se pudo abrir")) << logged.last().toStdString();
}
