/*
 * Creates, loads and stores the rows of PrestacionO, one per service keyed by Codigo. getCreateSQL
 * builds the table, initialize declares the fields the select fills, and Validate supplies the
 * statements that write them back, so a new column has to be added to all three. Before a post,
 * QueryBeforePost stops a row whose drawing exceeds its column.
 */
#include "dental/prestaciones/UEPrestacionesO.h"

#include "framework/core/Udialogo.h"

#include "platform/core/Exceptions.h"

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadPrestacionOdontologica)

void TEntidadPrestacionOdontologica::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    // The 120 of Representacion must equal kMaxRepresentacion, which sizes the field and the check
    // before posting; this literal does not follow the constant.
    Lista << QStringLiteral("CREATE TABLE PrestacionO (") << QStringLiteral("Codigo INTEGER NOT NULL,")
          << QStringLiteral("Descripcion VARCHAR(80),") << QStringLiteral("TipoOperacion INTEGER,")
          << QStringLiteral("Representacion VARCHAR(120),") << QStringLiteral("Obs BLOB,")
          << QStringLiteral("PRIMARY KEY(Codigo));");
}

void TEntidadPrestacionOdontologica::initialize()
{
    TValidatedDataEntity::initialize();
    SetForceInSort(false);
    Query->SQL() = {QStringLiteral("SELECT CODIGO, DESCRIPCION, TIPOOPERACION, REPRESENTACION, OBS FROM PrestacionO")};
    qx::Query& q = *Query;
    Field& codigo = q.CreateField(QStringLiteral("CODIGO"), FieldType::Integer);
    codigo.SetRequired(true);
    codigo.SetDisplayLabel(QStringLiteral("Código"));
    codigo.SetDisplayWidth(4);
    Field& descripcion = q.CreateField(QStringLiteral("DESCRIPCION"), FieldType::String, 80);
    descripcion.SetRequired(true);
    descripcion.SetDisplayLabel(QStringLiteral("Descripción"));
    descripcion.SetDisplayWidth(30);
    q.CreateField(QStringLiteral("REPRESENTACION"), FieldType::String, kMaxRepresentacion).SetVisible(false);
    q.CreateField(QStringLiteral("OBS"), FieldType::Blob).SetDisplayLabel(QStringLiteral("Observaciones"));
    q.CreateField(QStringLiteral("TIPOOPERACION"), FieldType::Integer).SetVisible(false);
}

void TEntidadPrestacionOdontologica::AddSortGroupFields(int Index, QList<Field*>& List)
{
    // The two cases match SortGroupsCount(); another Index adds no field.
    if (Index == 0) List << &Query->FieldByName(QStringLiteral("Codigo"));
    else if (Index == 1) List << &Query->FieldByName(QStringLiteral("Descripcion"));
}

void TEntidadPrestacionOdontologica::Validate()
{
    TValidatedDataEntity::Validate();
    // Codigo can be edited, so the update finds the row by its former value: changing 12 to 15
    // runs with Codigo 15 and Old_Codigo 12.
    ABMObject->ModifySQL() = {QStringLiteral(
        "UPDATE PrestacionO SET Descripcion=:Descripcion, Codigo=:Codigo, Obs=:Obs, Representacion=:Representacion, "
        "TipoOperacion=:TipoOperacion WHERE Codigo=:Old_Codigo")};
    ABMObject->InsertSQL() = {QStringLiteral(
        "INSERT INTO PrestacionO (Codigo,Descripcion,TipoOperacion,Representacion,Obs) "
        "VALUES(:Codigo,:Descripcion,:TipoOperacion,:Representacion,:Obs)")};
    ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM PrestacionO WHERE Codigo = :Old_Codigo")};
}

void TEntidadPrestacionOdontologica::QueryBeforePost(DataSet& DataSet)
{
    // The service rows copy this text into a column of the same size: cutting it would store
    // a drawing nobody can read back.
    if (DataSet.FieldByName(QStringLiteral("REPRESENTACION")).AsString().size() > kMaxRepresentacion) {
        // Exactly 120 characters pass and 121 are refused; the throw leaves before the inherited
        // handler runs.
        ShowMessage(QStringLiteral("La representación es demasiado larga (máximo 120 caracteres)"));
        throw Abort();
    }
    TValidatedDataEntity::QueryBeforePost(DataSet);
}
