/*
 * Defines the payment-method table, the dataset fields laid over it and the statements that save
 * it. initialize builds the query, Validate supplies the insert, update and delete statements, and
 * QueryAfterInsert fills in a new row. The receipts look up Codigo, Valida, DctoRcgo and
 * Porcentaje here to accept a method and work out a total, so a change to those columns or their
 * codes has to be made on both sides.
 */
#include "billing/recibos/UEFormaDePago.h"

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadFormaDePago)

void TEntidadFormaDePago::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    Lista << QStringLiteral("CREATE TABLE FPago (") << QStringLiteral("Codigo INTEGER NOT NULL,")
          << QStringLiteral("Descripcion VARCHAR(120) NOT NULL,") << QStringLiteral("Valida CHAR(1) NOT NULL,")
          << QStringLiteral("DctoRcgo INTEGER,") << QStringLiteral("Porcentaje FLOAT,") << QStringLiteral("Obs BLOB,")
          << QStringLiteral("PRIMARY KEY(Codigo));") << QStringLiteral("CREATE INDEX ixFPago_Valida ON FPago(Valida);");
}

void TEntidadFormaDePago::initialize()
{
    TValidatedDataEntity::initialize();
    Query->SQL() = {QStringLiteral("select CODIGO, DESCRIPCION, VALIDA, DCTORCGO, PORCENTAJE, OBS from FPAGO")};
    qx::Query& q = *Query;
    Field& codigo = q.CreateField(QStringLiteral("CODIGO"), FieldType::Integer);
    codigo.SetDisplayLabel(QString::fromUtf8("Código"));
    codigo.SetRequired(true);
    Field& descripcion = q.CreateField(QStringLiteral("DESCRIPCION"), FieldType::String, 120);
    descripcion.SetDisplayLabel(QString::fromUtf8("Descripción"));
    descripcion.SetRequired(true);
    // The stored number is used as a sign: a receipt multiplies it by Porcentaje / 100, so 1 with
    // 15 adds 0.15 of the amount.
    Field& dr = q.CreateField(QStringLiteral("DctoRcgo"), FieldType::Integer);
    dr.SetDisplayLabel(QStringLiteral("Descuento / Recargo"));
    dr.SetVisible(false);
    Field& porcentaje = q.CreateField(QStringLiteral("PORCENTAJE"), FieldType::Float);
    porcentaje.SetDisplayLabel(QStringLiteral("Porcentaje"));
    porcentaje.SetDisplayFormat(QStringLiteral("##0.##"));
    porcentaje.SetEditFormat(QStringLiteral("##0.##"));
    Field& valida = q.CreateField(QStringLiteral("VALIDA"), FieldType::String, 1);
    valida.SetDisplayLabel(QString::fromUtf8("Válida"));
    valida.SetRequired(true);
    q.CreateField(QStringLiteral("OBS"), FieldType::Blob).SetDisplayLabel(QStringLiteral("Observaciones"));
}

void TEntidadFormaDePago::AddSortGroupFields(int Index, QList<Field*>& List)
{
    // These two branches match the count in SortGroupsCount; another index adds no field.
    if (Index == 0)
        List << &Query->FieldByName(QStringLiteral("Codigo"));
    else if (Index == 1)
        List << &Query->FieldByName(QStringLiteral("Descripcion"));
}

void TEntidadFormaDePago::Validate()
{
    // Once validated, the statements already assigned are left as they are.
    if (Validated()) return;
    TValidatedDataEntity::Validate();
    ABMObject->ModifySQL() = {QStringLiteral("UPDATE FPago SET Descripcion=:Descripcion, Valida=:Valida, "
                                             "DctoRcgo=:DctoRcgo,Porcentaje=:Porcentaje,Obs=:Obs WHERE Codigo=:Old_Codigo")};
    ABMObject->InsertSQL() = {QStringLiteral("INSERT INTO FPago (Codigo,Descripcion,Valida,DctoRcgo,Porcentaje,Obs) "
                                             "VALUES(:Codigo,:Descripcion,:Valida,:DctoRcgo,:Porcentaje,:Obs)")};
    ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM FPago WHERE Codigo = :Old_Codigo")};
}

void TEntidadFormaDePago::QueryAfterInsert(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterInsert(DataSet);
    // VALIDA is required and the table gives it no default, so a new row starts with a value.
    // Porcentaje stays Null, which a receipt reads as no discount.
    DataSet.FieldByName(QStringLiteral("VALIDA")).SetAsString(QStringLiteral("S"));
    DataSet.FieldByName(QStringLiteral("DctoRcgo")).SetAsInteger(-1);
}
