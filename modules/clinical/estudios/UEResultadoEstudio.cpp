/*
 * Holds one result row for each element of a requested study, keyed by the request's five columns
 * plus Hijo. Setup runs in stages: initialize builds the select, the fields and the clearing
 * statement, Validate attaches the row's own write SQL and the statements that follow changes in
 * parent entities, and SetLookupData connects the looked-up name and kind to a catalogue instance.
 * Rows arrive in bulk from the insert tied to the request, while QueryAfterInsert prepares a row
 * added by hand. Limpiar works on the table directly, outside the dataset's own update path.
 */
#include "modules/clinical/estudios/UEResultadoEstudio.h"

#include "modules/clinical/estudios/UEEstudio.h"
#include "modules/clinical/estudios/UEEstudioHC.h"

#include "framework/core/UEntityBroker.h"

#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadResultadoEstudio)

namespace {

// Returns the created field so the caller can go on to set its lookup properties. Size matters for
// strings only here; the other types pass 0.
Field& addField(Query& q, const char* name, FieldType type, int size, bool required = false, bool visible = true,
                FieldKind kind = FieldKind::Data)
{
    Field& f = q.CreateField(QString::fromLatin1(name), type, size, kind);
    f.SetRequired(required);
    f.SetVisible(visible);
    return f;
}

// The key columns a result shares with its request. Hijo is left out because it is what tells the
// rows of one request apart; QueryAfterInsert copies these columns and Limpiar binds them as
// parameters.
const char* const kClaves[] = {"Paciente", "Fecha", "Medico", "Tipo", "Estudio"};

}  // namespace

// Writes Resultado only and finds the row by its old key, so a key column changed in the dataset
// is not stored by this statement. Keys move through the HistoriaClinica modify statement added in
// Validate.
const char* const TEntidadResultadoEstudio::kModifySQL =
    "UPDATE ResultadoEstudioHC SET Resultado=:Resultado WHERE Paciente=:Old_Paciente AND Estudio=:Old_Estudio AND "
    "Fecha = :Old_Fecha AND Tipo = :Old_Tipo AND Medico = :Old_Medico AND Hijo = :Old_Hijo";
const char* const TEntidadResultadoEstudio::kInsertSQL =
    "INSERT INTO ResultadoEstudioHC (Estudio,Hijo,Paciente,Fecha,Tipo,Medico,Resultado) "
    "VALUES(:Estudio,:Hijo,:Paciente,:Fecha,:Tipo,:Medico,:Resultado)";
// All six key columns are compared, so one deletion removes at most one row.
const char* const TEntidadResultadoEstudio::kDeleteSQL =
    "DELETE FROM ResultadoEstudioHC WHERE Estudio = :Old_Estudio AND Paciente = :Old_Paciente AND Tipo = :Old_Tipo "
    "AND Fecha = :Old_Fecha AND Medico = :Old_Medico AND Hijo = :Old_Hijo";

// Indexes 0 to 6 give a class name and any other index an empty string. The array, the bound 7 and
// ValidParentCount in the class must change together.
QString TEntidadResultadoEstudio::ValidParent(int i)
{
    static const char* const padres[] = {"EstudioHistoriaClinica", "HistoriaClinica", "Paciente",
                                         "HijoEstudio",            "Estudio",         "EstudioPendienteHistoriaClinica",
                                         "NietoEstudio"};
    return i >= 0 && i < 7 ? QString::fromLatin1(padres[i]) : QString();
}

// The inherited statements go first. The primary key lets an element appear once per study and
// entry, so the database refuses a second row with the same Hijo for the same request.
void TEntidadResultadoEstudio::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    Lista << QStringLiteral("CREATE TABLE ResultadoEstudioHC (") << QStringLiteral("Paciente INTEGER NOT NULL,")
          << QStringLiteral("Fecha TIMESTAMP NOT NULL,") << QStringLiteral("Medico INTEGER NOT NULL,")
          << QStringLiteral("Tipo INTEGER NOT NULL,") << QStringLiteral("Estudio INTEGER NOT NULL,")
          << QStringLiteral("Hijo INTEGER NOT NULL,") << QStringLiteral("Resultado VARCHAR(80),")
          << QStringLiteral("PRIMARY KEY(Paciente,Fecha,Medico,Tipo,Estudio,Hijo));");
}

void TEntidadResultadoEstudio::initialize()
{
    TValidatedDataEntity::initialize();
    // The five parameters bear the names of the request's key columns and narrow the rows to one
    // study of one entry. Hijo is not restricted, so every element of that study is returned.
    Query->SQL() = {QStringLiteral("SELECT Paciente,Fecha,Medico,Tipo, Estudio, Hijo, Resultado  FROM ResultadoEstudioHC "
                                   "WHERE Paciente = :Paciente"),
                    QStringLiteral("AND Fecha = :Fecha AND Tipo =:Tipo AND Medico = :Medico"),
                    QStringLiteral("AND Estudio = :Estudio")};
    qx::Query& q = *Query;
    addField(q, "Paciente", FieldType::Integer, 0, true, false);
    addField(q, "Fecha", FieldType::DateTime, 0, true, false);
    addField(q, "Medico", FieldType::Integer, 0, true, false);
    addField(q, "Tipo", FieldType::Integer, 0, true, false);
    addField(q, "Estudio", FieldType::Integer, 0, true, false);
    addField(q, "Hijo", FieldType::Integer, 0, true);
    addField(q, "Resultado", FieldType::String, 80);
    // A lookup field stores nothing in the table: Hijo is matched against numero and the nombre of
    // that row is shown, so Hijo 12 shows the name of catalogue row 12. The dataset searched is
    // assigned in SetLookupData.
    Field& nombre = addField(q, "Nombre", FieldType::String, 80, false, true, FieldKind::Lookup);
    nombre.SetKeyFields(QStringLiteral("Hijo"));
    nombre.SetLookupKeyFields(QStringLiteral("numero"));
    nombre.SetLookupResultField(QStringLiteral("nombre"));
    // The element's kind, looked up in the catalogue as its name is.
    Field& tipo = addField(q, "TipoEstudio", FieldType::Integer, 0, false, true, FieldKind::Lookup);
    tipo.SetKeyFields(QStringLiteral("Hijo"));
    tipo.SetLookupKeyFields(QStringLiteral("numero"));
    tipo.SetLookupResultField(QStringLiteral("tipo"));
    // Only the text is set here; Limpiar supplies the connection, the transaction and the values.
    // There is no condition on Hijo, so one execution empties all elements of the study, leaving
    // an empty string rather than NULL.
    IBLimpiar = std::make_unique<SqlStatement>();
    IBLimpiar->SetSQL({QStringLiteral("UPDATE ResultadoEstudioHC SET resultado = '' WHERE Tipo = :Tipo"),
                       QStringLiteral("AND Medico = :Medico AND Fecha = :Fecha AND Paciente = :Paciente"),
                       QStringLiteral("AND Estudio = :Estudio")});
}

void TEntidadResultadoEstudio::DataModuleCreate()
{
    TValidatedDataEntity::DataModuleCreate();
    // Set after the inherited call so that this value is the one that stays.
    FForceInSort = false;
}

void TEntidadResultadoEstudio::AddSortGroupFields(int Index, QList<Field*>& List)
{
    TValidatedDataEntity::AddSortGroupFields(Index, List);
    List << &Query->FieldByName(QStringLiteral("Hijo"));
}

// Index 0 describes the element's name and index 1 its kind, both reached through Hijo; for other
// indexes the inherited answer stands. SetLookupData relies on the same numbering, and LookupCount
// must cover both.
void TEntidadResultadoEstudio::LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass,
                                          QString& LookupKeyName, QString& LookupShownName)
{
    TValidatedDataEntity::LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName);
    if (Index != 0 && Index != 1) return;
    KeyField = &Query->FieldByName(QStringLiteral("Hijo"));
    ShownField = &Query->FieldByName(Index == 0 ? QStringLiteral("Nombre") : QStringLiteral("TipoEstudio"));
    LookupClass = QStringLiteral("Estudio");
    LookupKeyName = QStringLiteral("numero");
    LookupShownName = Index == 0 ? QStringLiteral("nombre") : QStringLiteral("tipo");
}

// Narrower than ValidParent: only the two request classes can filter the rows, and a null class is
// refused.
bool TEntidadResultadoEstudio::ValidFilterParent(const EntityClass* Clazz)
{
    return Clazz && (Clazz->Clase() == QLatin1String("EstudioHistoriaClinica") ||
                     Clazz->Clase() == QLatin1String("EstudioPendienteHistoriaClinica"));
}

// Parameters in the added statements carry the names of the parent's fields, which is why the
// patient's key is Old_DNI and the catalogue's is Old_Numero. As an example of the final insert,
// take study 5 with children 10 and 11, where 11 has tipo 2 and children 12 and 13: requesting 5
// creates empty results for 10, 11, 12 and 13. Children of 10 would be left out unless its tipo
// were also 2.
void TEntidadResultadoEstudio::Validate()
{
    TValidatedDataEntity::Validate();
    ABMObject->ModifySQL() = {QString::fromLatin1(kModifySQL)};
    ABMObject->InsertSQL() = {QString::fromLatin1(kInsertSQL)};
    ABMObject->DeleteSQL() = {QString::fromLatin1(kDeleteSQL)};
    const QString borrar = QStringLiteral("DELETE FROM ResultadoEstudioHC WHERE");
    // Shared by two deletions: alone it covers all studies of an entry, and with the Estudio
    // condition added it covers a single request.
    const QString entrada =
        QStringLiteral(" Paciente = :Old_Paciente AND Tipo = :Old_Tipo AND Medico = :Old_Medico AND Fecha = :Old_Fecha");
    AddPrePosABM(QStringLiteral("HistoriaClinica"), QStringList{borrar, entrada}, UpdateKind::Delete, true);
    AddPrePosABM(QStringLiteral("EstudioHistoriaClinica"),
                 QStringList{borrar, entrada + QStringLiteral(" AND Estudio = :Old_Estudio")}, UpdateKind::Delete, true);
    AddPrePosABM(QStringLiteral("Paciente"), QStringList{borrar, QStringLiteral(" Paciente = :Old_DNI")},
                 UpdateKind::Delete, true);
    AddPrePosABM(QStringLiteral("Estudio"), QStringList{borrar, QStringLiteral(" Estudio = :Old_Numero")},
                 UpdateKind::Delete, true);
    // Takes the element's own results and those of the rows directly below it. Deleting 11, the
    // parent of 12 and 13, covers Hijo 11, 12 and 13.
    AddPrePosABM(QStringLiteral("HijoEstudio"),
                 QStringList{borrar, QStringLiteral(" Hijo = :Old_Numero OR EXISTS(SELECT * FROM Estudio NE WHERE "
                                                    "NE.padre = :Old_Numero AND Hijo = NE.numero)")},
                 UpdateKind::Delete, true);
    // When an entry's key changes, its results must move with it; otherwise they would keep the
    // old key and the select for the new one would not find them.
    AddPrePosABM(QStringLiteral("HistoriaClinica"),
                 QStringList{QStringLiteral("UPDATE ResultadoEstudioHC SET "),
                             QStringLiteral("Paciente = :Paciente, Tipo = :Tipo, Medico =:Medico, Fecha=:Fecha"),
                             QStringLiteral(" WHERE Paciente=:Old_Paciente AND Medico=:Old_Medico AND Tipo=:Old_Tipo AND "
                                            "Fecha=:Old_Fecha")},
                 UpdateKind::Modify, false);
    // Every element of the study, and every element of its grouping elements, gets its empty
    // result as soon as the study is requested.
    AddPrePosABM(QStringLiteral("EstudioHistoriaClinica"),
                 QStringList{QStringLiteral("INSERT INTO ResultadoEstudioHC (Estudio,Hijo,Paciente,Fecha,Tipo,Medico,Resultado)"),
                             QStringLiteral("SELECT :Estudio,numero,:Paciente,:Fecha,:Tipo,:Medico,'' FROM Estudio E "),
                             QStringLiteral(" WHERE (padre = :Estudio) OR EXISTS(SELECT * FROM Estudio EE WHERE EE.tipo = 2 "
                                            "AND EE.padre = :Estudio AND E.padre = EE.numero)")},
                 UpdateKind::Insert, false);
}

// The three catalogue levels share the handler in TEntidadEstudioHC, which receives UpdateAction
// by reference. With no parent the name is empty and nothing is done.
void TEntidadResultadoEstudio::BeforeParentUpdateRecord(DataSet& DataSet, UpdateKind UpdateKind, UpdateAction& UpdateAction)
{
    const QString padre = ParentEntity() ? ParentEntity()->ClaseEntidad() : QString();
    if (padre == QLatin1String("Estudio") || padre == QLatin1String("HijoEstudio") || padre == QLatin1String("NietoEstudio"))
        TEntidadEstudioHC::RehusarBorradoCatalogo(this, DataSet, UpdateKind, UpdateAction);
    // A request takes its results along; the entry's and the patient's refusals stand elsewhere.
}

void TEntidadResultadoEstudio::SetLookupData()
{
    TValidatedDataEntity::SetLookupData();
    // The catalogue's own lookup instance lists top-level studies only; elements are rows of
    // the lower levels.
    TEntityBroker* broker = MyEntityBroker();
    // Fetched once and then reused; the QPointer turns null if the instance is destroyed, and the
    // next call asks for it again.
    if (!FCatalogo && broker && broker->EntityExists(QStringLiteral("Estudio"))) {
        FCatalogo = broker->getEntity(QStringLiteral("Estudio"), TEntityType::etOther);
        if (auto* estudio = dynamic_cast<TEntidadEstudio*>(FCatalogo.data())) estudio->SetFiltrado(false);
    }
    // Without a catalogue the lookups stay as the inherited call left them.
    if (!FCatalogo) return;
    for (int i = 0; i < 2 && i < EntityLookupCount(); ++i) {
        TEntityLookup* l = getLData(i);
        if (!l) continue;
        // Both the lookup description and the field itself must point to the same instance, or the
        // name and kind would still be searched in another dataset.
        l->setEntity(TLookupMember::lmChild, FCatalogo);
        Field& shown = Query->FieldByName(i == 0 ? QStringLiteral("Nombre") : QStringLiteral("TipoEstudio"));
        if (shown.Lookup()) shown.SetLookupDataSet(FCatalogo->Query.get());
    }
}

// Copies the request's key into the new row so that it belongs to that request. Key columns the
// parent lacks are skipped, and Hijo is left for whoever adds the row.
void TEntidadResultadoEstudio::QueryAfterInsert(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterInsert(DataSet);
    TRelatedDataEntity* parent = ParentEntity();
    if (!parent) return;
    for (const char* clave : kClaves)
        if (const Field* f = parent->Query->FindField(QString::fromLatin1(clave)))
            DataSet.FieldByName(QString::fromLatin1(clave)).SetValue(f->Value());
}

// Takes the key from the current row, so the dataset must be positioned on a result of the request
// to be emptied. Rows already loaded are not refreshed here.
void TEntidadResultadoEstudio::Limpiar()
{
    Database* db = Query->GetDatabase();
    if (!db) return;
    Transaction* tr = Query->GetTransaction();
    SqlStatement& st = *IBLimpiar;
    st.SetDatabase(db);
    st.SetTransaction(tr);
    // A transaction already in progress is joined rather than restarted, so the commit below also
    // makes permanent any other work pending in it.
    if (tr && !tr->InTransaction()) tr->StartTransaction();
    for (const char* clave : kClaves) st.ParamByName(QString::fromLatin1(clave)).SetValue(Query->FieldByName(QString::fromLatin1(clave)).Value());
    st.ExecQuery();
    // Commits but keeps the transaction context, so the open dataset can go on using it.
    if (tr) tr->CommitRetaining();
}
