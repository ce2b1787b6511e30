/*
 * Defines the insurer entity over table OSocial, plus helpers that give link entities an insurer's
 * description and notes. The entity selects three columns and writes the same three back through
 * the statements set in Validate. The helpers keep no state of their own: DeclareInsurerLookup
 * adds the Descripcion field that InsurerLookupData later fetches by name, so the declaration must
 * come first. CalcObsGenerales fills ObsGenerales for the dataset's current record.
 */
#include "modules/registry/insurers/UEObraSocial.h"

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadObraSocial)

void TEntidadObraSocial::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    // Each << appends a separate list entry, so one statement spans several entries and ends only
    // at its semicolon. The index must follow the table it refers to.
    Lista << QStringLiteral("CREATE TABLE OSocial (") << QStringLiteral("Codigo INTEGER NOT NULL,")
          << QStringLiteral("Descripcion VARCHAR(120) NOT NULL,") << QStringLiteral("Obs BLOB,")
          << QStringLiteral("PRIMARY KEY(Codigo));")
          << QStringLiteral("CREATE INDEX ixOSocial_Descripcion ON OSocial (Descripcion);");
}

void TEntidadObraSocial::initialize()
{
    TValidatedDataEntity::initialize();
    Query->SQL() = {QStringLiteral("select CODIGO, DESCRIPCION, OBS from OSOCIAL")};
    qx::Query& q = *Query;
    Field& codigo = q.CreateField(QStringLiteral("CODIGO"), FieldType::Integer);
    codigo.SetDisplayLabel(QStringLiteral("Código"));
    codigo.SetDisplayWidth(10);
    codigo.SetRequired(true);
    Field& descripcion = q.CreateField(QStringLiteral("DESCRIPCION"), FieldType::String, 120);
    descripcion.SetDisplayLabel(QStringLiteral("Descripción"));
    descripcion.SetDisplayWidth(60);
    descripcion.SetRequired(true);
    q.CreateField(QStringLiteral("OBS"), FieldType::Blob).SetDisplayLabel(QStringLiteral("Observaciones"));
}

void TEntidadObraSocial::AddSortGroupFields(int Index, QList<Field*>& List)
{
    // Index 0 orders by code, then description; index 1 swaps them, and other values add nothing.
    // A new order also needs SortGroupsCount raised from 2.
    Field* codigo = &Query->FieldByName(QStringLiteral("Codigo"));
    Field* descripcion = &Query->FieldByName(QStringLiteral("Descripcion"));
    if (Index == 0) List << codigo << descripcion;
    else if (Index == 1) List << descripcion << codigo;
}

void TEntidadObraSocial::Validate()
{
    TValidatedDataEntity::Validate();
    // The code itself can be edited, so Old_Codigo finds the row by its previous value. Changing
    // 12 to 15 sets Codigo=15 where Codigo=12.
    ABMObject->ModifySQL() = {QStringLiteral(
        "UPDATE OSocial SET Codigo=:Codigo, Descripcion=:Descripcion, Obs=:Obs WHERE Codigo=:Old_Codigo")};
    ABMObject->InsertSQL() = {
        QStringLiteral("INSERT INTO OSocial (Codigo,Descripcion,Obs) VALUES(:Codigo,:Descripcion,:Obs)")};
    ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM OSocial WHERE Codigo = :Old_Codigo")};
}

namespace qx::insurers {

void CalcObsGenerales(TDataEntity& Link, DataSet& DataSet)
{
    // Leaves ObsGenerales as it was, whereas the later exits for a missing key or entity clear it.
    if (!Link.GetDoCalcLookups()) return;
    TEntityLookup* lookup = nullptr;
    for (int i = 0; i < Link.getLCount() && !lookup; ++i)
        if (TEntityLookup* l = Link.getLData(i); l && l->getClase(TLookupMember::lmChild) == TEntidadObraSocial::Clase())
            lookup = l;
    if (!lookup) return;
    Field& obs = DataSet.FieldByName(QStringLiteral("ObsGenerales"));
    // The link's own field of this dataset (the lookup may have been declared on the query).
    Field* key = DataSet.FindField(lookup->getFieldName(TLookupMember::lmMain, TLookupMember::lmMain));
    // Without an insurer code there is nothing to search for, and clearing keeps notes from
    // another insurer off this record.
    if (!key || key->IsNull()) {
        obs.Clear();
        return;
    }
    TDataEntity* obras = lookup->getEntity(TLookupMember::lmChild);
    if (!obras) {
        obs.Clear();
        return;
    }
    // Opened on first need and not closed here, so later records can search the same open entity.
    if (!obras->Active()) obras->Open();
    // The insurer is found by its own key field (Codigo), which the link's OSocial names.
    TFieldMatchList criteria;
    criteria.Add(lookup->getFieldName(TLookupMember::lmChild, TLookupMember::lmMain), key->Value());
    TFieldMatchList results;
    // The null is a placeholder for the result, read back at position 0 when Lookup succeeds.
    results.Add(QStringLiteral("Obs"), Variant::Null());
    const Variant found = obras->Lookup(criteria, results) ? results.getValue(0) : Variant::Null();
    // A failed search and empty notes both end here as a cleared field. Bytes or arrays are
    // converted to text first; other values are assigned directly.
    if (found.isEmptyOrNull()) obs.Clear();
    else if (found.type() == VarType::Bytes || found.isArray()) obs.SetAsString(RichDataToString(found));
    else obs.SetValue(found);
}

void DeclareInsurerLookup(Query& Query, const QString& KeyField)
{
    Field& f = Query.CreateField(QStringLiteral("Descripcion"), FieldType::String, 60, FieldKind::Lookup);
    f.SetDisplayLabel(QStringLiteral("Obra Social"));
    f.SetDisplayWidth(40);
    f.SetKeyFields(KeyField);
    f.SetLookupKeyFields(QStringLiteral("Codigo"));
    f.SetLookupResultField(QStringLiteral("Descripcion"));
    f.SetLookupCache(true);
}

void InsurerLookupData(Query& Query, const QString& KeyField, Field*& KeyFieldOut, Field*& ShownField,
                       QString& LookupClass, QString& LookupKeyName, QString& LookupShownName)
{
    KeyFieldOut = &Query.FieldByName(KeyField);
    ShownField = &Query.FieldByName(QStringLiteral("Descripcion"));
    LookupClass = TEntidadObraSocial::Clase();
    LookupKeyName = QStringLiteral("Codigo");
    LookupShownName = QStringLiteral("Descripcion");
}

}  // namespace qx::insurers
