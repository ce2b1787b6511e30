/*
 * Maps the table departamento to an editable entity. getCreateSQL writes the table, its sequence
 * and the starting rows, while initialize sets the query and fields that the sort group later
 * finds by name. Seed rows and SequencedData use the same sequence, so added departments number on
 * from the seeded ones.
 */
#include "modules/registry/localizacion/UEDepartamento.h"

#include "modules/registry/localizacion/UGeografia.h"

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadDepartamento)

void TEntidadDepartamento::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    Lista << QStringLiteral("CREATE TABLE departamento (") << QStringLiteral("numero INTEGER NOT NULL,")
          << QStringLiteral("nombre VARCHAR(90) NOT NULL,") << QStringLiteral("notas BLOB,")
          << QStringLiteral("PRIMARY KEY(numero));") << QStringLiteral("CREATE SEQUENCE scDepartamento;") << QString();
    // The order of the list decides the numbers: on a new sequence the first GEN_ID gives 1 to
    // "Capital" and the fifth gives 5 to "Junín". The seeded localities refer to these numbers.
    for (const QString& nombre : localizacion::Departamentos())
        Lista << QStringLiteral("INSERT INTO departamento (numero,nombre,notas) VALUES(GEN_ID(scDepartamento,1),") +
                     localizacion::SqlString(nombre) + QStringLiteral(",'');");
}

void TEntidadDepartamento::initialize()
{
    TDecorableDataEntity::initialize();
    Query->SQL() = {QStringLiteral("SELECT numero,nombre,notas FROM departamento")};
    localizacion::AddNumeroNombre(*Query);
    Query->CreateField(QStringLiteral("notas"), FieldType::Blob).SetDisplayLabel(QStringLiteral("Notas"));
}

void TEntidadDepartamento::AddSortGroupFields(int Index, QList<Field*>& List)
{
    if (Index == 0) List << &Query->FieldByName(QStringLiteral("nombre"));
}

void TEntidadDepartamento::SequencedData(int Index, std::unique_ptr<TSequencedData>& Data)
{
    if (Index == 0) Data.reset(new TSequencedData{QStringLiteral("numero"), QStringLiteral("scDepartamento")});
}

void TEntidadDepartamento::Validate()
{
    TDecorableDataEntity::Validate();
    ABMObject->InsertSQL() = {
        QStringLiteral("INSERT INTO departamento (numero,nombre,notas) VALUES(:numero,:nombre,:notas)")};
    // The key is not among the updated columns; the row is found by the number it had before the
    // edit.
    ABMObject->ModifySQL() = {
        QStringLiteral("UPDATE departamento SET nombre = :nombre, notas = :notas WHERE numero = :Old_numero")};
    ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM departamento WHERE numero = :Old_numero")};
}
