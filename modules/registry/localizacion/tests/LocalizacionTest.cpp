// Departments and their localities on embedded Firebird: the tables and their seed rows made
// through the module data module, the statements and generators, required fields, the
// cascade from a department to its localities, the generic window with the localities under a
// department, and the built module attached the way the host attaches it.
#include "modules/registry/localizacion/UEDepartamento.h"
#include "moduleruntime/tests/ModuleTestSupport.h"
#include "modules/registry/localizacion/UELocalidad.h"

#include "moduleruntime/ModuleInterface.h"
#include "moduleruntime/UADatabase.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/MemoryPrefs.h"
#include "framework/core/tests/TestApp.h"
#include "framework/views/UDEBaseForm.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"
#include "platform/sys/Library.h"
#include "platform/ui/Actions.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

using namespace qx;

// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads have to stand in the
// namespace of the Qt string types. With them a failed comparison prints readable text instead of
// raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }
QT_END_NAMESPACE

namespace {

using TestDataBase = qx::test::ModuleDataBase;

// Each test gets its own temporary database, data module and brokers. Members are destroyed in
// reverse order of declaration, so the brokers go first, then the data module, then the database
// they worked on. Keep that order when adding a member.
class Localizacion : public ::testing::Test {
protected:
    test::MemoryPrefs prefs;
    test::TempDatabase tmp{QStringLiteral("localizacion")};
    std::unique_ptr<TestDataBase> data;
    TEntityBroker broker;
    TDEFormBroker forms;
    // Texts of the dialogs raised since the last clear(). Tests compare the whole list, so an
    // unexpected message fails them just as a missing one does.
    QStringList shown;

    void SetUp() override
    {
        test::app();
        // Stands in for the user: it records the text and answers Yes, so the questions before
        // making a table or deleting a row go through without a window.
        SetDialogHook([this](const QString& msg, TMsgDlgType, TMsgDlgButtons) {
            shown << msg;
            return int(mrYes);
        });
        data = std::make_unique<TestDataBase>(tmp.path());
        // The broker calls this for an entity whose table has to be made; the data module then
        // asks its question and runs the creation script with the seed rows.
        broker.setOnCreate([this](TDataEntity* e) { data->CreateTable(e); });
        broker.SetDataBase(data->MainDatabase.get());
        broker.addClass(TEntidadDepartamento::StaticClass());
        broker.addClass(TEntidadLocalidad::StaticClass());
        forms.SetPrefStore(&prefs);
        // The form broker is process-wide and points at a member of this fixture, so TearDown()
        // has to take it back.
        SetFormBroker(&forms);
    }
    void TearDown() override
    {
        // Both globals refer to this fixture (the hook captures this), so they are cleared while
        // its members still exist.
        SetFormBroker(nullptr);
        SetDialogHook(nullptr);
    }

    TEntidadDepartamento* departamentos()
    {
        return dynamic_cast<TEntidadDepartamento*>(broker.getEntity(QStringLiteral("Departamento"), TEntityType::etMain));
    }
    // The localities filtered by a department instance.
    static TEntidadLocalidad* localidades(TEntidadDepartamento* d)
    {
        // The result is null when the department has no locality child or the child is of another
        // type; the tests assert on it before use.
        return dynamic_cast<TEntidadLocalidad*>(d->getChildEntity(QStringLiteral("Localidad")));
    }
    // Both tables made the way the host makes them: the departments' on first open, then the
    // localities' through a locality instance filtered by the department, as the department's
    // window makes one for its locality window.
    TEntidadDepartamento* openBoth()
    {
        TEntidadDepartamento* d = departamentos();
        // EXPECT with a plain return is used because ASSERT macros return void and cannot stand in
        // a function that returns a value.
        EXPECT_TRUE(d);
        if (!d) return nullptr;
        d->Open();
        auto* l = dynamic_cast<TEntidadLocalidad*>(broker.getEntity(QStringLiteral("Localidad"), TEntityType::etMain, d, nullptr));
        EXPECT_TRUE(l);
        if (!l) return d;
        // The filter parent is set before opening because the locality statement has a :numero
        // parameter, which takes its value from the department.
        l->SetFilterParent(d);
        l->Open();
        return d;
    }
    QStringList rows(const QString& sql)
    {
        // Commits the test connection's own pending work but keeps the transaction active, so the
        // statement below can run in it without a new start.
        tmp.tr().CommitRetaining();
        SqlStatement st(&tmp.db(), &tmp.tr());
        st.SetSQLText(sql);
        st.ExecQuery();
        QStringList out;
        // Each row becomes one string with its columns joined by a bar and nulls written as
        // "null": number 19, a name and a note read as "19|Ciudad Nueva|Creado a mano". A query
        // without rows gives an empty list.
        for (; !st.Eof(); st.Next()) {
            QStringList cols;
            for (int i = 0; i < st.FieldCount(); ++i)
                cols << (st.Field(i).IsNull() ? QStringLiteral("null") : st.Field(i).AsString());
            out << cols.join(QLatin1Char('|'));
        }
        st.Close();
        return out;
    }
    static Field& F(TDataEntity* e, const char* name) { return e->Query->FieldByName(QString::fromLatin1(name)); }
    static QStringList column(TDataEntity* e, const char* name)
    {
        // This walks the entity's own query and leaves its cursor past the last row. A caller that
        // needs a certain row afterwards has to locate it again.
        QStringList out;
        for (e->Query->First(); !e->Query->Eof(); e->Query->Next()) out << F(e, name).DisplayText();
        return out;
    }
};

// Checks what the two classes declare before a table exists (names, parents, creation scripts),
// then opens both and checks the live fields, statements, sort orders and lookup.
TEST_F(Localizacion, ClassesFieldsStatementsAndScripts)
{
    const auto* dc = AsValidatedClass(TEntidadDepartamento::StaticClass());
    const auto* lc = AsValidatedClass(TEntidadLocalidad::StaticClass());
    ASSERT_TRUE(dc && lc);
    EXPECT_EQ(dc->Clase(), "Departamento");
    EXPECT_EQ(dc->Nombre(false), "Departamentos");
    EXPECT_EQ(dc->Nombre(true), "&Departamentos");
    EXPECT_FALSE(dc->Abstracta());
    EXPECT_FALSE(dc->RequierePadre());
    EXPECT_EQ(dc->ValidParentCount(), 0);
    EXPECT_EQ(lc->Clase(), "Localidad");
    EXPECT_EQ(lc->Nombre(false), "Localidad");
    EXPECT_EQ(lc->Nombre(true), "&Localidad");
    EXPECT_FALSE(lc->Abstracta());
    // A locality cannot be opened on its own: it requires a parent, and the single valid parent is
    // the department.
    EXPECT_TRUE(lc->RequierePadre());
    EXPECT_EQ(lc->ValidParentCount(), 1);
    EXPECT_EQ(lc->ValidParent(0), "Departamento");
    EXPECT_EQ(lc->LookupCount(), 1);
    EXPECT_EQ(dc->Version(), TDataEntity::StaticClass()->Version());

    QStringList d;
    dc->getCreateSQL(d);
    // Five lines of CREATE TABLE, the sequence and an empty line come before the seed rows, so the
    // 18 INSERT statements take indexes 7 to 24.
    ASSERT_EQ(d.size(), 7 + 18);
    EXPECT_EQ(d.mid(0, 7), (QStringList{"CREATE TABLE departamento (", "numero INTEGER NOT NULL,", "nombre VARCHAR(90) NOT NULL,",
                                        "notas BLOB,", "PRIMARY KEY(numero));", "CREATE SEQUENCE scDepartamento;", ""}));
    // The number comes from the generator and not from a literal, so the sequence stands at the
    // last seed row when the script ends and later inserts do not collide.
    EXPECT_EQ(d[7], "INSERT INTO departamento (numero,nombre,notas) VALUES(GEN_ID(scDepartamento,1),'Capital','');");
    EXPECT_EQ(d.last(), "INSERT INTO departamento (numero,nombre,notas) VALUES(GEN_ID(scDepartamento,1),'Tupungato','');");
    QStringList l;
    lc->getCreateSQL(l);
    // One more column than the department table makes 8 lines before the rows, so the 305 INSERT
    // statements take indexes 8 to 312.
    ASSERT_EQ(l.size(), 8 + 305);
    EXPECT_EQ(l.mid(0, 8), (QStringList{"CREATE TABLE localidad (", "numero INTEGER NOT NULL,", "nombre VARCHAR(90) NOT NULL,",
                                        "departamento INTEGER NOT NULL,", "notas BLOB,", "PRIMARY KEY(numero));",
                                        "CREATE SEQUENCE scLocalidad;", ""}));
    // Here the department is a literal number. It is right only while the departments are inserted
    // in their listed order, with Capital first as number 1; changing that order would move
    // localities to other departments.
    EXPECT_EQ(l[8], "INSERT INTO localidad (numero,nombre,departamento,notas) VALUES(GEN_ID(scLocalidad,1),'Ciudad Capital',1,'');");
    EXPECT_EQ(l.last(), "INSERT INTO localidad (numero,nombre,departamento,notas) VALUES(GEN_ID(scLocalidad,1),'Zapata',18,'');");

    TEntidadDepartamento* dep = openBoth();
    ASSERT_TRUE(dep);
    TEntidadLocalidad* loc = localidades(dep);
    ASSERT_TRUE(loc);
    EXPECT_EQ(dep->BaseSQL(), QStringList{"SELECT numero,nombre,notas FROM departamento"});
    // The :numero parameter has the name of the department's key field, which is how the open
    // localities follow the current department.
    EXPECT_EQ(loc->BaseSQL(), QStringList{"SELECT numero,nombre,departamento,notas FROM localidad WHERE departamento=:numero"});
    struct Row {
        TDataEntity* e;
        const char* name;
        FieldType type;
        int size;
        bool required;
        bool visible;
        const char* label;
        int width;  // 0: not stated
        FieldKind kind;
    } fields[] = {
        {dep, "numero", FieldType::Integer, 0, true, false, "Número", 0, FieldKind::Data},
        {dep, "nombre", FieldType::String, 90, true, true, "Nombre", 50, FieldKind::Data},
        {dep, "notas", FieldType::Blob, 0, false, true, "Notas", 0, FieldKind::Data},
        {loc, "numero", FieldType::Integer, 0, true, false, "Número", 0, FieldKind::Data},
        {loc, "nombre", FieldType::String, 90, true, true, "Nombre", 50, FieldKind::Data},
        {loc, "departamento", FieldType::Integer, 0, true, true, "Departamento", 0, FieldKind::Data},
        {loc, "notas", FieldType::Blob, 0, false, true, "Notas", 0, FieldKind::Data},
        {loc, "NombreDepartamento", FieldType::String, 80, false, true, "Departamento", 0, FieldKind::Lookup},
    };
    // The loop compares the properties of each live field with its row in the table; the field
    // name is added to each message, since all rows share the same checks.
    for (const Row& r : fields) {
        Field& f = F(r.e, r.name);
        EXPECT_EQ(f.DataType(), r.type) << r.name;
        EXPECT_EQ(f.Size(), r.size) << r.name;
        EXPECT_EQ(f.Required(), r.required) << r.name;
        EXPECT_EQ(f.Visible(), r.visible) << r.name;
        EXPECT_EQ(f.DisplayLabel(), QString::fromUtf8(r.label)) << r.name;
        if (r.width) {
            EXPECT_EQ(f.DisplayWidth(), r.width) << r.name;
        }
        EXPECT_EQ(f.Kind(), r.kind) << r.name;
    }
    Field& nd = F(loc, "NombreDepartamento");
    // The three names form the chain of the lookup: the locality's departamento is matched with
    // the department's numero, and that row's nombre is shown. A locality with departamento 18
    // therefore reads "Tupungato".
    EXPECT_EQ(nd.KeyFields(), "departamento");
    EXPECT_EQ(nd.LookupKeyFields(), "numero");
    EXPECT_EQ(nd.LookupResultField(), "nombre");

    EXPECT_EQ(dep->ABMObject->InsertSQL(), QStringList{"INSERT INTO departamento (numero,nombre,notas) VALUES(:numero,:nombre,:notas)"});
    // The key is not in the SET list, so renaming a department leaves its number, and with it the
    // link from its localities, as it was.
    EXPECT_EQ(dep->ABMObject->ModifySQL(),
              QStringList{"UPDATE departamento SET nombre = :nombre, notas = :notas WHERE numero = :Old_numero"});
    EXPECT_EQ(dep->ABMObject->DeleteSQL(), QStringList{"DELETE FROM departamento WHERE numero = :Old_numero"});
    EXPECT_EQ(loc->ABMObject->InsertSQL(), QStringList{"INSERT INTO localidad (numero,nombre,departamento,notas) "
                                                       "VALUES(:numero,:nombre,:departamento,:notas)"});
    // The column departamento is missing from the SET list on purpose of the rule tested further
    // down: an update cannot move a locality to another department.
    EXPECT_EQ(loc->ABMObject->ModifySQL(),
              QStringList{"UPDATE localidad SET nombre = :nombre, notas = :notas WHERE numero = :Old_numero"});
    EXPECT_EQ(loc->ABMObject->DeleteSQL(), QStringList{"DELETE FROM localidad WHERE numero = :Old_numero"});
    // GetPreABM gives what the localities add before a change of their department, GetPosABM what
    // they add after it. Only a deletion adds a statement, in which :Old_numero is the number of
    // the department being deleted.
    QStringList cascade;
    for (auto kind : {UpdateKind::Insert, UpdateKind::Modify, UpdateKind::Delete}) {
        loc->GetPreABM("Departamento", kind, cascade);
        EXPECT_EQ(cascade, kind == UpdateKind::Delete ? QStringList{"DELETE FROM localidad WHERE departamento = :Old_numero"}
                                                      : QStringList{});
        // In the last round the list still holds the DELETE statement when this call begins, so
        // the empty result also shows that the call replaces earlier contents.
        loc->GetPosABM("Departamento", kind, cascade);
        EXPECT_TRUE(cascade.isEmpty());
    }

    ASSERT_EQ(dep->GetSortCount(), 1);
    // Field pointers are compared, so the sort order has to hold the very field object of the open
    // query and not just one of the same name.
    EXPECT_EQ(*dep->GetSortFields(0), QList<Field*>{&F(dep, "nombre")});
    ASSERT_EQ(loc->GetSortCount(), 1);
    EXPECT_EQ(*loc->GetSortFields(0), QList<Field*>{&F(loc, "nombre")});
    EXPECT_EQ(dep->SequencedCount(), 1);
    EXPECT_EQ(loc->SequencedCount(), 1);
    // In the calls below the first argument picks the side, lmMain for the locality and lmChild
    // for the department looked up. The second picks the role, lmMain for the key and lmChild for
    // the shown field.
    TEntityLookup* lookup = loc->getLData(0);
    ASSERT_TRUE(lookup);
    EXPECT_EQ(lookup->getClase(TLookupMember::lmChild), "Departamento");
    EXPECT_EQ(lookup->getField(TLookupMember::lmMain, TLookupMember::lmMain), &F(loc, "departamento"));
    EXPECT_EQ(lookup->getField(TLookupMember::lmMain, TLookupMember::lmChild), &nd);
    EXPECT_EQ(lookup->getFieldName(TLookupMember::lmChild, TLookupMember::lmMain), "numero");
    EXPECT_EQ(lookup->getFieldName(TLookupMember::lmChild, TLookupMember::lmChild), "nombre");

    // Only a department filters localities.
    EXPECT_TRUE(loc->ValidFilterParent(TEntidadDepartamento::StaticClass()));
    EXPECT_FALSE(loc->ValidFilterParent(TEntidadLocalidad::StaticClass()));
    EXPECT_FALSE(loc->ValidFilterParent(nullptr));
}

// Follows the seed rows from the creation questions to the generators. In the count per
// department, "2:19:2-20" reads as department 2 with 19 localities numbered 2 to 20; the next
// group starts at 21, so a row missing or out of place shifts the groups after it.
TEST_F(Localizacion, ANewDatabaseGetsTheDepartmentsAndLocalitiesInOrder)
{
    TEntidadDepartamento* d = openBoth();
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->Active());
    // One question per table, answered "Sí".
    ASSERT_EQ(shown.size(), 2) << shown.join(" | ").toStdString();
    // The order of the two questions shows that the departments' table is made before the
    // localities' one.
    EXPECT_TRUE(shown[0].contains("Departamentos")) << shown[0].toStdString();
    EXPECT_TRUE(shown[1].contains("Localidad")) << shown[1].toStdString();

    EXPECT_EQ(rows("SELECT numero || ':' || nombre FROM departamento ORDER BY numero"),
              (QStringList{"1:Capital", "2:General Alvear", "3:Godoy Cruz", "4:Guaymallén", "5:Junín", "6:La Paz",
                           "7:Las Heras", "8:Lavalle", "9:Luján", "10:Maipú", "11:Malargüe", "12:Rivadavia",
                           "13:San Carlos", "14:San Martín", "15:San Rafael", "16:Santa Rosa", "17:Tunuyán", "18:Tupungato"}));
    // Numbered 1 to 305 in insert order, every note empty (not null).
    EXPECT_EQ(rows("SELECT COUNT(*), MIN(numero), MAX(numero), COUNT(DISTINCT numero) FROM localidad"),
              QStringList{"305|1|305|305"});
    // The two conditions are needed together: CHAR_LENGTH of a null is null, so the length test
    // alone would not count a null note.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM localidad WHERE notas IS NULL OR CHAR_LENGTH(notas) > 0"), QStringList{"0"});
    EXPECT_EQ(rows("SELECT COUNT(*) FROM departamento WHERE notas IS NULL OR CHAR_LENGTH(notas) > 0"), QStringList{"0"});
    // Each department holds its own localities, from its first to its last.
    EXPECT_EQ(rows("SELECT d.numero || ':' || COUNT(l.numero) || ':' || MIN(l.numero) || '-' || MAX(l.numero) "
                   "FROM departamento d LEFT JOIN localidad l ON l.departamento = d.numero GROUP BY d.numero ORDER BY d.numero"),
              (QStringList{"1:1:1-1", "2:19:2-20", "3:1:21-21", "4:21:22-42", "5:10:43-52", "6:7:53-59", "7:22:60-81",
                           "8:23:82-104", "9:22:105-126", "10:16:127-142", "11:43:143-185", "12:15:186-200",
                           "13:11:201-211", "14:18:212-229", "15:45:230-274", "16:9:275-283", "17:12:284-295",
                           "18:10:296-305"}));
    // The join ties each locality to its own department, so a "Ciudad de ..." row listed under the
    // wrong department would lower the count.
    EXPECT_EQ(rows("SELECT l.nombre FROM localidad l JOIN departamento d ON d.numero = l.departamento "
                   "WHERE l.nombre = 'Ciudad de ' || d.nombre ORDER BY l.numero").size(),
              16);  // every "Ciudad de ..." but Ciudad Capital under its own department
    // Several samples lie on group borders, where a shift by one would show: 43 and 52 are the
    // first and last of department 5, 53 the first of department 6, 283 the last of 16. The double
    // space in number 152 is part of the stored name.
    const std::pair<int, const char*> samples[] = {
        {1, "Ciudad Capital"}, {7, "Cochicó"}, {43, "Colonia Los Otoyanes"}, {52, "Rodriguez Peña"},
        {53, "Cadetes de Chile"}, {152, "Colonia  Forestal Forrajera"}, {283, "Ñacuñán"}, {305, "Zapata"}};
    for (const auto& [numero, nombre] : samples)
        EXPECT_EQ(rows(QStringLiteral("SELECT nombre FROM localidad WHERE numero = %1").arg(numero)),
                  QStringList{QString::fromUtf8(nombre)});

    // The generators go on after the seed rows.
    EXPECT_EQ(rows("SELECT GEN_ID(scDepartamento, 0), GEN_ID(scLocalidad, 0) FROM RDB$DATABASE"), QStringList{"18|305"});
    // A second start finds both tables and asks nothing.
    shown.clear();
    d->Close();
    openBoth();
    EXPECT_TRUE(shown.isEmpty()) << shown.join(" | ").toStdString();
}

// Adds one department and one locality by hand after the seed rows, refusing each first for want
// of a name, and then edits both to see which columns an update may touch.
TEST_F(Localizacion, NewRowsTakeTheNextGeneratorNumberAndNeedAName)
{
    TEntidadDepartamento* d = openBoth();
    ASSERT_TRUE(d);
    TEntidadLocalidad* l = localidades(d);
    ASSERT_TRUE(l);
    // Drops the questions about making the tables, so the lists compared below hold only what
    // posting says.
    shown.clear();

    // A name is required; the number comes from the generator.
    d->Query->Append();
    // The refused Post() leaves the new row in its insert state, which is why the fields can be
    // filled and posted below without a second Append().
    EXPECT_THROW(d->Query->Post(), Abort);
    EXPECT_EQ(shown, QStringList{"Debe especificar un contenido para Nombre"});
    F(d, "nombre").SetAsString("Ciudad Nueva");
    F(d, "notas").SetAsString("Creado a mano");
    shown.clear();
    d->Query->Post();
    EXPECT_TRUE(shown.isEmpty()) << shown.join(" | ").toStdString();
    // The 18 seed rows left the generator at 18, so the first row added by hand gets 19. The
    // refused attempt used no number.
    EXPECT_EQ(rows("SELECT numero, nombre, notas FROM departamento WHERE numero > 18"), QStringList{"19|Ciudad Nueva|Creado a mano"});

    // A locality under the new department takes its number and the next locality number.
    ASSERT_TRUE(d->Query->Locate("numero", Variant(19)));
    // Moving the department cursor to number 19 filters the localities again, and the new
    // department has none yet.
    EXPECT_EQ(l->Query->RecordCount(), 0);
    l->Query->Append();
    EXPECT_THROW(l->Query->Post(), Abort);
    EXPECT_EQ(shown, QStringList{"Debe especificar un contenido para Nombre"});
    // The name reaches the INSERT as the value of :nombre, so its apostrophe needs no doubling.
    F(l, "nombre").SetAsString("Barrio O'Higgins");
    shown.clear();
    l->Query->Post();
    EXPECT_TRUE(shown.isEmpty()) << shown.join(" | ").toStdString();
    // The locality generator stood at 305, hence 306. Nothing here sets departamento; the 19 comes
    // from the department that filters the localities.
    EXPECT_EQ(rows("SELECT numero, nombre, departamento FROM localidad WHERE numero > 305"), QStringList{"306|Barrio O'Higgins|19"});
    // The lookup finds a department posted a moment ago, so its name does not depend on the rows
    // that were there at opening.
    EXPECT_EQ(F(l, "NombreDepartamento").DisplayText(), "Ciudad Nueva");

    // Renaming keeps the department, whatever the row says.
    l->Query->Edit();
    F(l, "nombre").SetAsString("Barrio Norte");
    // The dataset accepts the 1, but the UPDATE has no departamento column, so the stored row
    // keeps 19.
    F(l, "departamento").SetAsInteger(1);
    l->Query->Post();
    EXPECT_EQ(rows("SELECT numero, nombre, departamento FROM localidad WHERE numero > 305"), QStringList{"306|Barrio Norte|19"});
    // Renaming a department keeps its number.
    d->Query->Edit();
    F(d, "nombre").SetAsString("Ciudad Vieja");
    d->Query->Post();
    EXPECT_EQ(rows("SELECT numero, nombre FROM departamento WHERE numero > 18"), QStringList{"19|Ciudad Vieja"});
}

// Deletes one department that can go and one that cannot, to show both the order of the statements
// and that they succeed or fail together.
TEST_F(Localizacion, DeletingADepartmentDeletesItsLocalitiesFirstInTheSameUpdate)
{
    TEntidadDepartamento* d = openBoth();
    ASSERT_TRUE(d);
    // A department row can only go once its localities are gone; department 3 never goes.
    tmp.exec("CREATE EXCEPTION exNoBorrar 'Departamento protegido'");
    // The trigger refuses a department that still has localities, so deleting number 2 can succeed
    // only if the cascade ran before it. Number 3 is refused in any case, which lets the cascade
    // run and then be undone.
    tmp.exec("CREATE TRIGGER tgNoBorrar FOR departamento BEFORE DELETE AS BEGIN "
             "IF (OLD.numero = 3 OR EXISTS(SELECT 1 FROM localidad WHERE departamento = OLD.numero)) "
             "THEN EXCEPTION exNoBorrar; END");
    d->Close();
    d->Open();
    shown.clear();
    ASSERT_TRUE(d->Query->Locate("numero", Variant(2)));
    d->Query->Delete();
    // The confirmation is the one message expected; an error report would make a second entry.
    EXPECT_EQ(shown, QStringList{"¿Desea eliminar permanentemente el elemento?"});
    EXPECT_EQ(rows("SELECT COUNT(*) FROM departamento WHERE numero = 2"), QStringList{"0"});
    EXPECT_EQ(rows("SELECT COUNT(*) FROM localidad WHERE departamento = 2"), QStringList{"0"});
    // Department 2 had 19 localities: 305 - 19 leaves 286, spread over the 17 remaining
    // departments.
    EXPECT_EQ(rows("SELECT COUNT(*), COUNT(DISTINCT departamento) FROM localidad"), QStringList{"286|17"});
    EXPECT_EQ(rows("SELECT COUNT(*) FROM departamento"), QStringList{"17"});

    // The department refused: its localities stay.
    shown.clear();
    ASSERT_TRUE(d->Query->Locate("numero", Variant(3)));
    // Whether Delete() throws after reporting the failure does not matter here; the messages and
    // the stored rows decide the result.
    try {
        d->Query->Delete();
    } catch (const std::exception&) {
    }
    // The first message is the question, answered Yes by the hook, and the second reports the
    // failed change.
    ASSERT_EQ(shown.size(), 2) << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown[1].startsWith("No se pudo realizar el cambio")) << shown[1].toStdString();
    EXPECT_EQ(rows("SELECT COUNT(*) FROM departamento WHERE numero = 3"), QStringList{"1"});
    // The cascade deletes this locality before the trigger refuses the department, so finding it
    // again shows that both statements were rolled back together.
    EXPECT_EQ(rows("SELECT nombre FROM localidad WHERE departamento = 3"), QStringList{"Ciudad de Godoy Cruz"});
}

// Uses the window as the host would: one form for the departments with a child form for the
// localities, both filled through the entities.
TEST_F(Localizacion, TheGenericWindowShowsADepartmentsLocalitiesWithItsName)
{
    TEntidadDepartamento* d = departamentos();
    ASSERT_TRUE(d);
    auto win = forms.getForm(QStringLiteral("Departamento"), TEntityType::etMain);
    ASSERT_TRUE(win);
    // No form class was registered in the fixture's form broker, so the request is met with the
    // generic window.
    EXPECT_EQ(win->FormClassType()->ClassName(), "TDEBaseForm");
    // Nothing has opened the department yet; giving it to the window does, as the next check
    // shows.
    win->SetDataEntity(d);
    ASSERT_TRUE(d->Active());
    EXPECT_EQ(win->windowTitle(), "Departamentos");
    ASSERT_EQ(win->ChildFormCount(), 1);
    TDEBaseForm* child = win->getChildForm(QStringLiteral("Localidad"));
    ASSERT_TRUE(child);
    TAction* show = win->getChildFormAction(QStringLiteral("Localidad"));
    ASSERT_TRUE(show);
    EXPECT_EQ(show->Caption(), "Localidad");
    TDataEntity* l = child->DataEntity();
    ASSERT_TRUE(l);
    EXPECT_EQ(l->ClaseEntidad(), "Localidad");
    // Sorted by name: the departments and, under one, only its localities.
    EXPECT_EQ(column(d, "nombre").mid(0, 3), (QStringList{"Capital", "General Alvear", "Godoy Cruz"}));
    // Reading the column left the departments past their last row. The localities follow the row
    // under the department cursor, so it has to be placed before they are read.
    ASSERT_TRUE(d->Query->Locate("numero", Variant(18)));
    EXPECT_EQ(column(l, "nombre"), (QStringList{"Anchoris", "Ciudad de Tupungato", "Cordón del Plata", "El Peral",
                                                "El Zampal (T)", "El Zampalito", "La Arboleda", "San José (T)",
                                                "Villa Bastías", "Zapata"}));
    // Each of the 10 rows shows the department's name through the lookup field, while departamento
    // itself holds 18.
    EXPECT_EQ(column(l, "NombreDepartamento"), QStringList(10, "Tupungato"));
    ASSERT_TRUE(d->Query->Locate("numero", Variant(6)));
    EXPECT_EQ(column(l, "nombre"), (QStringList{"Cadetes de Chile", "Ciudad de La Paz", "Desaguadero", "Las Horquetas",
                                                "Maquinista Levet", "Pirquita", "Villa Antigua"}));
    EXPECT_EQ(column(l, "NombreDepartamento"), QStringList(7, "La Paz"));

    win->show();
    // Update() refreshes the action's enabled state, which the next line reads.
    show->Update();
    ASSERT_TRUE(show->isEnabled());
    ASSERT_TRUE(show->Execute());
    // Lets Qt deliver the pending events of the opened window before its visibility is checked.
    QApplication::processEvents();
    EXPECT_TRUE(child->isVisible());
    child->close();
    win->close();
    // Takes the entity away from the window while both still exist.
    win->SetDataEntity(nullptr);
}

// Loads the built library and attaches it with two sets of brokers. The probe brokers are the
// global ones during loading and attaching, the host brokers are handed to Attach, and both have
// to end up with the module's classes.
TEST_F(Localizacion, TheBuiltModuleOffersOnlyTheDepartments)
{
    TEntityBroker hostE;
    TDEFormBroker hostF;
    TDEReportBroker hostR;
    TEntityBroker probeE;
    TDEFormBroker probeF;
    TDEReportBroker probeR;
    // The host broker makes its tables in the fixture's database, so the departments opened
    // further down come with their seed rows.
    hostE.setOnCreate([this](TDataEntity* e) { data->CreateTable(e); });
    hostE.SetDataBase(data->MainDatabase.get());
    // The earlier globals are kept because the probe and host brokers are locals of this test and
    // must not stay installed after it.
    TEntityBroker* previousE = SetEntityBroker(&probeE);
    TDEFormBroker* previousF = SetFormBroker(&probeF);
    TDEReportBroker* previousR = SetReportBroker(&probeR);
    TLibrary lib;
    QString error;
    ASSERT_TRUE(lib.Load(QString::fromUtf8(QX_LOCALIZACION_MODULE), error)) << error.toStdString();
    // Symbols are looked up by name and cast without a check, so the function types in
    // ModuleInterface.h have to match what the module exports.
    auto attach = reinterpret_cast<module::AttachFn>(lib.Symbol("Attach"));
    ASSERT_TRUE(attach);
    attach(&hostE, &hostF, &hostR, nullptr, &prefs);
    // From here on the host brokers are the global ones, as they would be in the running program.
    SetEntityBroker(&hostE);
    SetFormBroker(&hostF);
    SetReportBroker(&hostR);

    // Its classes in registration order, in the probe brokers as in the host's.
    for (TEntityBroker* b : {&probeE, &hostE}) {
        ASSERT_EQ(b->ClassCount(), 2);
        EXPECT_EQ(b->GetClass(0)->Clase(), "Departamento");
        EXPECT_EQ(b->GetClass(1)->Clase(), "Localidad");
    }
    // The module brings no window or report class of its own; its entities rely on the generic
    // window.
    EXPECT_EQ(probeF.ClassCount(), 0);
    EXPECT_EQ(probeR.GetCCount(), 0);
    // Two classes but one menu entry: a locality requires a parent, so only the departments can be
    // opened from the menu.
    ASSERT_EQ(reinterpret_cast<module::MenuCountFn>(lib.Symbol("MenuCount"))(), 1);
    TActionList list(nullptr, QStringLiteral("Menu"));
    TAction action(nullptr, QStringLiteral("Entrada"), &list);
    // The module fills an action the caller owns: the caption is the class name with its
    // ampersand, and the category is the entity class.
    reinterpret_cast<module::SetMenuActionFn>(lib.Symbol("SetMenuAction"))(0, &action);
    EXPECT_EQ(action.Caption(), "&Departamentos");
    EXPECT_EQ(action.Category, "Departamento");
    QString name;
    reinterpret_cast<module::ModuleNameFn>(lib.Symbol("ModuleName"))(&name);
    EXPECT_EQ(name, "Localización 1.0");

    // The module's entities work through the host's brokers.
    TDataEntity* d = hostE.getEntity(QStringLiteral("Departamento"), TEntityType::etMain);
    ASSERT_TRUE(d);
    d->Open();
    EXPECT_EQ(d->Query->RecordCount(), 18);
    hostE.releaseEntity(d);
    // Instances run code that lives in the library, so they are cleaned out of the broker before
    // Detach and Unload. The local data hides the fixture member of the same name.
    for (int i = 0; i < hostE.ClassCount(); ++i)
        if (TBrokerData* data = hostE.findData(hostE.GetClass(i)->Clase())) data->CleanEntities();

    reinterpret_cast<module::VoidFn>(lib.Symbol("Detach"))();
    // Detach has to withdraw the classes from the host broker, otherwise it would keep pointers
    // into a library about to be unloaded.
    EXPECT_FALSE(hostE.EntityExists(QStringLiteral("Departamento")));
    EXPECT_FALSE(hostE.EntityExists(QStringLiteral("Localidad")));
    SetEntityBroker(previousE);
    SetFormBroker(previousF);
    SetReportBroker(previousR);
    // Unloading comes last, after the last call into the module and after the earlier brokers are
    // back.
    lib.Unload();
}

}  // namespace
