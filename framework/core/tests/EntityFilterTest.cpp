// Filters and sort groups of entities on an embedded Firebird database: criteria rendered into
// the query's text, refused values, filters removed again, values inherited by new rows, sort
// groups, directions and the saved sort.
#include "framework/core/UDataEntity.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/TestApp.h"

#include "platform/core/FormatSettings.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <QMap>
#include <gtest/gtest.h>

using namespace qx;

// Builds small patient entities over a temporary Firebird table of three rows and compares both
// the SQL text they produce and the rows that come back. Filter turns field criteria into
// conditions and puts them into the query's text, and ClearFilter takes them out again. The sort
// groups rewrite the ORDER BY line of that same text, so the two features have to leave each
// other's part intact. The fixture registers the entity classes with a broker, which supplies the
// entities by class name.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// The test library finds PrintTo through the namespace of its argument, so it has to be declared
// in the one QString lives in; these macros open it when Qt is built with a namespace.
QT_END_NAMESPACE

namespace {

// The tests compare whole SQL texts, which start with this line. It has no line break at its end,
// as the breaks come from joining the query's lines.
const QString kSelect = QStringLiteral("SELECT CODIGO, NOMBRE, ALTA, HORA, MOMENTO, SALDO");

// A store in memory, as the configuration manager answers it.
class MemPrefStore : public IPrefStore {
public:
    // Owner and item joined by a slash, for example "EntidadPaciente/CurrentSort", so that tests
    // can look at saved values and damage them directly.
    QMap<QString, QString> items;
    bool Save(const QString& Owner, const QString& Item, const QString& Value) override
    {
        items[Owner + QLatin1Char('/') + Item] = Value;
        return true;
    }
    // A missing item returns false and leaves Value as it was, so the caller's default survives.
    bool Load(const QString& Owner, const QString& Item, QString& Value) override
    {
        const auto it = items.constFind(Owner + QLatin1Char('/') + Item);
        if (it == items.constEnd()) return false;
        Value = *it;
        return true;
    }
    QString RetrieveSerial() override { return QStringLiteral("TEST"); }
};

}  // namespace

// Design-time fields and two sort groups: by code, and by name and date.
class TEntidadPaciente : public TDataEntity {
    QX_ENTITY_CLASS(TEntidadPaciente, TDataEntity)
public:
    static QString Clase() { return QStringLiteral("Paciente"); }
    static bool Abstracta() { return false; }
    int SortGroupsCount() override { return 2; }
    // The order of the fields in List is their order in the query: group 1 gives "ORDER BY
    // NOMBRE,ALTA". The pointers refer to fields of this entity's own Query.
    void AddSortGroupFields(int Index, QList<Field*>& List) override
    {
        if (Index == 0) List << &Query->FieldByName(QStringLiteral("CODIGO"));
        if (Index == 1) List << &Query->FieldByName(QStringLiteral("NOMBRE")) << &Query->FieldByName(QStringLiteral("ALTA"));
    }

protected:
    void initialize() override
    {
        TDataEntity::initialize();
        // SELECT and FROM are separate lines, so the tests can show that a condition is added to
        // the end of the FROM line.
        Query->SQL() = {kSelect, QStringLiteral("FROM PACIENTE")};
        // The label is what users read in messages and sort captions. Fields without one, such as
        // SALDO, appear there under their column name.
        Query->CreateField(QStringLiteral("CODIGO"), FieldType::Integer).SetDisplayLabel(QStringLiteral("Código"));
        Query->CreateField(QStringLiteral("NOMBRE"), FieldType::String, 40).SetDisplayLabel(QStringLiteral("Nombre"));
        Query->CreateField(QStringLiteral("ALTA"), FieldType::Date).SetDisplayLabel(QStringLiteral("Alta"));
        Query->CreateField(QStringLiteral("HORA"), FieldType::Time);
        Query->CreateField(QStringLiteral("MOMENTO"), FieldType::DateTime);
        Query->CreateField(QStringLiteral("SALDO"), FieldType::Float);
        ABMObject->InsertSQL() = {QStringLiteral("INSERT INTO PACIENTE (CODIGO, NOMBRE, ALTA, HORA, MOMENTO, SALDO)"),
                                  QStringLiteral("VALUES (:CODIGO, :NOMBRE, :ALTA, :HORA, :MOMENTO, :SALDO)")};
        ABMObject->ModifySQL() = {QStringLiteral("UPDATE PACIENTE SET NOMBRE = :NOMBRE WHERE CODIGO = :OLD_CODIGO")};
        ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM PACIENTE WHERE CODIGO = :OLD_CODIGO")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadPaciente)

// The same table without sort groups, so the filter texts stand alone.
class TEntidadPacienteSinOrden : public TEntidadPaciente {
    QX_ENTITY_CLASS(TEntidadPacienteSinOrden, TEntidadPaciente)
public:
    static QString Clase() { return QStringLiteral("PacienteSinOrden"); }
    // Without groups no ORDER BY line is added, so the expected texts end with the filter.
    int SortGroupsCount() override { return 0; }
};
QX_DEFINE_ENTITY_CLASS(TEntidadPacienteSinOrden)

// No design-time fields: no sort groups at all.
class TEntidadPacienteLibre : public TDataEntity {
    QX_ENTITY_CLASS(TEntidadPacienteLibre, TDataEntity)
public:
    static QString Clase() { return QStringLiteral("PacienteLibre"); }
    static bool Abstracta() { return false; }

protected:
    void initialize() override
    {
        TDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT CODIGO, NOMBRE FROM PACIENTE")};
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadPacienteLibre)

class EntityFilter : public ::testing::Test {
protected:
    // Declared before the broker and therefore destroyed after it, as the broker is given a
    // pointer to this connection.
    test::TempDatabase tmp{QStringLiteral("filter")};
    TEntityBroker broker;
    QStringList shown;

    void SetUp() override
    {
        test::app();
        // Every dialog is recorded and answered with yes, so that no window waits for a user
        // during the tests.
        SetDialogHook([this](const QString& msg, TMsgDlgType, TMsgDlgButtons) {
            shown << msg;
            return int(mrYes);
        });
        // The tests rely on this comma: the text "2,5" is read as 2.5, and a refused number is
        // shown as «2,5».
        SetGlobalFormatSettings(TFormatSettings::SpanishArgentina());  // "," decimal separator
        broker.SetDataBase(&tmp.db());
        for (const EntityClass* c : {TEntidadPaciente::StaticClass(), TEntidadPacienteSinOrden::StaticClass(),
                                     TEntidadPacienteLibre::StaticClass()})
            broker.addClass(c);
        tmp.exec("CREATE TABLE PACIENTE (CODIGO INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40), ALTA DATE, "
                 "HORA TIME, MOMENTO TIMESTAMP, SALDO DOUBLE PRECISION)");
        tmp.exec("INSERT INTO PACIENTE VALUES (1, 'Ana', '2026/03/04', '09:15:00', '2026/03/04 09:15:00', 2.5)");
        tmp.exec("INSERT INTO PACIENTE VALUES (2, 'O''Brien', '2025/12/31', '14:30:00', '2025/12/31 14:30:00', 100)");
        tmp.exec("INSERT INTO PACIENTE VALUES (3, 'Bruno', '2026/01/15', '18:00:00', '2026/01/15 18:00:00', -3.25)");
    }
    // The hook captures this fixture, so it has to go before the fixture does.
    void TearDown() override { SetDialogHook(nullptr); }

    TDataEntity* get(const char* clase) { return broker.getEntity(QString::fromLatin1(clase), TEntityType::etMain); }
    static Field& F(TDataEntity* e, const char* name) { return e->Query->FieldByName(QString::fromLatin1(name)); }
    // Reads the codes in the order the query returns them, which lets the sort tests check order
    // and the filter tests check content. It moves the cursor and leaves it at the end.
    static QStringList codes(TDataEntity* e)
    {
        QStringList out;
        for (e->Query->First(); !e->Query->Eof(); e->Query->Next()) out << F(e, "CODIGO").AsString();
        return out;
    }
};

// Each case replaces the filter before it and checks three things: the condition, the complete
// query text and the rows that the server returns for it.
TEST_F(EntityFilter, CriteriaBecomeTypedConditions)
{
    struct Case {
        const char* field;
        const char* op;  // nullptr: no operator, Filter chooses
        Variant value;
        QString condition;
        QStringList rows;
    };
    const TDateTime alta = EncodeDate(2026, 3, 4);
    // Without an operator the value decides: a plain text gives "=", one with "%" gives LIKE and
    // null gives IS NULL. Quotes inside a text are doubled, so x' OR '1'='1 becomes one literal
    // that matches no row. Numbers are written with a point whatever the regional format, so "2,5"
    // becomes 2.5, and dates as year/month/day.
    const std::vector<Case> cases = {
        {"NOMBRE", nullptr, "Ana", "NOMBRE = 'Ana' ", {"1"}},
        {"NOMBRE", nullptr, "O'B%", "NOMBRE LIKE 'O''B%' ", {"2"}},
        {"NOMBRE", nullptr, "x' OR '1'='1", "NOMBRE = 'x'' OR ''1''=''1' ", {}},
        {"NOMBRE", "OLIKE", "B%", "NOMBRE LIKE 'B%' ", {"3"}},
        {"NOMBRE", "<>", Variant::Null(), "NOMBRE IS NOT NULL ", {"1", "2", "3"}},
        {"NOMBRE", nullptr, Variant::Null(), "NOMBRE IS NULL ", {}},
        {"CODIGO", nullptr, 2, "CODIGO = 2 ", {"2"}},
        {"CODIGO", ">", " 1 ", "CODIGO > 1 ", {"2", "3"}},
        {"SALDO", "=", "2,5", "SALDO = 2.5 ", {"1"}},
        {"SALDO", "<", -3.0, "SALDO < -3 ", {"3"}},
        {"SALDO", ">=", 2.5, "SALDO >= 2.5 ", {"1", "2"}},
        {"ALTA", nullptr, Variant::FromDateTime(alta), "ALTA = '2026/03/04' ", {"1"}},
        {"ALTA", "<", alta, "ALTA < '2026/03/04' ", {"2", "3"}},  // a day number
        {"HORA", ">=", Variant::FromDateTime(EncodeTime(14, 30, 0, 0)), "HORA >= '14:30:00' ", {"2", "3"}},
        {"MOMENTO", "=", Variant::FromDateTime(alta + EncodeTime(9, 15, 0, 0)), "MOMENTO = '2026/03/04 09:15:00' ", {"1"}},
        {"CODIGO", "IS NOT NULL", Variant(), "CODIGO IS NOT NULL ", {"1", "2", "3"}},
    };
    TDataEntity* e = get("PacienteSinOrden");
    e->Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition.toStdString());
        TFieldMatchList criteria;
        if (c.op)
            criteria.Add(&F(e, c.field), QString::fromLatin1(c.op), c.value);
        else
            criteria.Add(&F(e, c.field), c.value);
        // False replaces the current filter; true would combine the new criteria with it.
        e->Filter(criteria, false);
        EXPECT_EQ(e->CurrentFilter(), c.condition);
        // The condition ends in a blank that belongs to it. CurrentFilter and the query carry it
        // alike, and removing a condition by its text needs it.
        EXPECT_EQ(e->Query->SQLText(), kSelect + "\nFROM PACIENTE WHERE " + c.condition);
        ASSERT_TRUE(e->Active());
        EXPECT_EQ(codes(e), c.rows);
    }
    TFieldMatchList two;
    two.Add(&F(e, "CODIGO"), QStringLiteral(">"), 1);
    two.Add(&F(e, "NOMBRE"), QStringLiteral("LIKE"), QStringLiteral("B%"));
    QList<TFilterValue> fixed;
    // MakeFilter only builds the text, joining the criteria with AND, and leaves the query alone.
    // Its list is for values that new rows should take over; neither ">" nor LIKE settles on one,
    // so it stays empty.
    EXPECT_EQ(e->MakeFilter(two, fixed), "CODIGO > 1 AND NOMBRE LIKE 'B%' ");
    EXPECT_TRUE(fixed.isEmpty());
}

// A refused filter must leave the previous one working. Each case therefore starts from the filter
// on Ana and, after the exception, expects the same text, the same condition and the same single
// row.
TEST_F(EntityFilter, ValuesThatDoNotFitAreRefusedBeforeTheTextChanges)
{
    struct Case {
        const char* field;
        const char* op;
        Variant value;
        const char* message;
    };
    // The value has to fit the field's type as a whole: "1 OR 1=1" is no integer and neither is
    // 2.5. Operators come from a fixed set, so IN is refused although it is valid SQL, as is an
    // operator that carries a condition of its own.
    const std::vector<Case> cases = {
        {"CODIGO", "=", "1 OR 1=1", "«1 OR 1=1» no es un valor válido para Código"},
        {"CODIGO", "=", 2.5, "«2,5» no es un valor válido para Código"},
        {"SALDO", "=", "2,5; DELETE FROM PACIENTE", "«2,5; DELETE FROM PACIENTE» no es un valor válido para SALDO"},
        {"ALTA", "=", "2026/01/01' OR '1'='1", "«2026/01/01' OR '1'='1» no es un valor válido para Alta"},
        {"NOMBRE", "= 'a' OR 1=1 --", "a", "«= 'a' OR 1=1 --» no es una comparación válida para Nombre"},
        {"CODIGO", "IN", 1, "«IN» no es una comparación válida para Código"},
    };
    TDataEntity* e = get("PacienteSinOrden");
    e->Open();
    TFieldMatchList first;
    first.Add(&F(e, "NOMBRE"), QStringLiteral("Ana"));
    e->Filter(first, false);
    const QString before = e->Query->SQLText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TFieldMatchList criteria;
        criteria.Add(&F(e, c.field), QString::fromLatin1(c.op), c.value);
        try {
            e->Filter(criteria, false);
            ADD_FAILURE() << "accepted";
        } catch (const EEntityException& ex) {
            EXPECT_EQ(ex.Message(), QString::fromUtf8(c.message));
        }
        EXPECT_EQ(e->Query->SQLText(), before);
        EXPECT_EQ(e->CurrentFilter(), "NOMBRE = 'Ana' ");
        EXPECT_EQ(codes(e), QStringList{"1"});
    }
}

// The base queries differ in where WHERE and ORDER BY stand. After the filter is cleared, the
// lines must equal the original ones exactly, whatever was inserted or wrapped in between.
TEST_F(EntityFilter, FilterGoesAfterWhereAndClearingRestoresTheBase)
{
    struct Case {
        QStringList base;
        QString filtered;
    };
    // A base condition with OR at its outer level is put in parentheses, because AND binds
    // tighter: NOMBRE = 'Ana' AND CODIGO = 1 OR CODIGO = 3 would let row 3 through. An OR already
    // inside parentheses, or inside a quoted text as in the last case, needs no such wrapping.
    const std::vector<Case> cases = {
        {{kSelect, "FROM PACIENTE", "ORDER BY CODIGO"}, kSelect + "\nFROM PACIENTE WHERE NOMBRE = 'Ana' \nORDER BY CODIGO"},
        {{kSelect + " FROM PACIENTE ORDER BY CODIGO"}, kSelect + " FROM PACIENTE WHERE NOMBRE = 'Ana'  ORDER BY CODIGO"},
        {{kSelect, "FROM PACIENTE", "WHERE CODIGO > 0", "ORDER BY CODIGO"},
         kSelect + "\nFROM PACIENTE\nWHERE NOMBRE = 'Ana'  AND CODIGO > 0\nORDER BY CODIGO"},
        {{kSelect, "FROM PACIENTE", "WHERE", "  CODIGO = 1 OR CODIGO = 3", "ORDER BY CODIGO"},
         kSelect + "\nFROM PACIENTE\nWHERE\nNOMBRE = 'Ana'  AND (  CODIGO = 1 OR CODIGO = 3)\nORDER BY CODIGO"},
        {{kSelect, "FROM PACIENTE WHERE (CODIGO = 1 OR CODIGO = 3) AND NOMBRE <> 'OR'"},
         kSelect + "\nFROM PACIENTE WHERE NOMBRE = 'Ana'  AND (CODIGO = 1 OR CODIGO = 3) AND NOMBRE <> 'OR'"},
    };
    TDataEntity* e = get("PacienteSinOrden");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filtered.toStdString());
        e->Query->SQL() = c.base;
        e->Open();
        TFieldMatchList criteria;
        criteria.Add(&F(e, "NOMBRE"), QStringLiteral("Ana"));
        e->Filter(criteria, false);
        EXPECT_EQ(e->Query->SQLText(), c.filtered);
        EXPECT_EQ(codes(e), QStringList{"1"});
        e->ClearFilter();
        EXPECT_EQ(e->Query->SQL(), c.base);
        EXPECT_TRUE(e->CurrentFilter().isEmpty());
        // Clearing runs the query again instead of leaving the entity closed.
        EXPECT_TRUE(e->Active());
    }
}

TEST_F(EntityFilter, AddingWrapsBothAndNewRowsInheritEveryEquality)
{
    TDataEntity* e = get("PacienteSinOrden");
    e->Open();
    TFieldMatchList byBalance;
    byBalance.Add(&F(e, "SALDO"), QStringLiteral("2,5"));
    e->Filter(byBalance, false);
    TFieldMatchList byName;
    byName.Add(&F(e, "NOMBRE"), QStringLiteral("Ana"));
    byName.Add(&F(e, "CODIGO"), QStringLiteral(">"), 0);
    // The new criteria go in front and each side gets its own parentheses, so an operator in one
    // cannot regroup the other. The value fixed by the earlier filter is kept along with the new
    // ones.
    e->Filter(byName, true);
    EXPECT_EQ(e->CurrentFilter(), "(NOMBRE = 'Ana' AND CODIGO > 0 ) AND (SALDO = 2.5 )");
    EXPECT_EQ(e->Query->SQLText(), kSelect + "\nFROM PACIENTE WHERE " + e->CurrentFilter());
    EXPECT_EQ(codes(e), QStringList{"1"});

    // A new row starts with the values the filters fix, here NOMBRE from the second filter and
    // SALDO from the first, so that it matches the filter it was entered under.
    e->Query->Insert();
    EXPECT_EQ(F(e, "NOMBRE").AsString(), "Ana");
    EXPECT_DOUBLE_EQ(F(e, "SALDO").AsFloat(), 2.5);
    EXPECT_TRUE(F(e, "CODIGO").IsNull());  // ">" fixes nothing
    e->Query->Cancel();

    // A comparison with "=" in it counts as fixing the value, as controls expect.
    TFieldMatchList from;
    from.Add(&F(e, "CODIGO"), QStringLiteral(">="), 3);
    e->Filter(from, false);
    e->Query->Insert();
    EXPECT_EQ(F(e, "CODIGO").AsInteger(), 3);
    // Filtering with false also dropped the values inherited from the earlier filters, not just
    // their conditions.
    EXPECT_TRUE(F(e, "NOMBRE").IsNull());
    e->Query->Cancel();

    // Clearing the filter forgets the fixed values as well, so the next new row starts empty.
    e->ClearFilter();
    e->Query->Insert();
    EXPECT_TRUE(F(e, "CODIGO").IsNull());
    e->Query->Cancel();
    EXPECT_EQ(codes(e), (QStringList{"1", "2", "3"}));
}

// ApplyFilter adds ready-made text in front of what is there, and ClearFilter with a text takes
// that one condition out along with the AND that joined it. Once the last one is removed the WHERE
// goes too.
TEST_F(EntityFilter, ClearFilterByTextRemovesOnlyThatCondition)
{
    TDataEntity* e = get("PacienteSinOrden");
    e->Open();
    e->ApplyFilter(QStringLiteral("CODIGO > 1 "), *e->Query, QString());
    e->ApplyFilter(QStringLiteral("(NOMBRE LIKE 'B%')"), *e->Query, QString());
    EXPECT_EQ(e->Query->SQLText(), kSelect + "\nFROM PACIENTE WHERE (NOMBRE LIKE 'B%') AND CODIGO > 1 ");
    // The text lacks the final blank with which the condition was applied, so it does not match
    // and both conditions stay in force.
    e->ClearFilter(QStringLiteral("CODIGO > 1"), *e->Query);  // not the exact text: nothing changes
    EXPECT_EQ(codes(e), QStringList{"3"});
    e->ClearFilter(QStringLiteral("CODIGO > 1 "), *e->Query);
    EXPECT_EQ(e->Query->SQLText(), kSelect + "\nFROM PACIENTE WHERE (NOMBRE LIKE 'B%')");
    e->ClearFilter(QStringLiteral("(NOMBRE LIKE 'B%')"), *e->Query);
    EXPECT_EQ(e->Query->SQLText(), kSelect + "\nFROM PACIENTE");
}

TEST_F(EntityFilter, SortGroupsOrderTheRowsAndSwitchDirection)
{
    TDataEntity* e = get("Paciente");
    int changes = 0;
    e->OnSortChange = [&](TDataEntity*) { ++changes; };
    // Asking for the count is what builds the groups. It also selects group 0 and writes its ORDER
    // BY line, which accounts for the single change event below.
    ASSERT_EQ(e->SortGroupCount(), 2);
    EXPECT_EQ(e->SortGroup(), 0);
    EXPECT_EQ(e->Query->SQLText(), kSelect + "\nFROM PACIENTE\n ORDER BY CODIGO");
    EXPECT_EQ(changes, 1);
    // Groups are counted from 0 but the actions' names from 1, so index 1 is the action SG2. Its
    // caption is made of the display labels of the group's fields.
    TAction* sg2 = e->GetSortAction(1);
    ASSERT_TRUE(sg2);
    EXPECT_EQ(sg2->objectName(), "SG2");
    EXPECT_EQ(sg2->Category, "Sorting");
    EXPECT_EQ(sg2->Caption(), "Nombre, Alta");
    EXPECT_EQ(sg2->Hint(), "Ordenar por Nombre, Alta");
    EXPECT_EQ(e->Actions->FindAction(QStringLiteral("SG1")), e->GetSortAction(0));

    e->Open();
    e->AOrdenar->Update();
    EXPECT_TRUE(e->AOrdenar->isVisible());
    sg2->Update();
    EXPECT_FALSE(sg2->isChecked());
    // Choosing a group that is not the current one selects it in ascending order: Ana, Bruno and
    // O'Brien give the codes 1, 3, 2.
    ASSERT_TRUE(sg2->Execute());
    sg2->Update();
    EXPECT_TRUE(sg2->isChecked());
    EXPECT_EQ(e->Query->SQL().last(), " ORDER BY NOMBRE,ALTA");
    EXPECT_EQ(codes(e), (QStringList{"1", "3", "2"}));
    ASSERT_TRUE(sg2->Execute());  // the current group again: every field turns round
    EXPECT_EQ(e->Query->SQL().last(), " ORDER BY NOMBRE DESC,ALTA DESC");
    EXPECT_FALSE(e->GetSortAscending(0));
    EXPECT_EQ(codes(e), (QStringList{"2", "3", "1"}));
    // One event each for building the groups, choosing the second and reversing it.
    EXPECT_EQ(changes, 3);

    // A grid title clicked twice on one field of the group.
    Field& alta = F(e, "ALTA");
    // ChangeFieldSort reverses just this field and marks the sort as changed. The query's text
    // follows only with UpdateSort.
    ASSERT_TRUE(e->ChangeFieldSort(&alta));
    e->UpdateSort();
    EXPECT_EQ(e->Query->SQL().last(), " ORDER BY NOMBRE DESC,ALTA");
    ASSERT_TRUE(e->ChangeFieldSort(&alta));
    e->UpdateSort();
    EXPECT_EQ(e->Query->SQL().last(), " ORDER BY NOMBRE DESC,ALTA DESC");
    // CODIGO belongs to the other group, so there is no direction to reverse and the call answers
    // false.
    EXPECT_FALSE(e->ChangeFieldSort(&F(e, "CODIGO")));
    const int before = changes;
    e->UpdateSort();  // nothing changed: no event
    EXPECT_EQ(changes, before);

    // Finds a group containing the field and switches to it. SALDO is in no group, so the second
    // call answers false.
    EXPECT_TRUE(e->SortWithField(&F(e, "CODIGO")));
    EXPECT_EQ(e->SortGroup(), 0);
    EXPECT_FALSE(e->SortWithField(&F(e, "SALDO")));

    // Filter and sort together; clearing the filter keeps the sort.
    TFieldMatchList criteria;
    criteria.Add(&F(e, "CODIGO"), QStringLiteral("<>"), 2);
    e->Filter(criteria, false);
    // The filter must come before ORDER BY. The sort line starts with a blank, and here the
    // condition goes between that blank and ORDER BY instead of at the end of the FROM line.
    EXPECT_EQ(e->Query->SQLText(), kSelect + "\nFROM PACIENTE\n WHERE CODIGO <> 2  ORDER BY CODIGO");
    e->ClearFilter();
    EXPECT_EQ(e->Query->SQLText(), kSelect + "\nFROM PACIENTE\n ORDER BY CODIGO");
}

TEST_F(EntityFilter, AGroupWithoutDirectionsAndTheBaseOrderLine)
{
    TDataEntity* e = get("Paciente");
    // The query already has an ORDER BY line of its own. The sort takes that line over, so the new
    // text starts without the blank that an added line has.
    e->Query->SQL() = {kSelect, QStringLiteral("FROM PACIENTE"), QStringLiteral("ORDER BY SALDO DESC")};
    e->SetSortGroup(1);  // no groups before they are built
    EXPECT_EQ(e->SortGroup(), -1);
    ASSERT_EQ(e->SortGroupCount(), 2);
    EXPECT_EQ(e->Query->SQL().last(), "ORDER BY CODIGO");
    e->SetSortGroup(1);
    EXPECT_EQ(e->Query->SQL().last(), "ORDER BY NOMBRE,ALTA");
    // The field's Tag holds its direction: 1 is ascending and, as the saved values of the next
    // test show, -1 descending.
    EXPECT_EQ(F(e, "NOMBRE").Tag(), 1);
    EXPECT_EQ(F(e, "ALTA").Tag(), 1);
    // The result is the field's position in the current group: NOMBRE is 0 and ALTA 1.
    // SetSortAscending takes the same position, so the call below turns only ALTA round.
    EXPECT_EQ(e->FieldInSort(&F(e, "ALTA")), 1);
    e->SetSortAscending(1, false);
    e->UpdateSort();
    EXPECT_EQ(e->Query->SQL().last(), "ORDER BY NOMBRE,ALTA DESC");

    TDataEntity* libre = get("PacienteLibre");
    libre->Open();
    // Without groups there is no current one either, shown by -1, and the sort action hides
    // itself.
    EXPECT_EQ(libre->SortGroupCount(), 0);
    EXPECT_EQ(libre->SortGroup(), -1);
    libre->AOrdenar->Update();
    EXPECT_FALSE(libre->AOrdenar->isVisible());
}

// The sort survives through the preference store: the group's number and one direction per field,
// under the class name without its leading T. A second broker supplies a new entity, so what it
// shows can only have come from the store.
TEST_F(EntityFilter, TheChosenSortIsSavedAndComesBack)
{
    MemPrefStore store;
    {
        TDataEntity* e = get("Paciente");
        e->SetPrefSave(&store);
        e->Open();
        // The first run selects the group and the second reverses it, which leaves both fields
        // descending.
        e->GetSortAction(1)->Execute();
        e->GetSortAction(1)->Execute();
        // Detaching the store is what writes the current sort to it, so this has to happen before
        // the entity is released.
        e->SetPrefSave(nullptr);
        broker.releaseEntity(e);
    }
    EXPECT_EQ(store.items.value("EntidadPaciente/CurrentSort"), "1");
    EXPECT_EQ(store.items.value("EntidadPaciente/QueryNOMBRE"), "-1");
    EXPECT_EQ(store.items.value("EntidadPaciente/QueryALTA"), "-1");

    TEntityBroker other;
    other.SetDataBase(&tmp.db());
    other.addClass(TEntidadPaciente::StaticClass());
    TDataEntity* again = other.getEntity(QStringLiteral("Paciente"), TEntityType::etMain);
    again->SetPrefSave(&store);  // before the first open, as windows do
    // The saved group is already in force when the store is attached, so the first open runs with
    // the right order.
    EXPECT_EQ(again->SortGroup(), 1);
    again->Open();
    EXPECT_EQ(again->Query->SQL().last(), " ORDER BY NOMBRE DESC,ALTA DESC");
    EXPECT_EQ(codes(again), (QStringList{"2", "3", "1"}));

    // A group number that does not exist; the save on the next line overwrites it with the
    // entity's current group.
    store.items["EntidadPaciente/CurrentSort"] = "7";
    again->SetPrefSave(nullptr);  // saves group 1 again
    EXPECT_EQ(store.items.value("EntidadPaciente/CurrentSort"), "1");
    store.items["EntidadPaciente/CurrentSort"] = "x";
    again->SetPrefSave(&store);
    // Text that is not a number leaves the entity without a current group instead of keeping the
    // former one.
    EXPECT_EQ(again->SortGroup(), -1);
}
