/*
 * Keeps the appointments table: it creates the schema, declares the fields and lookups, registers
 * the SQL that patients, providers and insurers run against it, and tests whether a time span is
 * free. The core of the editing logic is one length, FDurTurno, held as a fraction of a day.
 * Inserting a row or choosing a provider sets it, and the start's validator uses it to place the
 * end. FFinSigue says whether the end still follows the start, and FMoviendoFin marks the end
 * writes made here, so that only outside edits break that link. The settings and the clock come
 * from replaceable process-wide functions, which fall back to default settings and the system
 * clock.
 */
#include "modules/clinical/turnos/UETurno.h"

#include "modules/clinical/turnos/UTurnosSync.h"

#include "framework/core/EntityFields.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"

#include "platform/core/DateTimeFormat.h"
#include "platform/core/Exceptions.h"

#include <cmath>
#include <mutex>

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadTurno)

namespace {

// The states, in the order the create script seeds them.
struct Estado {
    // The value stored in Turno.Estado. The Destado lookup matches it against EstadoTurno.Codigo.
    int codigo;
    const char* descripcion;
};
// QueryAfterInsert gives new appointments state 1, so that code has to stay in this list for
// Destado to show a text for them.
const Estado kEstados[] = {{1, "Entregado"}, {2, "Concretado"}, {-1, "Perdido"}, {-2, "Cancelado"},
                           {-3, "Retrasado"}, {3, "Adelantado"},  {0, "Disponible"}};

// A static inside the function is built on first use, so a module that installs its settings
// during static initialization still finds it constructed. The accessors below follow the same
// pattern.
turnos::AjustesFunction& ajustesFunction()
{
    static turnos::AjustesFunction f;
    return f;
}

// Guards the settings function and its owner as a pair; neither is read or written without it.
std::mutex& ajustesMutex()
{
    static std::mutex m;
    return m;
}

// Identifies who installed the settings function. It is only compared, never dereferenced.
const void*& ajustesOwner()
{
    static const void* owner = nullptr;
    return owner;
}

turnos::NowFunction& nowFunction()
{
    static turnos::NowFunction f;
    return f;
}

// Times are compared as text down to the minute, because start + length is a floating-point sum
// that need not equal the stored end bit for bit. Seconds are ignored too.
const QString kMinuto = QStringLiteral("yyyy/mm/dd hh:mm");

}  // namespace

namespace qx::turnos {

// Installs without an owner, so a later ClearAjustesFunction called with some module's own pointer
// leaves this function in place.
void SetAjustesFunction(AjustesFunction ajustes) { SetAjustesFunction(std::move(ajustes), nullptr); }

void SetAjustesFunction(AjustesFunction ajustes, const void* owner)
{
    // Function and owner change under one lock, so ClearAjustesFunction can't pair a new function
    // with the previous owner.
    std::lock_guard<std::mutex> lock(ajustesMutex());
    ajustesFunction() = std::move(ajustes);
    ajustesOwner() = owner;
}

void ClearAjustesFunction(const void* owner)
{
    std::lock_guard<std::mutex> lock(ajustesMutex());
    // If A installs, then B installs, and A is destroyed afterwards, A's call ends here and B's
    // settings stay active.
    if (ajustesOwner() != owner) return;
    ajustesFunction() = nullptr;
    ajustesOwner() = nullptr;
}

Ajustes CurrentAjustes()
{
    // A copy of the function: whoever installed it may replace it meanwhile.
    AjustesFunction f;
    {
        std::lock_guard<std::mutex> lock(ajustesMutex());
        f = ajustesFunction();
    }
    // Called after the lock is released. The mutex is not recursive, so a settings function that
    // itself installs or clears one would deadlock if it ran inside the block above.
    if (f) return f();
    return {};
}

// Passing an empty function brings back the system clock, since Now tests it before calling.
void SetNowFunction(NowFunction now) { nowFunction() = std::move(now); }

TDateTime Now()
{
    if (const NowFunction& f = nowFunction()) return f();
    return qx::Now();
}

}  // namespace qx::turnos

// Numero is missing from the SET list, so an edit can't renumber an appointment; the row is found
// by the number it had before the edit.
const char* const TEntidadTurno::kModifySQL =
    "UPDATE Turno SET  Estado=:Estado,Inicio=:Inicio,Paciente = :Paciente,Fin = :Fin, OSocial = :OSocial, "
    "Prestador = :Prestador, Observaciones = :Observaciones WHERE Numero=:Old_Numero";
const char* const TEntidadTurno::kInsertSQL =
    "INSERT INTO Turno (Numero,Inicio,Fin,Paciente,OSocial,Prestador,Estado,Observaciones) "
    "VALUES(:Numero,:Inicio,:Fin,:Paciente,:OSocial,:Prestador,:Estado,:Observaciones)";
const char* const TEntidadTurno::kDeleteSQL = "DELETE FROM Turno WHERE Numero = :Old_Numero";
// Contains accented characters and is therefore read with fromUtf8, whereas the SQL constants are
// plain ASCII and go through fromLatin1.
const char* const TEntidadTurno::kDiasDiferentes =
    "El inicio y fin del turno corresponden a días diferentes.¿Desea continuar?";

TEntidadTurno::TEntidadTurno() = default;
TEntidadTurno::~TEntidadTurno() = default;

// Index 4 and above, or a negative one, gives an empty name.
QString TEntidadTurno::ValidParent(int i)
{
    switch (i) {
    case 0: return QStringLiteral("Paciente");
    case 1: return QStringLiteral("Prestador");
    case 2: return QStringLiteral("ObraSocial");
    case 3: return QStringLiteral("ObraSocialPaciente");
    default: return {};
    }
}

void TEntidadTurno::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    // Paciente, OSocial and Prestador accept NULL. For OSocial and Prestador this is required,
    // because the statements registered in Validate set them to NULL when the insurer or provider
    // is deleted.
    Lista << QStringLiteral("CREATE TABLE Turno (") << QStringLiteral("Numero INTEGER NOT NULL,")
          << QStringLiteral("Inicio TIMESTAMP NOT NULL,") << QStringLiteral("Fin TIMESTAMP NOT NULL,")
          << QStringLiteral("Paciente INTEGER,") << QStringLiteral("OSocial INTEGER,")
          << QStringLiteral("Prestador INTEGER,") << QStringLiteral("Estado INTEGER,")
          << QStringLiteral("Observaciones BLOB,") << QStringLiteral("PRIMARY KEY(Numero));")
          << QStringLiteral("CREATE INDEX ixTurno_Paciente ON Turno(Paciente,Inicio);")
          << QStringLiteral("CREATE INDEX ixTurno_Prestador ON Turno(Prestador,Inicio);")
          << QStringLiteral("CREATE GENERATOR scTurno;") << QStringLiteral("CREATE TABLE EstadoTurno (")
          << QStringLiteral("Codigo INTEGER NOT NULL,") << QStringLiteral("Descripcion VARCHAR(40) NOT NULL,")
          << QStringLiteral("PRIMARY KEY(Codigo));") << QString();
    // The seed rows must come after the CREATE TABLE EstadoTurno lines, as the script is built in
    // execution order.
    for (const Estado& e : kEstados) {
        // Each insert takes two list entries: this one stays open at the parenthesis and the next
        // closes it, for example with 1,'Entregado');
        Lista << QStringLiteral("INSERT INTO EstadoTurno (Codigo,Descripcion) VALUES(");
        // The descriptions are our own constants: no quote to double.
        Lista << QStringLiteral("%1,'%2');").arg(e.codigo).arg(QString::fromUtf8(e.descripcion));
    }
}

void TEntidadTurno::initialize()
{
    TValidatedDataEntity::initialize();
    Query->SQL() = {QStringLiteral("SELECT Numero,Inicio,Fin,Paciente,Prestador,OSocial,Estado,Observaciones FROM Turno")};
    qx::Query& q = *Query;
    Field& numero = addField(q, "NUMERO", FieldType::Integer, 0, "Número");
    // The user never sees or types the number; SequencedData ties it to the generator scTurno.
    numero.SetRequired(true);
    numero.SetVisible(false);
    // A starting value only: Validate sets the requirement again for patient and provider,
    // according to the classes the broker knows.
    addField(q, "PACIENTE", FieldType::Integer, 0, "Paciente").SetRequired(true);
    Field& inicio = addField(q, "INICIO", FieldType::DateTime, 0, "Inicio");
    inicio.SetRequired(true);
    inicio.SetDisplayFormat(QStringLiteral("dd/mm/yyyy hh:mm"));
    inicio.OnValidate = [this](Field& f) { QueryINICIOValidate(f); };
    Field& fin = addField(q, "FIN", FieldType::DateTime, 0, "Fin");
    fin.SetRequired(true);
    fin.SetDisplayFormat(QStringLiteral("dd/mm/yyyy hh:mm"));
    fin.OnValidate = [this](Field& f) { QueryFINValidate(f); };
    Field& prestador = addField(q, "PRESTADOR", FieldType::Integer, 0, "Prestador");
    prestador.SetRequired(true);
    prestador.OnValidate = [this](Field& f) { QueryPRESTADORValidate(f); };
    addField(q, "OSOCIAL", FieldType::Integer, 0, "Obra Social");
    addField(q, "ESTADO", FieldType::Integer, 0, "Estado");
    addField(q, "OBSERVACIONES", FieldType::Blob, 0, "Observaciones");

    // Feeds the Destado lookup. It has no database yet; Open lends it the one of the main query.
    QEstados = std::make_unique<qx::Query>();
    QEstados->SetName(QStringLiteral("QEstados"));
    QEstados->SQL() = {QStringLiteral("SELECT Codigo,Descripcion FROM EstadoTurno ORDER BY Descripcion")};
    QEstados->CreateField(QStringLiteral("Codigo"), FieldType::Integer);
    QEstados->CreateField(QStringLiteral("Descripcion"), FieldType::String, 40)
        .SetDisplayLabel(QStringLiteral("Descripción"));
    DSEstados = std::make_unique<TDEDataSource>(QEstados.get());
    DSEstados->SetAutoEdit(false);
    // Has no SQL here because Disponible writes the statement on each call, depending on whether a
    // provider is given.
    QDisponibilidad = std::make_unique<qx::Query>();
    QDisponibilidad->SetName(QStringLiteral("QDisponibilidad"));

    // Shows the state's text instead of its code: an ESTADO of 2 is looked up in Codigo and
    // appears as "Concretado".
    Field& destado = addField(q, "Destado", FieldType::String, 40, "Estado", FieldKind::Lookup);
    destado.SetKeyFields(QStringLiteral("ESTADO"));
    destado.SetLookupDataSet(QEstados.get());
    destado.SetLookupKeyFields(QStringLiteral("Codigo"));
    destado.SetLookupResultField(QStringLiteral("Descripcion"));
    destado.SetLookupCache(true);
    Field& nprestador = addField(q, "NombrePrestador", FieldType::String, 60, "Prestador", FieldKind::Lookup);
    nprestador.SetKeyFields(QStringLiteral("PRESTADOR"));
    nprestador.SetLookupKeyFields(QStringLiteral("DNI"));
    nprestador.SetLookupResultField(QStringLiteral("NombreCompleto"));
    nprestador.SetLookupCache(true);
    Field& npaciente = addField(q, "NombrePaciente", FieldType::String, 60, "Paciente", FieldKind::Lookup);
    npaciente.SetKeyFields(QStringLiteral("PACIENTE"));
    npaciente.SetLookupKeyFields(QStringLiteral("DNI"));
    npaciente.SetLookupResultField(QStringLiteral("NombreCompleto"));
    addField(q, "ObraSocial", FieldType::String, 60, "Obra Social", FieldKind::Calculated);
    // Hidden, and filled by QueryCalcFields from the entity's current length, not from the row's
    // own start and end.
    addField(q, "DurTurno", FieldType::Integer, 0, nullptr, FieldKind::Calculated).SetVisible(false);
    q.OnCalcFields = [this](DataSet& ds) { QueryCalcFields(ds); };
}

// Groups 0 and 1 sort by the same column pairs as the two indexes of the create script. Any other
// index than 0 to 2 returns an empty list, since it is cleared first.
void TEntidadTurno::AddSortGroupFields(int Index, QList<Field*>& List)
{
    List.clear();
    if (Index == 0)
        List << &Query->FieldByName(QStringLiteral("Paciente")) << &Query->FieldByName(QStringLiteral("Inicio"));
    else if (Index == 1)
        List << &Query->FieldByName(QStringLiteral("Prestador")) << &Query->FieldByName(QStringLiteral("Inicio"));
    else if (Index == 2)
        List << &Query->FieldByName(QStringLiteral("Inicio"));
}

void TEntidadTurno::LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass,
                               QString& LookupKeyName, QString& LookupShownName, int& DependsOn)
{
    // The base answers first, so an index not handled below keeps its answer.
    TValidatedDataEntity::LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName, DependsOn);
    const TLookupAnswer set{*Query, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName};
    switch (Index) {
    case 0: set("Paciente", "NombrePaciente", "Paciente", "DNI", "NombreCompleto"); break;
    case 1:
        // The insurer links offered are those of the chosen patient.
        set("OSocial", "ObraSocial", "ObraSocialPaciente", "OSocial", "Descripcion");
        // Refers to lookup 0 of this same switch, the patient. Reordering the cases means changing
        // this number as well.
        DependsOn = 0;
        break;
    case 2: set("Prestador", "NombrePrestador", "Prestador", "DNI", "NombreCompleto"); break;
    default: break;
    }
}

// Index 0 is the only sequence added here; higher indexes go to the base.
void TEntidadTurno::SequencedData(int Index, std::unique_ptr<TSequencedData>& Data)
{
    if (Index == 0)
        Data.reset(new TSequencedData{QStringLiteral("Numero"), QStringLiteral("scTurno")});
    else
        TValidatedDataEntity::SequencedData(Index, Data);
}

void TEntidadTurno::Open()
{
    TValidatedDataEntity::Open();
    // Closed before its database and transaction are replaced, then opened again on the same
    // transaction as the appointments. Without a database it stays closed.
    QEstados->Close();
    QEstados->SetDatabase(Query->GetDatabase());
    QEstados->SetTransaction(Query->GetTransaction());
    if (QEstados->GetDatabase()) QEstados->Open();
}

void TEntidadTurno::Close()
{
    TValidatedDataEntity::Close();
    QEstados->Close();
}

// Registers the SQL for the appointments' own changes and the statements that keep them consistent
// when a related record is deleted or changes its key. Deleting a patient deletes the
// appointments; deleting an insurer or a provider only empties the reference.
void TEntidadTurno::Validate()
{
    TValidatedDataEntity::Validate();
    ABMObject->ModifySQL() = {QString::fromLatin1(kModifySQL)};
    ABMObject->InsertSQL() = {QString::fromLatin1(kInsertSQL)};
    ABMObject->DeleteSQL() = {QString::fromLatin1(kDeleteSQL)};
    const QString paciente = QStringLiteral("Paciente");
    const QString prestador = QStringLiteral("Prestador");
    auto lines = [](const char* a, const char* b) { return QStringList{QString::fromLatin1(a), QString::fromLatin1(b)}; };
    AddPrePosABM(paciente, lines("DELETE FROM Turno WHERE", " Paciente = :DNI"), UpdateKind::Delete, true);
    AddPrePosABM(QStringLiteral("ObraSocial"), lines("UPDATE Turno SET", "OSocial = NULL WHERE OSocial=:Codigo"),
                 UpdateKind::Delete, true);
    // One patient's link goes: only that patient's appointments forget the insurer.
    AddPrePosABM(QStringLiteral("ObraSocialPaciente"),
                 lines("UPDATE Turno SET", "OSocial = NULL WHERE OSocial=:Old_OSocial AND Paciente = :Old_Paciente"),
                 UpdateKind::Delete, true);
    AddPrePosABM(prestador, lines("UPDATE Turno SET", "Prestador = NULL WHERE Prestador=:DNI"), UpdateKind::Delete, true);
    // When a provider's DNI is changed, the appointments move from the old DNI to the new one, so
    // they aren't orphaned. The patient statement below does the same.
    AddPrePosABM(prestador, lines("UPDATE Turno SET", "Prestador = :DNI WHERE Prestador=:Old_DNI"), UpdateKind::Modify,
                 true);
    AddPrePosABM(paciente, lines("UPDATE Turno SET", "Paciente = :DNI WHERE Paciente=:Old_DNI"), UpdateKind::Modify,
                 true);
    // Patient and provider are asked for only where a module gives them.
    TEntityBroker* broker = MyEntityBroker() ? MyEntityBroker() : EntityBroker();
    // Replaces the fixed requirement from initialize. With no broker, or with the class not
    // registered, the field may stay empty, as there would be nothing to choose from.
    Query->FieldByName(QStringLiteral("PACIENTE")).SetRequired(broker && broker->EntityExists(paciente));
    Query->FieldByName(QStringLiteral("PRESTADOR")).SetRequired(broker && broker->EntityExists(prestador));
}

// ---------------------------------------------------------------------------------------------
// Length and cached entities

int TEntidadTurno::DuracionTurno() const
{
    // A little over the exact fraction, so that 25/1440 reads back as 25.
    return static_cast<int>(std::floor(FDurTurno * 1440 + 1e-6));
}

// The sign is dropped, so -30 and 30 both give 30/1440 of a day. Zero means "use the settings'
// length"; if that is zero too, the length stays zero and a default end equals its start.
void TEntidadTurno::SetDuracionTurno(int Minutos)
{
    FDurTurno = std::abs(Minutos) / 1440.0;
    if (FDurTurno == 0) FDurTurno = std::abs(turnos::CurrentAjustes().DurTurno) / 1440.0;
}

// Returns nullptr when the entity has no broker of its own or the class isn't registered, so
// callers have to test the result.
TDataEntity* TEntidadTurno::fromBroker(const QString& Clase)
{
    TEntityBroker* broker = MyEntityBroker();
    if (!broker || !broker->EntityExists(Clase)) return nullptr;
    return broker->getEntity(Clase, TEntityType::etOther);
}

TDataEntity* TEntidadTurno::Prestador()
{
    // Once found, the entity is reused. Otherwise the one already attached to a lookup of this
    // entity is preferred, and the broker is asked only if no lookup has it.
    if (FPrestador) return FPrestador;
    const QString clase = QStringLiteral("Prestador");
    for (int i = 0; i < EntityLookupCount() && !FPrestador; ++i)
        if (TEntityLookup* l = getLData(i); l && l->getClase(TLookupMember::lmChild) == clase)
            FPrestador = l->getEntity(TLookupMember::lmChild);
    if (!FPrestador) FPrestador = fromBroker(clase);
    return FPrestador;
}

TDataEntity* TEntidadTurno::Horario()
{
    if (FHorario) return FHorario;
    const QString clase = QStringLiteral("Horario");
    // Prefers the schedule attached to the provider entity over a separate one from the broker.
    if (TDataEntity* prestador = Prestador())
        for (int i = 0; i < prestador->EntityLookupCount() && !FHorario; ++i)
            if (TEntityLookup* l = prestador->getLData(i); l && l->getClase(TLookupMember::lmChild) == clase)
                FHorario = l->getEntity(TLookupMember::lmChild);
    if (!FHorario) FHorario = fromBroker(clase);
    return FHorario;
}

TDataEntity* TEntidadTurno::Excepcion()
{
    // While the class is not registered the result stays null and the broker is asked again on the
    // next call.
    if (!FExcepcion) FExcepcion = fromBroker(QStringLiteral("ExcepcionHorario"));
    return FExcepcion;
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TEntidadTurno::QueryAfterInsert(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterInsert(DataSet);
    // Has to run before the filter values are written: writing PRESTADOR fires its validator,
    // which may replace this length. The reverse order would overwrite the provider's length with
    // the default.
    SetDuracionTurno(turnos::CurrentAjustes().DurTurno);
    // Again after the default length: a provider fixed by the filter brings its own length.
    for (const TFilterValue& fixed : CurrentFilterValues())
        if (Field* f = DataSet.FindField(fixed.FieldName)) f->SetValue(fixed.Value);
    // Read once so that start and end derive from the same instant. With a length of 30 and a
    // clock at 10:00, the row begins as 10:00 to 10:30. This also overrides a start or end taken
    // from the filter.
    const TDateTime now = turnos::Now();
    DataSet.FieldByName(QStringLiteral("INICIO")).SetAsDateTime(now);
    moverFin(now + FDurTurno);
    // Set after the writes above, because a filter value for FIN would have cleared it through
    // QueryFINValidate.
    FFinSigue = true;
    DataSet.FieldByName(QStringLiteral("ESTADO")).SetAsInteger(1);
}

// Decides anew for each edited row whether its end follows the start, measured against the length
// FDurTurno holds at that moment. With 30 minutes, a row from 10:00 to 10:30 follows and one from
// 10:00 to 11:00 does not.
void TEntidadTurno::QueryAfterEdit(DataSet& DataSet)
{
    TValidatedDataEntity::QueryAfterEdit(DataSet);
    const Field& inicio = DataSet.FieldByName(QStringLiteral("INICIO"));
    const Field& fin = DataSet.FieldByName(QStringLiteral("FIN"));
    // A stored end at the usual length keeps following a moved start.
    FFinSigue = !inicio.IsNull() && !fin.IsNull() &&
                FormatDateTime(kMinuto, fin.AsDateTime()) == FormatDateTime(kMinuto, inicio.AsDateTime() + FDurTurno);
}

// The way to write the end from code. Setting the field fires QueryFINValidate, which would
// otherwise take the write for a user's choice and stop the end from following.
void TEntidadTurno::moverFin(TDateTime value)
{
    FMoviendoFin = true;
    // The destructor lowers the flag even if the assignment throws. Left raised, it would make
    // later manual ends go unnoticed.
    struct Back {
        bool& flag;
        ~Back() { flag = false; }
    } back{FMoviendoFin};
    Query->FieldByName(QStringLiteral("FIN")).SetAsDateTime(value);
}

void TEntidadTurno::QueryAfterPost(DataSet& DataSet)
{
    // Held until the base handler returns, so slot generation and counting, which take the module
    // lock, can't run in the middle of it.
    turnos::ModuleGuard lock(turnos::ModuleMutex());
    TValidatedDataEntity::QueryAfterPost(DataSet);
}

void TEntidadTurno::QueryAfterDelete(DataSet& DataSet)
{
    // The same lock as after a post, for the same reason.
    turnos::ModuleGuard lock(turnos::ModuleMutex());
    TValidatedDataEntity::QueryAfterDelete(DataSet);
}

void TEntidadTurno::QueryCalcFields(DataSet& DataSet)
{
    DataSet.FieldByName(QStringLiteral("DurTurno")).SetAsInteger(DuracionTurno());
}

void TEntidadTurno::QueryINICIOValidate(Field& Sender)
{
    Field& fin = Query->FieldByName(QStringLiteral("FIN"));
    // Moves the end when it still follows, is empty, or would fall before the start. With 30
    // minutes and a manual end at 10:30, a start moved to 10:10 keeps that end, but one moved to
    // 11:00 puts it at 11:30.
    if (!Sender.IsNull() && (FFinSigue || fin.IsNull() || Sender.AsDateTime() > fin.AsDateTime()))
        moverFin(Sender.AsDateTime() + FDurTurno);
    // Checks the end against the new start, with 0 as the bound when there is none. The result
    // isn't used here; ValidFieldContent does the check that stops a post.
    ValidFecha(&fin, false, 0, Sender.IsNull() ? 0 : Sender.AsDateTime());
}

void TEntidadTurno::QueryFINValidate(Field& Sender)
{
    // An end written by anyone but moverFin is deliberate, so later changes of the start leave it
    // alone while it remains after the start.
    if (!FMoviendoFin) FFinSigue = false;
    const Field& inicio = Query->FieldByName(QStringLiteral("INICIO"));
    ValidFecha(&Sender, false, 0, inicio.IsNull() ? 0 : inicio.AsDateTime());
}

// Takes over the chosen provider's appointment length. If the provider entity, the provider's row
// or its length is missing, the current length stays; a stored length of 0 falls back to the
// settings through SetDuracionTurno.
void TEntidadTurno::QueryPRESTADORValidate(Field& Sender)
{
    TDataEntity* prestador = Prestador();
    if (!prestador || Sender.IsNull()) return;
    if (!prestador->Active()) prestador->Open();
    TFieldMatchList criterio;
    criterio.Add(QStringLiteral("DNI"), Sender.Value());
    TFieldMatchList resultado;
    resultado.Add(QStringLiteral("DURTURNO"));
    if (!prestador->Lookup(criterio, resultado)) return;
    const Variant minutos = resultado.getValue(0);
    if (minutos.isEmptyOrNull()) return;
    // Kept before it is overwritten, because the test below must recognise an end placed with the
    // old length.
    const double anterior = FDurTurno;
    SetDuracionTurno(minutos.toInt());
    Field& inicio = Query->FieldByName(QStringLiteral("INICIO"));
    Field& fin = Query->FieldByName(QStringLiteral("FIN"));
    // With either bound empty there is nothing to move yet; the new length is used when the start
    // is entered.
    if (inicio.IsNull() || fin.IsNull()) return;
    // Only an end still at its default follows the new length.
    if (FFinSigue || FormatDateTime(kMinuto, fin.AsDateTime()) == FormatDateTime(kMinuto, inicio.AsDateTime() + anterior))
        moverFin(inicio.AsDateTime() + FDurTurno);
}

// Holds back a post whose end is not valid against its start, and asks before accepting one that
// crosses midnight. Both refusals throw Abort, so the post doesn't go on. Outside a post, or for
// another field, only the base check runs.
bool TEntidadTurno::ValidFieldContent(Field* Field, bool InPost)
{
    if (InPost && Field && Field->FieldName().compare(QLatin1String("fin"), Qt::CaseInsensitive) == 0 &&
        !Field->IsNull()) {
        const qx::Field& inicio = Query->FieldByName(QStringLiteral("INICIO"));
        if (!inicio.IsNull()) {
            // An end not after the start would be stored and then missed by the overlap test.
            if (!ValidFecha(Field, true, 0, inicio.AsDateTime())) throw Abort();
            // The whole part of a date value is its day, so floor compares days. A 30-minute
            // appointment starting at 23:50 ends at 00:20 on the next day and triggers the
            // question.
            if (std::floor(inicio.AsDateTime()) < std::floor(Field->AsDateTime()) &&
                MessageDlg(QString::fromUtf8(kDiasDiferentes), TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes)
                throw Abort();
        }
    }
    return TValidatedDataEntity::ValidFieldContent(Field, InPost);
}

// ---------------------------------------------------------------------------------------------
// Overlap test

bool TEntidadTurno::Disponible(TDateTime desde, TDateTime hasta, int Prestador)
{
    // The parameter hides the method of the same name, hence this->. Without a provider entity the
    // provider is ignored and appointments of everyone count.
    if (!this->Prestador()) Prestador = 0;
    // A missing end, given as 0 or below, turns the span into the single instant desde.
    if (!(hasta > 0)) hasta = desde;
    qx::Query& q = *QDisponibilidad;
    // Closed before its database, transaction and SQL change, since the same query object serves
    // every call.
    q.Close();
    q.SetDatabase(Query->GetDatabase());
    q.SetTransaction(Query->GetTransaction());
    // The bounds travel as parameters, whatever the regional formats.
    if (Prestador > 0)
        q.SQL() = {QStringLiteral("SELECT inicio,fin FROM Turno WHERE prestador=:Prestador"),
                   QStringLiteral(" AND fin>=:Desde AND inicio<=:Hasta")};
    else
        q.SQL() = {QStringLiteral("SELECT inicio,fin,prestador FROM Turno"),
                   QStringLiteral(" WHERE fin>=:Desde AND inicio<=:Hasta")};
    // Bound only when the statement chosen above contains it, so this condition must stay the same
    // as that one.
    if (Prestador > 0) q.ParamByName(QStringLiteral("Prestador")).SetValue(Prestador);
    // Both bounds are inclusive. With an appointment from 10:00 to 10:30, asking for 10:30 to
    // 11:00 finds it and reports the span as taken; asking from 10:31 does not find it.
    q.ParamByName(QStringLiteral("Desde")).SetValue(Variant::FromDateTime(desde));
    q.ParamByName(QStringLiteral("Hasta")).SetValue(Variant::FromDateTime(hasta));
    bool libre = false;
    try {
        q.Open();
        // Free means that no appointment touches the span; the rows themselves aren't read.
        libre = q.IsEmpty();
    } catch (...) {
        // Closes the query before passing the error on, so a failed test doesn't leave it open on
        // the shared transaction.
        q.Close();
        throw;
    }
    q.Close();
    return libre;
}
