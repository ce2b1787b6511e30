/*
 * Builds a small Firebird database for each test and offers entities over it, so that windows can
 * be tried against real rows. SetUp() creates the tables, registers the three entity classes with
 * the broker and installs the form broker and dialog hook, both of which are global and are taken
 * out again by TearDown(). A locality query is driven by its parent department through :numero,
 * while an address reaches both through lookups, the locality one depending on the department one.
 * Tests obtain entities from get() or departamentos() and read rows with the static helpers, some
 * of which move the cursor.
 */
#pragma once
// Departments with their localities, and addresses that look both up (the locality depending
// on the department), on an embedded database; for the window tests of entityviews and
// entitydecor.
#include "framework/core/UEntityBroker.h"
#include "framework/core/URelatedDataEntity.h"
#include "framework/core/Udialogo.h"
#include "framework/core/tests/MemoryPrefs.h"
#include "framework/core/tests/TestApp.h"
#include "framework/views/UDEFormBroker.h"

#include "platform/db/tests/support/TempDatabase.h"

#include <QMap>
#include <gtest/gtest.h>

namespace geo {

using namespace qx;

// The root of the sample data. Its NUMERO feeds the :numero parameter of its children, so renaming
// that field breaks their queries.
class TEntidadDepartamento : public TRelatedDataEntity {
    QX_ENTITY_CLASS(TEntidadDepartamento, TRelatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("Departamento"); }
    static QString Nombre(bool) { return QStringLiteral("Departamentos"); }
    static bool Abstracta() { return false; }
    int SortGroupsCount() override { return 2; }
    // Group 0 sorts by name and the other group by number. The field must already exist, since it
    // is taken by reference from the query.
    void AddSortGroupFields(int Group, QList<Field*>& List) override
    {
        List << &Query->FieldByName(Group == 0 ? QStringLiteral("NOMBRE") : QStringLiteral("NUMERO"));
    }
    QString getComplexFilterFields() override { return QStringLiteral("nombre;numero"); }

protected:
    void initialize() override
    {
        TRelatedDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT numero,nombre FROM departamento")};
        Query->CreateField(QStringLiteral("NUMERO"), FieldType::Integer).SetRequired(true);
        Query->CreateField(QStringLiteral("NOMBRE"), FieldType::String, 90).SetRequired(true);
        ABMObject->InsertSQL() = {QStringLiteral("INSERT INTO departamento (numero,nombre) VALUES(:numero,:nombre)")};
        // The Old_ prefix refers to the value the row had before the edit, so the row is found by
        // its stored key. Only the name is written back.
        ABMObject->ModifySQL() = {QStringLiteral("UPDATE departamento SET nombre = :nombre WHERE numero = :Old_numero")};
        ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM departamento WHERE numero = :Old_numero")};
    }
};
// The definition stands in a header, so it is inline to let several source files of one program
// include it.
inline QX_DEFINE_ENTITY_CLASS(TEntidadDepartamento)

class TEntidadLocalidad : public TRelatedDataEntity {
    QX_ENTITY_CLASS(TEntidadLocalidad, TRelatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("Localidad"); }
    static QString Nombre(bool) { return QStringLiteral("Localidades"); }
    static bool Abstracta() { return false; }
    int SortGroupsCount() override { return 2; }
    void AddSortGroupFields(int Group, QList<Field*>& List) override
    {
        List << &Query->FieldByName(Group == 0 ? QStringLiteral("NOMBRE") : QStringLiteral("NUMERO"));
    }
    // Only a department can supply :numero; a null class gives false without being dereferenced.
    bool ValidFilterParent(const EntityClass* c) override { return c && c->Clase() == QLatin1String("Departamento"); }

protected:
    void initialize() override
    {
        TRelatedDataEntity::initialize();
        // The parameter bears the name of the parent's field, not of this table's column. With
        // department 2 current, the rows are those whose departamento is 2.
        Query->SQL() = {QStringLiteral("SELECT numero,nombre,departamento FROM localidad WHERE departamento=:numero")};
        Query->CreateField(QStringLiteral("NUMERO"), FieldType::Integer).SetRequired(true);
        Query->CreateField(QStringLiteral("NOMBRE"), FieldType::String, 90).SetRequired(true);
        Query->CreateField(QStringLiteral("DEPARTAMENTO"), FieldType::Integer).SetRequired(true);
        ABMObject->InsertSQL() = {
            QStringLiteral("INSERT INTO localidad (numero,nombre,departamento) VALUES(:numero,:nombre,:departamento)")};
        // The department is not part of the update, so an edit can rename a locality but not store
        // a move to another department.
        ABMObject->ModifySQL() = {QStringLiteral("UPDATE localidad SET nombre = :nombre WHERE numero = :Old_numero")};
        ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM localidad WHERE numero = :Old_numero")};
    }
};
inline QX_DEFINE_ENTITY_CLASS(TEntidadLocalidad)

// An address: a department and a locality of it, both shown by name.
class TEntidadDomicilio : public TRelatedDataEntity {
    QX_ENTITY_CLASS(TEntidadDomicilio, TRelatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("Domicilio"); }
    static QString Nombre(bool) { return QStringLiteral("Domicilios"); }
    static bool Abstracta() { return false; }
    // Must agree with LookupData(), which describes the indexes 0 and 1.
    static int LookupCount() { return 2; }
    using TRelatedDataEntity::LookupData;
    // The names of the key and shown fields in the looked-up class are the same for both lookups,
    // so they are set once; only the local fields and the class differ.
    void LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass, QString& KeyName,
                    QString& ShownName, int& DependsOn) override
    {
        KeyName = QStringLiteral("NUMERO");
        ShownName = QStringLiteral("NOMBRE");
        DependsOn = -1;
        if (Index == 0) {
            KeyField = &Query->FieldByName(QStringLiteral("DEPARTAMENTO"));
            ShownField = &Query->FieldByName(QStringLiteral("NOMBREDEPARTAMENTO"));
            LookupClass = QStringLiteral("Departamento");
        } else {
            KeyField = &Query->FieldByName(QStringLiteral("LOCALIDAD"));
            ShownField = &Query->FieldByName(QStringLiteral("NOMBRELOCALIDAD"));
            LookupClass = QStringLiteral("Localidad");
            // The index of the lookup that has to be answered first. With no department chosen,
            // the localities could not be narrowed down.
            DependsOn = 0;
        }
    }

protected:
    void initialize() override
    {
        TRelatedDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT codigo,calle,departamento,localidad FROM domicilio")};
        Query->CreateField(QStringLiteral("CODIGO"), FieldType::Integer).SetRequired(true);
        Query->CreateField(QStringLiteral("CALLE"), FieldType::String, 40);
        Query->CreateField(QStringLiteral("DEPARTAMENTO"), FieldType::Integer);
        Query->CreateField(QStringLiteral("LOCALIDAD"), FieldType::Integer);
        // The two names are absent from the SELECT: they are calculated from the keys through the
        // lookups.
        Query->CreateField(QStringLiteral("NOMBREDEPARTAMENTO"), FieldType::String, 90, FieldKind::Calculated);
        Query->CreateField(QStringLiteral("NOMBRELOCALIDAD"), FieldType::String, 90, FieldKind::Calculated);
        ABMObject->InsertSQL() = {QStringLiteral(
            "INSERT INTO domicilio (codigo,calle,departamento,localidad) VALUES(:codigo,:calle,:departamento,:localidad)")};
        ABMObject->ModifySQL() = {QStringLiteral(
            "UPDATE domicilio SET calle = :calle, departamento = :departamento, localidad = :localidad WHERE codigo = :Old_codigo")};
        ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM domicilio WHERE codigo = :Old_codigo")};
    }
};
inline QX_DEFINE_ENTITY_CLASS(TEntidadDomicilio)

using MemoryPrefs = test::MemoryPrefs;

class GeoFixture : public ::testing::Test {
protected:
    MemoryPrefs prefs;  // outlives the entities and windows that keep it
    // Members are destroyed in reverse order: first the windows' broker, then the entities'
    // broker, then the database. Keep this order, so that nothing outlives what it works on.
    test::TempDatabase tmp{QStringLiteral("geo")};
    TEntityBroker broker;
    TDEFormBroker forms;
    QStringList asked;
    // The reply the hook gives to the next question; a test changes it before the action that
    // asks.
    int answer = mrYes;

    void SetUp() override
    {
        test::app();
        // The hook replaces the real dialogs, which would block a test run. It captures this
        // fixture, so TearDown() has to remove it.
        SetDialogHook([this](const QString& msg, TMsgDlgType, TMsgDlgButtons) {
            asked << msg;
            return answer;
        });
        broker.SetDataBase(&tmp.db());
        for (const EntityClass* c :
             {TEntidadDepartamento::StaticClass(), TEntidadLocalidad::StaticClass(), TEntidadDomicilio::StaticClass()})
            broker.addClass(c);
        SetFormBroker(&forms);
        tmp.exec("CREATE TABLE departamento (numero INTEGER NOT NULL, nombre VARCHAR(90) NOT NULL, PRIMARY KEY(numero))");
        tmp.exec("CREATE TABLE localidad (numero INTEGER NOT NULL, nombre VARCHAR(90) NOT NULL, "
                 "departamento INTEGER NOT NULL, PRIMARY KEY(numero))");
        tmp.exec("CREATE TABLE domicilio (codigo INTEGER NOT NULL PRIMARY KEY, calle VARCHAR(40), departamento INTEGER, "
                 "localidad INTEGER)");
        // Numbers follow the order of the list: Capital is 1, Godoy Cruz 2, Maipu 3 and Lavalle 4.
        // Tests rely on these numbers, so add new names at the end.
        int n = 0;
        for (const char* name : {"Capital", "Godoy Cruz", "Maipu", "Lavalle"})
            tmp.exec(QStringLiteral("INSERT INTO departamento VALUES (%1, '%2')").arg(++n).arg(name));
        // The second value is the department. Localities are numbered 1 to 5 in this order, so Las
        // Tortugas is 4, and department 4 has none.
        const std::pair<const char*, int> localidades[] = {
            {"Centro", 1}, {"Cuarta Seccion", 1}, {"Villa Hipodromo", 2}, {"Las Tortugas", 2}, {"Coquimbito", 3}};
        n = 0;
        for (const auto& [name, dep] : localidades)
            tmp.exec(QStringLiteral("INSERT INTO localidad VALUES (%1, '%2', %3)").arg(++n).arg(name).arg(dep));
        // Both keys start out null, so a lookup test begins with nothing chosen.
        tmp.exec("INSERT INTO domicilio VALUES (1, 'San Martin 100', NULL, NULL)");
    }
    void TearDown() override
    {
        // Both registrations are global and point into this fixture; left in place, they would
        // dangle in the next test.
        SetFormBroker(nullptr);
        SetDialogHook(nullptr);
    }

    // Gives null when the entity is not of the requested type, so a wrong T shows up as a null
    // pointer. The broker, not the caller, keeps the instance.
    template <class T = TRelatedDataEntity>
    T* get(const char* clase, TEntityType use = TEntityType::etMain)
    {
        return dynamic_cast<T*>(broker.getEntity(QString::fromLatin1(clase), use));
    }
    // A department instance for a main window, with its locality child the way a module's
    // entity prepares it.
    TRelatedDataEntity* departamentos()
    {
        auto* d = get("Departamento");
        auto* l = dynamic_cast<TRelatedDataEntity*>(
            broker.getEntity(QStringLiteral("Localidad"), TEntityType::etChild, d, nullptr));
        // Tied to its department after creation, so that the child is kept up to date with the
        // parent's row.
        l->AddUpdateParent(d);
        return d;
    }
    static Field& F(TDataEntity* e, const char* name) { return e->Query->FieldByName(QString::fromLatin1(name)); }
    // Walks the whole set and leaves the cursor at the end, so a test that needs a current row has
    // to locate it again.
    static QStringList names(TDataEntity* e)
    {
        QStringList out;
        for (e->Query->First(); !e->Query->Eof(); e->Query->Next()) out << F(e, "NOMBRE").AsString();
        return out;
    }
    static bool locate(TDataEntity* e, const char* field, const Variant& v)
    {
        return e->Query->Locate(QString::fromLatin1(field), v);
    }
};

}  // namespace geo
