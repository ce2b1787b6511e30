/*
 * Maps the table localidad to an entity that works under a department. initialize filters the rows
 * by the department's number and adds a lookup field for its name, which LookupData describes to
 * callers. Deletion of a department takes two cooperating parts: Validate registers the statement
 * that removes its localities, and BeforeParentUpdateRecord lets the parent's delete through.
 */
#include "modules/registry/localizacion/UELocalidad.h"

#include "modules/registry/localizacion/UGeografia.h"

#include <QStringBuilder>

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadLocalidad)

void TEntidadLocalidad::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    Lista << QStringLiteral("CREATE TABLE localidad (") << QStringLiteral("numero INTEGER NOT NULL,")
          << QStringLiteral("nombre VARCHAR(90) NOT NULL,") << QStringLiteral("departamento INTEGER NOT NULL,")
          << QStringLiteral("notas BLOB,") << QStringLiteral("PRIMARY KEY(numero));")
          << QStringLiteral("CREATE SEQUENCE scLocalidad;") << QString();
    const QString head = QStringLiteral("INSERT INTO localidad (numero,nombre,departamento,notas) VALUES(GEN_ID(scLocalidad,1),");
    const QString tail = QStringLiteral(",'');");
    // The department numbers are literals that must match those the departamento rows drew from
    // their own sequence. The table declares no foreign key, so a mismatch would load without an
    // error and put localities under the wrong department.
    for (const auto& [departamento, nombres] : localizacion::Localidades()) {
        const QString numero = QString::number(departamento);
        // Some three hundred rows: each line is built in one step.
        for (const QString& nombre : nombres) Lista << head % localizacion::SqlString(nombre) % u',' % numero % tail;
    }
}

void TEntidadLocalidad::initialize()
{
    TDecorableDataEntity::initialize();
    // The parameter carries the name of the department's key field, the only parent class
    // ValidFilterParent accepts.
    Query->SQL() = {QStringLiteral("SELECT numero,nombre,departamento,notas FROM localidad WHERE departamento=:numero")};
    localizacion::AddNumeroNombre(*Query);
    Field& departamento = Query->CreateField(QStringLiteral("departamento"), FieldType::Integer);
    departamento.SetRequired(true);
    departamento.SetDisplayLabel(QStringLiteral("Departamento"));
    Query->CreateField(QStringLiteral("notas"), FieldType::Blob).SetDisplayLabel(QStringLiteral("Notas"));
    // Not a column of the SELECT: its text is found by matching departamento with the department's
    // numero and taking nombre, so 5 shows as "Junín" in a freshly seeded database.
    Field& nombreDep = Query->CreateField(QStringLiteral("NombreDepartamento"), FieldType::String, 80, FieldKind::Lookup);
    nombreDep.SetDisplayLabel(QStringLiteral("Departamento"));
    nombreDep.SetKeyFields(QStringLiteral("departamento"));
    nombreDep.SetLookupKeyFields(QStringLiteral("numero"));
    nombreDep.SetLookupResultField(QStringLiteral("nombre"));
}

bool TEntidadLocalidad::ValidFilterParent(const EntityClass* Clazz)
{
    // A null class is refused before its name is read.
    return Clazz && Clazz->Clase() == QLatin1String("Departamento");
}

void TEntidadLocalidad::AddSortGroupFields(int Index, QList<Field*>& List)
{
    if (Index == 0) List << &Query->FieldByName(QStringLiteral("nombre"));
}

void TEntidadLocalidad::LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass,
                                   QString& LookupKeyName, QString& LookupShownName)
{
    TDecorableDataEntity::LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName);
    // For any other index the results stay as the inherited call left them.
    if (Index != 0) return;
    KeyField = &Query->FieldByName(QStringLiteral("departamento"));
    ShownField = &Query->FieldByName(QStringLiteral("NombreDepartamento"));
    LookupClass = QStringLiteral("Departamento");
    LookupKeyName = QStringLiteral("numero");
    LookupShownName = QStringLiteral("nombre");
}

void TEntidadLocalidad::SequencedData(int Index, std::unique_ptr<TSequencedData>& Data)
{
    if (Index == 0) Data.reset(new TSequencedData{QStringLiteral("numero"), QStringLiteral("scLocalidad")});
}

void TEntidadLocalidad::Validate()
{
    TDecorableDataEntity::Validate();
    ABMObject->InsertSQL() = {QStringLiteral(
        "INSERT INTO localidad (numero,nombre,departamento,notas) VALUES(:numero,:nombre,:departamento,:notas)")};
    // A locality never moves to another department.
    ABMObject->ModifySQL() = {
        QStringLiteral("UPDATE localidad SET nombre = :nombre, notas = :notas WHERE numero = :Old_numero")};
    // This removes one locality by its own number. In the cascade registered next, :Old_numero is
    // the number of the department being deleted, compared with the departamento column.
    ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM localidad WHERE numero = :Old_numero")};
    // Deleting a department takes its localities first.
    AddPrePosABM(QStringLiteral("Departamento"),
                 QStringList{QStringLiteral("DELETE FROM localidad WHERE departamento = :Old_numero")},
                 UpdateKind::Delete, true);
}

void TEntidadLocalidad::BeforeParentUpdateRecord(DataSet& DataSet, UpdateKind UpdateKind, UpdateAction& UpdateAction)
{
    // The related layer refuses to delete a parent that still has rows here; the delete
    // cascade registered in Validate removes them in the same update, before the department.
    if (UpdateKind == UpdateKind::Delete) return;
    // Inserts and updates of the parent still get the inherited checks; only deletes skip them.
    TDecorableDataEntity::BeforeParentUpdateRecord(DataSet, UpdateKind, UpdateAction);
}
