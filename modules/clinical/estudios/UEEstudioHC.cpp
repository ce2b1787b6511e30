/*
 * Implements the study requests of a clinical history over table EstudioHC, with their lookups,
 * calculated fields, writing statements and table upgrade. Validate registers the cascades that
 * follow a change in a parent's row, while BeforeParentUpdateRecord can first abort the delete of
 * a history entry or catalogue study still in use. Solicitados and Resultados reach the child
 * entities through hijo, which finds, binds and caches them. The upgrade helpers and the catalogue
 * check take their database or entity as an argument and keep no state.
 */
#include "modules/clinical/estudios/UEEstudioHC.h"

#include "framework/core/EntityFields.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"

#include "platform/core/DateTime.h"
#include "platform/db/ColumnUpgrade.h"
#include "platform/db/Database.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadEstudioHC)

namespace {

// A lookup field has no column in the query: the value of key is searched in lookupKey of another
// entity, and result is what shows. For "Nombre", Estudio 12 finds the catalogue row with numero
// 12 and shows its nombre. Which entity is searched is answered in LookupData.
Field& lookup(Query& q, const char* name, FieldType type, int size, const char* key, const char* lookupKey,
              const char* result)
{
    Field& f = addField(q, name, type, size, nullptr, FieldKind::Lookup);
    f.SetKeyFields(QString::fromLatin1(key));
    f.SetLookupKeyFields(QString::fromLatin1(lookupKey));
    f.SetLookupResultField(QString::fromLatin1(result));
    return f;
}

// The two parts become separate lines of one statement, and the line break parts the words:
// "WHERE" followed by "Estudio = :Old_numero" needs no space.
QStringList lines(const char* a, const char* b) { return {QString::fromLatin1(a), QString::fromLatin1(b)}; }

// A catalogue row is named by a request of it, or by a print line or result of it or of one of
// the elements directly under it; a top-level study's grouped elements only appear in rows that
// name the study itself.
const char* const kNombradoSQL =
    "SELECT COUNT(*) FROM RDB$DATABASE WHERE EXISTS(SELECT * FROM EstudioHC WHERE Estudio = :Numero) "
    "OR EXISTS(SELECT * FROM EstudioHCImprime WHERE Estudio = :Numero OR Imprimir = :Numero "
    "OR Imprimir IN (SELECT numero FROM Estudio WHERE padre = :Numero)) "
    "OR EXISTS(SELECT * FROM ResultadoEstudioHC WHERE Estudio = :Numero OR Hijo = :Numero "
    "OR Hijo IN (SELECT numero FROM Estudio WHERE padre = :Numero))";

bool columnaExiste(Database* db, const char* tabla, const char* columna)
{
    return ColumnExists(*db, QString::fromLatin1(tabla), QString::fromLatin1(columna));
}

// One statement in its own transaction; false, logged, when it fails.
bool ejecutar(Database* db, const QString& clase, const QString& sql)
{
    // tr is declared outside the try so that the handler can still roll it back; the statement
    // inside is already destroyed by then.
    Transaction tr(db);
    try {
        tr.StartTransaction();
        SqlStatement st(db, &tr);
        st.SetSQLText(sql);
        st.ExecQuery();
        tr.Commit();
        return true;
    } catch (const std::exception& e) {
        // The failure may come from StartTransaction itself, when there is nothing to roll back.
        if (tr.InTransaction()) tr.Rollback();
        EntityLog(QStringLiteral("[%1] %2: %3").arg(clase, sql, QString::fromUtf8(e.what())));
        return false;
    }
}

}  // namespace

namespace qx::estudios {

// Missing columns of an older table: each checked and added alone, so that a table upgraded
// half way is completed rather than failing on the column it already has.
bool ColumnasFaltantes(Database* db, const char* tabla, std::initializer_list<const char*> columnas)
{
    // No database, or a check that throws, counts as missing. Otherwise the first absent column
    // decides: with SOLICITADO present and OSOCIAL absent, the second turn returns true.
    if (!db) return true;
    try {
        for (const char* c : columnas)
            if (!columnaExiste(db, tabla, c)) return true;
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

void AgregarColumnas(Database* db, const QString& clase, const char* tabla,
                     std::initializer_list<std::pair<const char*, const char*>> columnas)
{
    if (!db) return;
    for (const auto& [nombre, tipo] : columnas) {
        // Stays false when the check throws, so the column is still tried. If it does exist, the
        // ALTER fails, ejecutar logs it, and the loop goes on with the next column.
        bool existe = false;
        try {
            existe = columnaExiste(db, tabla, nombre);
        } catch (const std::exception& e) {
            EntityLog(QStringLiteral("[%1] %2: %3").arg(clase, QString::fromLatin1(tabla), QString::fromUtf8(e.what())));
        }
        // Table, column and type cannot be statement parameters, so they are written into the
        // text: ESTUDIOHC, OSOCIAL and INTEGER give "ALTER TABLE ESTUDIOHC ADD OSOCIAL INTEGER".
        // Each one commits alone, and a failure does not undo the columns already added.
        if (!existe)
            ejecutar(db, clase, QStringLiteral("ALTER TABLE %1 ADD %2 %3").arg(QString::fromLatin1(tabla),
                                                                                QString::fromLatin1(nombre),
                                                                                QString::fromLatin1(tipo)));
    }
}

}  // namespace qx::estudios

// The row is found by its five key columns as they were before the edit, and none of them is in
// the SET list.
const char* const TEntidadEstudioHC::kModifySQL =
    "UPDATE EstudioHC SET OSocial=:OSocial,Solicitado=:Solicitado,Recibido=:Recibido,Resultado=:Resultado,"
    "Diagnostico=:Diagnostico,Obs=:Obs WHERE Paciente=:Old_Paciente AND Estudio=:Old_Estudio AND Fecha = :Old_Fecha "
    "AND Tipo = :Old_Tipo AND Medico = :Old_Medico";
// Recibido and Resultado are left out, so a new request has both null until a later edit fills
// them.
const char* const TEntidadEstudioHC::kInsertSQL =
    "INSERT INTO EstudioHC (Estudio,Paciente,Fecha,Tipo,Medico,Diagnostico,Solicitado,OSocial,Obs) "
    "VALUES(:Estudio,:Paciente,:Fecha,:Tipo,:Medico,:Diagnostico,:Solicitado,:OSocial,:Obs)";
// The condition covers the whole primary key, so at most one request goes.
const char* const TEntidadEstudioHC::kDeleteSQL =
    "DELETE FROM EstudioHC WHERE Estudio = :Old_Estudio AND Paciente = :Old_Paciente AND Tipo = :Old_Tipo AND "
    "Fecha = :Old_Fecha AND Medico = :Old_Medico";

// Valid positions run from 0 to 4; other values give a null string.
QString TEntidadEstudioHC::ValidParent(int i)
{
    switch (i) {
    case 0: return QStringLiteral("Estudio");
    case 1: return QStringLiteral("HistoriaClinica");
    case 2: return QStringLiteral("Paciente");
    case 3: return QStringLiteral("ObraSocial");
    case 4: return QStringLiteral("ObraSocialPaciente");
    default: return {};
    }
}

void TEntidadEstudioHC::getCreateSQL(QStringList& Lista)
{
    // The key has five columns and Fecha carries the time: the same study can be requested twice
    // in a day at different times, but not twice in one history entry. Osocial accepts null
    // because the insurers' cascades clear it.
    Inherited::getCreateSQL(Lista);
    Lista << QStringLiteral("CREATE TABLE EstudioHC (") << QStringLiteral("Paciente INTEGER NOT NULL,")
          << QStringLiteral("Fecha TIMESTAMP NOT NULL,") << QStringLiteral("Medico INTEGER NOT NULL,")
          << QStringLiteral("Tipo INTEGER NOT NULL,") << QStringLiteral("Estudio INTEGER NOT NULL,")
          << QStringLiteral("Solicitado TIMESTAMP,") << QStringLiteral("Recibido TIMESTAMP,")
          << QStringLiteral("Resultado VARCHAR(80),") << QStringLiteral("Diagnostico VARCHAR(120),")
          << QStringLiteral("Osocial INTEGER,") << QStringLiteral("Obs BLOB,")
          << QStringLiteral("PRIMARY KEY(Paciente,Fecha,Medico,Tipo,Estudio));");
}

void TEntidadEstudioHC::initialize()
{
    TValidatedDataEntity::initialize();
    // An entry lists the requests made in it and also those received on its date. One registered
    // on 3 March and received on 10 March, with the same patient, type and doctor, appears under
    // both entries.
    Query->SQL() = {QStringLiteral("SELECT Paciente,Fecha,Medico,Tipo, Estudio, Recibido, Resultado, Diagnostico, "
                                   "Solicitado, OSocial, OBS FROM EstudioHC WHERE Paciente = :Paciente"),
                    QStringLiteral("AND (Fecha = :Fecha OR Recibido = :Fecha) AND Tipo =:Tipo AND Medico = :Medico"),
                    QString()};
    qx::Query& q = *Query;
    // Part of the primary key, so they are required, but kept out of the user's sight.
    for (const char* name : {"Paciente", "Tipo", "Medico"}) {
        Field& f = addField(q, name, FieldType::Integer, 0);
        f.SetRequired(true);
        f.SetVisible(false);
    }
    Field& fecha = addField(q, "Fecha", FieldType::DateTime, 0, "Registrado");
    fecha.SetRequired(true);
    fecha.SetVisible(false);
    fecha.SetDisplayFormat(QStringLiteral("dd/mm/YYYY"));
    addField(q, "Estudio", FieldType::Integer, 0, "Estudio").SetRequired(true);
    lookup(q, "Nombre", FieldType::String, 80, "Estudio", "numero", "nombre").SetDisplayLabel(QStringLiteral("Nombre"));
    Field& solicitado = addField(q, "Solicitado", FieldType::DateTime, 0, "Solicitado");
    solicitado.SetDisplayWidth(12);
    solicitado.SetDisplayFormat(QStringLiteral("dd/mm/YYYY"));
    solicitado.SetEditMask(QStringLiteral("99/99/0099"));
    addField(q, "Diagnostico", FieldType::String, 120, "Diagnóstico");
    addField(q, "OSocial", FieldType::Integer, 0, "Obra Social");
    // Starts hidden. QueryAfterInsert hides it again for a new request, and posting or cancelling
    // shows it.
    Field& recibido = addField(q, "Recibido", FieldType::DateTime, 0, "Recepción");
    recibido.SetDisplayWidth(10);
    recibido.SetVisible(false);
    recibido.SetDisplayFormat(QStringLiteral("dd/mm/YYYY"));
    recibido.SetEditMask(QStringLiteral("99/99/0099"));
    addField(q, "Resultado", FieldType::String, 80, "Resultado").SetVisible(false);
    addField(q, "Obs", FieldType::Blob, 0, "Notas");
    // Brings the catalogue's tipo to the current row, where QueryAfterScroll uses it to decide
    // whether Resultado is shown.
    lookup(q, "TipoEstudio", FieldType::Integer, 0, "Estudio", "numero", "tipo");
    // Filled by QueryCalcFields, which compares the request's date with that of the parent entry.
    addField(q, "MotivoEstudio", FieldType::String, 40, nullptr, FieldKind::Calculated);
    // Shown through its lookup's text: the patient's insurer links are only looked for once
    // the entity is built (a lookup field would make them while the patient's lookup is made).
    addField(q, "NombreOSocial", FieldType::String, 60, nullptr, FieldKind::Calculated);
    lookup(q, "NombrePaciente", FieldType::String, 60, "Paciente", "DNI", "NombreCompleto");
    q.AfterScroll = [this](DataSet& ds) { QueryAfterScroll(ds); };
    q.OnCalcFields = [this](DataSet& ds) { QueryCalcFields(ds); };
}

void TEntidadEstudioHC::DataModuleCreate()
{
    TValidatedDataEntity::DataModuleCreate();
    FForceInSort = false;
}

void TEntidadEstudioHC::AddSortGroupFields(int Index, QList<Field*>& List)
{
    TValidatedDataEntity::AddSortGroupFields(Index, List);
    // Added behind the base's fields for every group, so that requests equal in those are ordered
    // by study.
    List << &Query->FieldByName(QStringLiteral("estudio"));
}

void TEntidadEstudioHC::LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass,
                                   QString& LookupKeyName, QString& LookupShownName, int& DependsOn)
{
    TValidatedDataEntity::LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName, DependsOn);
    // Collects the output parameters so that one call fills them in: own key field, own shown
    // field, class searched, its key and its shown column. The base has already answered, so an
    // index not handled below keeps that answer.
    const TLookupAnswer set{*Query, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName};
    switch (Index) {
    case 0: set("Estudio", "Nombre", "Estudio", "numero", "nombre"); break;
    case 1: set("Estudio", "TipoEstudio", "Estudio", "numero", "tipo"); break;
    case 2: set("Paciente", "NombrePaciente", "Paciente", "DNI", "NombreCompleto"); break;
    case 3:
        set("OSocial", "NombreOSocial", "ObraSocialPaciente", "osocial", "descripcion");
        // The insurer lookup depends on lookup 2, the patient: ObraSocialPaciente holds links that
        // belong to a patient, so the patient has to be settled first.
        DependsOn = 2;
        break;
    default: break;
    }
}

bool TEntidadEstudioHC::ValidFilterParent(const EntityClass* Clazz)
{
    // The query's parameters Paciente, Fecha, Tipo and Medico identify a history entry, so no
    // other parent can filter it. A null class is refused.
    return Clazz && Clazz->Clase() == QLatin1String("HistoriaClinica");
}

void TEntidadEstudioHC::Validate()
{
    TValidatedDataEntity::Validate();
    // Runs on every open: the statements are built once and shared.
    static const QStringList modify{QString::fromLatin1(kModifySQL)};
    static const QStringList insert{QString::fromLatin1(kInsertSQL)};
    static const QStringList deleteSql{QString::fromLatin1(kDeleteSQL)};
    ABMObject->ModifySQL() = modify;
    ABMObject->InsertSQL() = insert;
    ABMObject->DeleteSQL() = deleteSql;
    // The lambda runs on the first call alone, and later calls share its list. Parameters with
    // Old_ carry the parent's values before the change: if a catalogue number went from 12 to 15,
    // the requests with Estudio 12 would be set to 15. Deleting a patient, study or entry deletes
    // its requests, whereas deleting an insurer or a patient's link to one only clears OSocial and
    // keeps them.
    static const std::vector<TPrePosABM> listas = [] {
        const QString historia = QStringLiteral("HistoriaClinica");
        const QString estudio = QStringLiteral("Estudio");
        return std::vector<TPrePosABM>{
            {historia,
             lines("DELETE FROM EstudioHC WHERE",
                   " Paciente = :Old_Paciente AND Tipo = :Old_Tipo AND Medico = :Old_Medico AND Fecha = :Old_Fecha"),
             UpdateKind::Delete, true},
            {estudio, lines("DELETE FROM EstudioHC WHERE", "Estudio = :Old_numero"), UpdateKind::Delete, true},
            {QStringLiteral("Paciente"), lines("DELETE FROM EstudioHC WHERE", " Paciente = :Old_DNI"), UpdateKind::Delete,
             true},
            {historia,
             lines("UPDATE EstudioHC SET ", "Paciente = :Paciente, Tipo = :Tipo, Medico =:Medico, Fecha=:Fecha WHERE "
                                            "Paciente=:Old_Paciente AND Medico=:Old_Medico AND Tipo=:Old_Tipo AND "
                                            "Fecha=:Old_Fecha"),
             UpdateKind::Modify, false},
            {estudio, lines("UPDATE EstudioHC SET ", "Estudio = :numero WHERE Estudio = :Old_numero"), UpdateKind::Modify,
             false},
            {QStringLiteral("ObraSocial"), lines("UPDATE EstudioHC SET ", "OSocial = NULL WHERE OSocial = :Old_codigo"),
             UpdateKind::Delete, true},
            // Only the requests of the patient whose link goes.
            {QStringLiteral("ObraSocialPaciente"),
             lines("UPDATE EstudioHC SET ", "OSocial = NULL WHERE OSocial = :Old_osocial AND Paciente = :Old_Paciente"),
             UpdateKind::Delete, true},
        };
    }();
    AddPrePosABM(listas);
}

QString TEntidadEstudioHC::claseDelPadre() const
{
    // Empty when no parent is bound, which matches none of the classes the callers compare with.
    return ParentEntity() ? ParentEntity()->ClaseEntidad() : QString();
}

// Looks in three places in turn: the cached pointer, the children already bound to this entity,
// and the broker. The pointer turns null when the child is destroyed, which starts the search
// again. The result is nullptr when the broker does not know the class.
TRelatedDataEntity* TEntidadEstudioHC::hijo(QPointer<TRelatedDataEntity>& Cache, const QString& Clase)
{
    if (!Cache) {
        Cache = getChildEntity(Clase);
        TEntityBroker* broker = MyEntityBroker();
        if (!Cache && broker && broker->EntityExists(Clase)) {
            // A main-use instance, so that the classes under it hear of its rows as well.
            TDataEntity* got = broker->getEntity(Clase, TEntityType::etMain, this, nullptr);
            auto* child = dynamic_cast<TRelatedDataEntity*>(got);
            // An instance of the wrong kind cannot be bound, so it is given back to the broker and
            // not kept; nothing is cached, and the next call tries again.
            if (!child) {
                if (got) broker->releaseEntity(got);
                return nullptr;
            }
            // The child is bound twice, to hear of this entity's updates and to be filtered by its
            // current row. The cache is set after both, so a half-bound child is not kept.
            child->AddUpdateParent(this);
            child->SetFilterParent(this);
            Cache = child;
        }
    }
    // Done for a cached child too, so whoever asks for it gets it with its lookups calculated.
    if (Cache) Cache->SetDoCalcLookups(true);
    return Cache;
}

TRelatedDataEntity* TEntidadEstudioHC::Solicitados()
{
    return hijo(FSolicitados, QStringLiteral("ImpresionEstudioHistoriaClinica"));
}

TRelatedDataEntity* TEntidadEstudioHC::Resultados()
{
    // QueryBeforePost calls this just for its effect, the binding, and ignores the pointer
    // returned.
    return hijo(FResultados, QStringLiteral("ResultadoEstudioHistoriaClinica"));
}

// Tells whether requests, print lines or results still name a catalogue study. Without an entity,
// a database or a number there is nothing to look for, and the answer is false.
bool TEntidadEstudioHC::EstudioNombrado(TDataEntity* Entity, const Variant& Numero)
{
    Database* db = Entity ? Entity->Query->GetDatabase() : nullptr;
    if (!db || Numero.isEmptyOrNull()) return false;
    // Read where the delete will run: the entity's own transaction sees its uncommitted rows.
    Transaction* tr = Entity->Query->GetTransaction();
    // An open transaction is used as it stands, and a new one is started only when none is. It is
    // not ended here, because it belongs to the entity's query and the delete will go on in it.
    if (tr && !tr->InTransaction()) tr->StartTransaction();
    SqlStatement st(db, tr);
    st.SetSQLText(QString::fromLatin1(kNombradoSQL));
    st.ParamByName(QStringLiteral("Numero")).SetValue(Numero);
    st.ExecQuery();
    // RDB$DATABASE has exactly one row, so the count is 1 when some EXISTS holds and 0 when none
    // does.
    return !st.Eof() && st.Field(0).AsInteger() > 0;
}

// Returns true when it has refused the delete, after showing the message and setting Abort. False
// leaves UpdateAction as it came, and the delete goes on. Entity provides the connection for the
// search and the text of the message.
bool TEntidadEstudioHC::RehusarBorradoCatalogo(TRelatedDataEntity* Entity, DataSet& DataSet, UpdateKind UpdateKind,
                                               UpdateAction& UpdateAction)
{
    // The parameter has the name of its type. Before :: the compiler looks only for types and
    // namespaces, so UpdateKind::Delete is still the enumerator.
    if (UpdateKind != UpdateKind::Delete) return false;
    const Field* numero = DataSet.FindField(QStringLiteral("numero"));
    // The number before any edit is preferred, since that is the one other tables refer to; the
    // current value serves when there is no old one.
    if (!numero || !EstudioNombrado(Entity, numero->OldValue().isEmptyOrNull() ? numero->Value() : numero->OldValue()))
        return false;
    ShowMessage(Entity->NoParentUpdateMsg());
    UpdateAction = UpdateAction::Abort;
    return true;
}

// Tells whether a history entry has requests made in it or received on its date. Without a
// database the answer is false, and the entry's delete is not held back.
bool TEntidadEstudioHC::entradaConEstudios(DataSet& Entrada)
{
    Database* db = Query->GetDatabase();
    if (!db) return false;
    // The entry's own key as it was: the parent's cursor may already stand on another row.
    const auto old = [&](const char* name) {
        const Field& f = Entrada.FieldByName(QString::fromLatin1(name));
        return f.OldValue().isEmptyOrNull() ? f.Value() : f.OldValue();
    };
    Transaction* tr = Query->GetTransaction();
    if (tr && !tr->InTransaction()) tr->StartTransaction();
    SqlStatement st(db, tr);
    // The same condition as the second line of the query, so the entries protected are exactly
    // those that would list a study.
    st.SetSQLText(QStringLiteral("SELECT COUNT(*) FROM RDB$DATABASE WHERE EXISTS(SELECT * FROM EstudioHC WHERE "
                                 "Paciente = :Paciente AND Medico = :Medico AND Tipo = :Tipo AND "
                                 "(Fecha = :Fecha OR Recibido = :Fecha))"));
    // Each name serves twice, as a field of the entry and as a parameter of the statement.
    for (const char* name : {"Paciente", "Medico", "Tipo", "Fecha"}) st.ParamByName(QString::fromLatin1(name)).SetValue(old(name));
    st.ExecQuery();
    return !st.Eof() && st.Field(0).AsInteger() > 0;
}

void TEntidadEstudioHC::BeforeParentUpdateRecord(DataSet& DataSet, UpdateKind UpdateKind, UpdateAction& UpdateAction)
{
    const QString padre = claseDelPadre();
    // An entry that requested or received studies keeps them.
    if (padre == QLatin1String("HistoriaClinica")) {
        // Abort stops the entry's delete, so the registered cascade that deletes requests does not
        // reach an entry with studies. A change of the entry's key is let through, and its cascade
        // moves the requests to the new key.
        if (UpdateKind == UpdateKind::Delete && entradaConEstudios(DataSet)) {
            ShowMessage(NoParentUpdateMsg());
            UpdateAction = UpdateAction::Abort;
        }
    } else if (padre == QLatin1String("Estudio")) {
        // The result can be ignored: a refusal is already in UpdateAction.
        RehusarBorradoCatalogo(this, DataSet, UpdateKind, UpdateAction);
    }
    // Patients, insurers and insurer links: their cascades run.
}

void TEntidadEstudioHC::EntityChanged()
{
    TValidatedDataEntity::EntityChanged();
    // A derived class inherits this method but reports another class name, so the notice to the
    // pending list is sent by the requests entity alone.
    if (ClaseEntidad() != Clase()) return;
    TEntityBroker* broker = MyEntityBroker();
    const QString pendientes = QStringLiteral("EstudioPendienteHistoriaClinica");
    if (!broker || !broker->EntityExists(pendientes)) return;
    TDataEntity* e = broker->getEntity(pendientes, TEntityType::etOther);
    // Checked before the guard is built, so that the guard always has an instance to release.
    if (!e) return;
    // Gives the instance back to the broker when the method ends, also if EntityChanged throws.
    struct Release {
        TEntityBroker* b;
        TDataEntity* e;
        ~Release() { b->releaseEntity(e); }
    } release{broker, e};
    broker->EntityChanged(e);
}

bool TEntidadEstudioHC::TableDifferent()
{
    // Asks for the same two columns AlterTable can add. A column listed in one place but not in
    // the other would leave a table reported as different for good, or never completed.
    return estudios::ColumnasFaltantes(Query->GetDatabase(), "ESTUDIOHC", {"SOLICITADO", "OSOCIAL"});
}

void TEntidadEstudioHC::AlterTable()
{
    TValidatedDataEntity::AlterTable();
    Database* db = Query->GetDatabase();
    if (!db) return;
    estudios::AgregarColumnas(db, ClaseEntidad(), "ESTUDIOHC", {{"SOLICITADO", "TIMESTAMP"}, {"OSOCIAL", "INTEGER"}});
    // Requests older than the column take their own registration date; those with a date already
    // are untouched, so running it again does no harm. It comes after the columns are added and
    // committed, since it names one of them.
    ejecutar(db, ClaseEntidad(), QStringLiteral("UPDATE EstudioHC SET Solicitado = Fecha WHERE Solicitado IS NULL"));
}

void TEntidadEstudioHC::QueryAfterInsert(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterInsert(DataSet);
    // A new request has not been received yet, so the column is hidden while it is being filled
    // in.
    DataSet.FieldByName(QStringLiteral("Recibido")).SetVisible(false);
    DataSet.FieldByName(QStringLiteral("Solicitado")).SetAsDateTime(Now());
}

void TEntidadEstudioHC::QueryBeforePost(DataSet& DataSet)
{
    // Resultados is called for inserts of this very class, not for edits or derived classes. It
    // must run before the row is written, since a child bound afterwards would miss the insert it
    // has to react to.
    TValidatedDataEntity::QueryBeforePost(DataSet);
    // The empty results are made by the results' cascade on this insert: an instance handed out
    // for another's use has none bound yet.
    if (DataSet.State() == DataSetState::Insert && ClaseEntidad() == Clase()) Resultados();
}

void TEntidadEstudioHC::QueryAfterPost(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterPost(DataSet);
    DataSet.FieldByName(QStringLiteral("Recibido")).SetVisible(true);
}

void TEntidadEstudioHC::QueryAfterCancel(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterCancel(DataSet);
    // A cancelled insert does not reach QueryAfterPost, so the column hidden in QueryAfterInsert
    // has to be shown again here as well.
    DataSet.FieldByName(QStringLiteral("Recibido")).SetVisible(true);
}

void TEntidadEstudioHC::QueryAfterScroll(DataSet& DataSet)
{
    const Field& tipo = DataSet.FieldByName(QStringLiteral("TipoEstudio"));
    // With no study chosen, or one not found in the catalogue, the lookup is null and t becomes
    // -1. That is neither 0 nor 3, so Resultado is hidden instead of the null being read as type
    // 0.
    const int t = tipo.IsNull() ? -1 : tipo.AsInteger();
    DataSet.FieldByName(QStringLiteral("Resultado")).SetVisible(t == 0 || t == 3);
}

void TEntidadEstudioHC::QueryCalcFields(DataSet& DataSet)
{
    TRelatedDataEntity* parent = ParentEntity();
    // Without a parent entry there is no date to compare with, and MotivoEstudio stays empty.
    if (!parent) return;
    const Field* fecha = parent->Query->FindField(QStringLiteral("Fecha"));
    const Field& propia = DataSet.FieldByName(QStringLiteral("Fecha"));
    // A row with the entry's own date and time was requested there; any other passed the filter
    // through Recibido. The request of 3 March received on 10 March reads "Solicitado" under the
    // first entry and "Recibido" under the second. A null date on either side also gives
    // "Recibido".
    const bool solicitado = fecha && !fecha->IsNull() && !propia.IsNull() && fecha->AsDateTime() == propia.AsDateTime();
    DataSet.FieldByName(QStringLiteral("MotivoEstudio"))
        .SetAsString(solicitado ? QStringLiteral("Solicitado") : QStringLiteral("Recibido"));
}
