/*
 * Turns providers, schedules, exceptions and settings hours into bookable slots, one day at a
 * time, and counts the appointments that fall on each slot. A day filter ends in DoFilter, which
 * asks the current scheduler for its days; GenerarRango creates the days that have no DispTGen row
 * through GenerarDia and then has VerificarActuales count the slots marked -1. Edits to parent
 * entities rebuild nothing at once: the SQL registered in Validate drops DispTGen rows or marks
 * slots -1 again, and a later pass does the work. Generating, purging and counting share Query's
 * transaction and the module lock, which nested calls take again on the same thread.
 */
#include "modules/clinical/turnos/UEDisponibilidad.h"

#include "modules/clinical/turnos/UDispWorkers.h"
#include "modules/clinical/turnos/UETurno.h"
#include "modules/clinical/turnos/UTurnosSync.h"

#include "framework/core/EntityClass.h"
#include "framework/core/UEntityBroker.h"

#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>
#include <cmath>

using namespace qx;
using namespace qx::turnos;

QX_DEFINE_ENTITY_CLASS(TEntidadDisponibilidadTurno)

namespace {

// 43.2 seconds: a slot counts the appointments that start from just before it.
constexpr qint64 kProbeMs = 43200;
constexpr double kMsPerDay = 86400000.0;

// Works from the midnight of dia, so a time of day in the argument has no effect: minute 510 adds
// 30600000 / 86400000 = 0.354166..., which is 08:30. Minutes past 1440 run into the next day.
TDateTime atMinute(TDateTime dia, qint64 minutos) { return std::floor(dia) + double(minutos * 60000) / kMsPerDay; }

// Weekday 1 = Sunday to 7 = Saturday.
int diaSemana(TDateTime dia) { return ToQDate(dia).dayOfWeek() % 7 + 1; }

QString errorText(const std::exception& e) { return QString::fromLocal8Bit(e.what()); }

// A width of 0 or a null format or mask leaves that property as the field was created. The field
// comes back so that the caller can chain SetRequired.
Field& addField(Query& q, const char* name, FieldType type, int width, const char* format, const char* mask)
{
    Field& f = q.CreateField(QString::fromLatin1(name), type);
    f.SetVisible(false);
    if (width) f.SetDisplayWidth(width);
    if (format) f.SetDisplayFormat(QString::fromLatin1(format));
    if (mask) f.SetEditMask(QString::fromLatin1(mask));
    return f;
}

// The appointments' rule: null or 0 is the settings' length, a negative one counts as positive.
int lengthFor(const Variant& minutos)
{
    // With a settings length of 20: null and 0 give 20, -30 gives 30. The result is 0 only when
    // the settings' own length is 0, a case emitSlots handles.
    const int m = minutos.isEmptyOrNull() ? 0 : std::abs(minutos.toInt());
    return m ? m : std::abs(CurrentAjustes().DurTurno);
}

std::unique_ptr<SqlStatement> statement(std::initializer_list<const char*> lines)
{
    auto st = std::make_unique<SqlStatement>();
    for (const char* l : lines) st->SQL() << QString::fromLatin1(l);
    return st;
}

}  // namespace

TEntidadDisponibilidadTurno::TEntidadDisponibilidadTurno() = default;
TEntidadDisponibilidadTurno::~TEntidadDisponibilidadTurno() = default;

// These are the names Validate registers its SQL under; an index of 4 or more, or a negative one,
// gives Turno.
QString TEntidadDisponibilidadTurno::ValidParent(int i)
{
    switch (i) {
    case 0: return QStringLiteral("Horario");
    case 1: return QStringLiteral("PeriodoHorario");
    case 2: return QStringLiteral("ExcepcionHorario");
    case 3: return QStringLiteral("Prestador");
    default: return QStringLiteral("Turno");
    }
}

// DispTGen remembers which days were generated, per provider and schedule, and DisponibilidadT
// holds the slots. Entregado is -1 while a slot waits to be counted, 0 when free, the number of
// appointments that start on it, or -2 when an earlier appointment still covers it.
void TEntidadDisponibilidadTurno::getCreateSQL(QStringList& Lista)
{
    Inherited::getCreateSQL(Lista);
    Lista << QStringLiteral("CREATE TABLE DispTGen (") << QStringLiteral("Dia TIMESTAMP NOT NULL,")
          << QStringLiteral("Prestador INTEGER,") << QStringLiteral("Horario INTEGER,")
          << QStringLiteral("DiaSemana INTEGER NOT NULL,") << QStringLiteral("PRIMARY KEY(Dia,Prestador,Horario));")
          << QStringLiteral("CREATE INDEX ixDTGDia ON DispTGen(DiaSemana);")
          << QStringLiteral("CREATE INDEX ixDTGHP ON DispTGen(Horario,Prestador);")
          << QStringLiteral("CREATE TABLE DisponibilidadT (") << QStringLiteral("Inicio TIMESTAMP NOT NULL,")
          << QStringLiteral("Prestador INTEGER,") << QStringLiteral("Dia TIMESTAMP NOT NULL,")
          << QStringLiteral("Fin TIMESTAMP NOT NULL,") << QStringLiteral("Entregado INTEGER,")
          << QStringLiteral("PRIMARY KEY(Inicio,Prestador));");
}

void TEntidadDisponibilidadTurno::initialize()
{
    TValidatedDataEntity::initialize();
    Query->SQL() = {QStringLiteral("SELECT Dia,Inicio,Fin,Prestador,Entregado FROM DisponibilidadT")};
    qx::Query& q = *Query;
    addField(q, "DIA", FieldType::DateTime, 10, "dd/mm/yyyy", "!99/99/0099;1;_").SetRequired(true);
    addField(q, "INICIO", FieldType::DateTime, 6, "hh:nn", "!90:00;1;_").SetRequired(true);
    addField(q, "FIN", FieldType::DateTime, 6, "hh:nn", "!90:00;1;_").SetRequired(true);
    addField(q, "PRESTADOR", FieldType::Integer, 0, nullptr, nullptr);
    addField(q, "ENTREGADO", FieldType::Integer, 0, nullptr, nullptr);
    q.CreateField(QStringLiteral("Disponible"), FieldType::Boolean, 0, FieldKind::Calculated).SetVisible(false);
    q.OnCalcFields = [this](DataSet& ds) { QueryCalcFields(ds); };

    GenD = statement({"SELECT Dia,Prestador,Horario FROM DispTGen WHERE Dia >= :Inicio AND Dia <= :Fin", "",
                      "ORDER BY Dia,Prestador,Horario"});
    DDel = statement({"DELETE FROM DisponibilidadT WHERE Dia = :Dia"});
    // New slots start at -1, which is what APend selects, so the next VerificarActuales counts
    // them.
    DAdd = statement(
        {"INSERT INTO DisponibilidadT (Dia,Inicio,Fin,Prestador,Entregado) VALUES(:Dia,:Inicio,:Fin,:Prestador,-1)"});
    GenReg =
        statement({"INSERT INTO DispTGen (Dia,Prestador,Horario,DiaSemana) VALUES(:Dia,:Prestador,:Horario,:DiaSemana)"});
    AUpd =
        statement({"UPDATE DisponibilidadT SET Entregado = :Entregado WHERE  Dia = :Dia AND Inicio=:Inicio AND Prestador = "
                   ":Prestador"});
    // VerificarActuales reads these columns by position (0 Dia, 1 Inicio, 3 Prestador); keep the
    // order when changing the list.
    APend = statement(
        {"SELECT Dia,Inicio,Fin,Prestador FROM DisponibilidadT WHERE Entregado = -1 ORDER BY Dia,Inicio,Prestador"});
    OldDelD = statement({"DELETE FROM DisponibilidadT WHERE Dia < :Dia"});
    OldDelG = statement({"DELETE FROM DispTGen WHERE Dia < :Dia"});
    AGUpd = statement({"UPDATE DisponibilidadT SET Entregado=0 WHERE Entregado = -1"});
    IBEmptyDisp = statement({"DELETE FROM", ""});
    // The first count is the appointments that cover the probe moment, the second those among them
    // that also start from Desde on. VerificarActuales needs both to tell a slot's own appointment
    // from one that runs over from before.
    CntPrestador = statement({"SELECT COUNT(*), COUNT(CASE WHEN Inicio >= :Desde THEN 1 END) FROM Turno",
                              "WHERE Inicio <= :Sonda AND Fin > :Sonda AND Prestador = :Prestador"});
    // Slots generated without providers carry provider 0, while their appointments have a null
    // one, and an equality test never matches null in SQL.
    CntSinPrestador = statement({"SELECT COUNT(*), COUNT(CASE WHEN Inicio >= :Desde THEN 1 END) FROM Turno",
                                 "WHERE Inicio <= :Sonda AND Fin > :Sonda AND Prestador IS NULL"});
}

void TEntidadDisponibilidadTurno::AddSortGroupFields(int Index, QList<Field*>& List)
{
    List.clear();
    if (Index == 0) List << &Query->FieldByName(QStringLiteral("Dia")) << &Query->FieldByName(QStringLiteral("Inicio"));
}

// The argument is ignored: the base is told false whatever the caller asks for.
void TEntidadDisponibilidadTurno::SetUseInMemory(bool) { TValidatedDataEntity::SetUseInMemory(false); }

void TEntidadDisponibilidadTurno::QueryCalcFields(DataSet& DataSet)
{
    const Field& e = DataSet.FieldByName(QStringLiteral("ENTREGADO"));
    // Only an exact 0 is available. Uncounted (-1), covered (-2), taken (1 or more) and null slots
    // show as not available.
    DataSet.FieldByName(QStringLiteral("Disponible")).SetAsBoolean(!e.IsNull() && e.AsInteger() == 0);
}

void TEntidadDisponibilidadTurno::Validate()
{
    TValidatedDataEntity::Validate();
    // Rows are found by the old start and provider, the table's primary key, so an edit may change
    // both of them.
    ABMObject->ModifySQL() = {
        QStringLiteral("UPDATE DisponibilidadT SET  Dia=:Dia,Inicio=:Inicio,Fin = :Fin, Prestador = "
                       ":Prestador,Entregado=:Entregado WHERE Inicio = :Old_Inicio AND Prestador =:Old_Prestador")};
    ABMObject->InsertSQL() = {
        QStringLiteral("INSERT INTO DisponibilidadT (Dia,Inicio,Prestador,Fin,Entregado) "
                       "VALUES(:Dia,:Inicio,:Prestador,:Fin,-1)")};
    ABMObject->DeleteSQL() = {
        QStringLiteral("DELETE FROM DisponibilidadT WHERE Inicio = :Old_Inicio AND Prestador=:Old_Prestador")};

    // Without its DispTGen row a day no longer counts as generated. Its slots stay in place until
    // GenerarDia deletes and rebuilds them.
    const QString gen = QStringLiteral("DELETE FROM DispTGen WHERE");
    // Appointments do not alter the hours, so their changes only send the affected slots back to
    // be counted.
    const QString marca = QStringLiteral("UPDATE DisponibilidadT SET Entregado = -1 WHERE");
    auto add = [this](const char* padre, const QString& first, QStringList rest, UpdateKind kind) {
        rest.prepend(first);
        AddPrePosABM(QString::fromLatin1(padre), rest, kind, true);
    };
    // Dia in a period is a weekday from 1 to 7, not a date, so a change drops the generated days
    // of that weekday whatever their date.
    add("PeriodoHorario", gen, {QStringLiteral(" DiaSemana = :Old_Dia")}, UpdateKind::Delete);
    // A period moved to another weekday changes both days.
    add("PeriodoHorario", gen, {QStringLiteral(" DiaSemana = :Old_Dia OR DiaSemana = :Dia")}, UpdateKind::Modify);
    add("PeriodoHorario", gen, {QStringLiteral(" DiaSemana = :Dia")}, UpdateKind::Insert);
    add("Horario", gen, {QStringLiteral(" Horario = :Old_Horario")}, UpdateKind::Delete);
    add("Prestador", gen, {QStringLiteral(" Prestador = :Old_DNI")}, UpdateKind::Delete);
    // Dia is a midnight: the day an exception starts on counts from its midnight, so an
    // exception from 10:00 drops its own day too.
    add("ExcepcionHorario", gen, {QStringLiteral(" Dia <= :Old_Fin AND Dia + 1 > :Old_Inicio")}, UpdateKind::Delete);
    // Both the old and the new dates are dropped: an exception moved from the 5th to the 9th gives
    // the 5th its hours back and changes those of the 9th.
    add("ExcepcionHorario", gen,
        {QStringLiteral("(Dia <= :Old_Fin AND Dia + 1 > :Old_Inicio) OR (Dia <= :Fin AND Dia + 1 > :Inicio)")},
        UpdateKind::Modify);
    add("ExcepcionHorario", gen, {QStringLiteral(" Dia <= :Fin AND Dia + 1 > :Inicio")}, UpdateKind::Insert);
    // An appointment from 10:00 to 10:40 marks the 20-minute slots of 10:00 and 10:20 but not
    // 10:40. Slots of provider 0 are marked too, since they count the appointments whose provider
    // is null and the equality would not reach them.
    const QString nuevo =
        QStringLiteral("(Inicio >= :Inicio AND Inicio < :Fin AND (Prestador = :Prestador OR Prestador = 0))");
    const QString viejo =
        QStringLiteral("(Inicio >= :Old_Inicio AND Inicio < :Old_Fin AND (Prestador = :Old_Prestador OR Prestador = 0))");
    add("Turno", marca, {nuevo}, UpdateKind::Insert);
    // Covers the old and new times and providers, so the slot an appointment leaves is recounted
    // together with the one it takes.
    add("Turno", marca, {nuevo, QStringLiteral(" OR "), viejo}, UpdateKind::Modify);
    add("Turno", marca, {viejo}, UpdateKind::Delete);
}

void TEntidadDisponibilidadTurno::DataModuleCreate()
{
    TValidatedDataEntity::DataModuleCreate();
    // The broker gives the database once construction is over: the request follows from the
    // event loop, and is dropped with the instance if it goes first.
    QCoreApplication* app = QCoreApplication::instance();
    // Entities made inside a worker stop here, so only instances living on the main thread ask for
    // the global worker.
    if (!app || QThread::currentThread() != app->thread() || !CurrentAjustes().DoFutureGen) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Asked again because the setting may have changed while the call waited in the event
            // loop.
            if (CurrentAjustes().DoFutureGen) CurrentScheduler().startBackground(*this);
        },
        Qt::QueuedConnection);
}

void TEntidadDisponibilidadTurno::DataModuleDestroy()
{
    // Given back to the broker that handed them out; errors do not stop the rest.
    for (QPointer<TDataEntity>* p : {&FPeriodo, &FExcepcion, &FHorario, &FPrestador, &FTurno}) {
        if (!*p) continue;
        // A child exception came from the schedule entity's findOrAskChild, not from the broker's
        // getEntity, so the pointer is dropped without releasing anything.
        if (p == &FExcepcion && FChildExcepcion) {
            *p = nullptr;
            continue;
        }
        // Periods are obtained only as a child of the schedule entity, so they are not given back
        // to the broker either.
        if (p == &FPeriodo) {
            *p = nullptr;
            continue;
        }
        try {
            if (TEntityBroker* b = (*p)->MyEntityBroker()) b->releaseEntity(*p);
        } catch (...) {
        }
        *p = nullptr;
    }
    TValidatedDataEntity::DataModuleDestroy();
}

// ---------------------------------------------------------------------------------------------
// Cached entities

TDataEntity* TEntidadDisponibilidadTurno::fromBroker(const QString& Clase)
{
    TEntityBroker* broker = MyEntityBroker();
    // Null means the class is not available, and callers turn that into another way of working: no
    // Prestador gives slots for provider 0, no Horario gives the settings' hours. A null is not
    // remembered, so the next call asks again.
    if (!broker || !broker->EntityExists(Clase)) return nullptr;
    return broker->getEntity(Clase, TEntityType::etOther);
}

void TEntidadDisponibilidadTurno::prepare(TDataEntity* e)
{
    if (!e) return;
    e->setSegundoPlano(segundoPlano());
    // Runs on each access because Query may have been moved to another database since the entity
    // was cached. On a change the entity is closed first, so no rows from the former connection
    // remain, and it then reads inside Query's transaction.
    if (e->GetDatabase() == Query->GetDatabase()) return;
    e->Close();
    e->SetDatabase(Query->GetDatabase());
    e->Query->SetTransaction(Query->GetTransaction());
}

TDataEntity* TEntidadDisponibilidadTurno::Prestador()
{
    if (!FPrestador) FPrestador = fromBroker(QStringLiteral("Prestador"));
    prepare(FPrestador);
    return FPrestador;
}

TDataEntity* TEntidadDisponibilidadTurno::Horario()
{
    if (!FHorario) FHorario = fromBroker(QStringLiteral("Horario"));
    prepare(FHorario);
    return FHorario;
}

TDataEntity* TEntidadDisponibilidadTurno::Periodo()
{
    // A child of the schedule entity, showing the periods of its current row.
    if (!FPeriodo)
        if (auto* h = dynamic_cast<TValidatedDataEntity*>(Horario()))
            FPeriodo = h->findOrAskChild(QStringLiteral("PeriodoHorario"));
    prepare(FPeriodo);
    return FPeriodo;
}

TDataEntity* TEntidadDisponibilidadTurno::Excepcion()
{
    // Under the schedule entity when there is one, so its rows are the current schedule's.
    if (!FExcepcion) {
        if (auto* h = dynamic_cast<TValidatedDataEntity*>(Horario())) {
            FExcepcion = h->findOrAskChild(QStringLiteral("ExcepcionHorario"));
            // DataModuleDestroy uses this flag to decide whether the entity goes back to the
            // broker. When the schedule has no such child, the result is null and the broker is
            // not tried.
            FChildExcepcion = FExcepcion != nullptr;
        } else {
            FExcepcion = fromBroker(QStringLiteral("ExcepcionHorario"));
            FChildExcepcion = false;
        }
    }
    prepare(FExcepcion);
    return FExcepcion;
}

// ---------------------------------------------------------------------------------------------
// Filters

void TEntidadDisponibilidadTurno::FilterDia(TDateTime Dia)
{
    // Equal bounds still make two criteria in applyFilter, so DoFilter asks for exactly one day
    // and not for its default span.
    FDesde = FHasta = Dia;
    applyFilter();
}

void TEntidadDisponibilidadTurno::FilterRange(TDateTime FromDay, TDateTime ToDay)
{
    FDesde = FromDay;
    FHasta = ToDay;
    applyFilter();
}

void TEntidadDisponibilidadTurno::FilterPrestador(int DNI)
{
    // A DNI of 0 or less removes the provider criterion; the day range set earlier stays in force.
    FFiltroPrestador = DNI;
    applyFilter();
}

void TEntidadDisponibilidadTurno::applyFilter()
{
    // Rebuilt from the stored day range and provider on each change, so the two filters combine
    // whatever order they are set in.
    Ffm.Clear();
    Field& dia = Query->FieldByName(QStringLiteral("Dia"));
    if (FDesde > 0) {
        // The lower bound must be added before the upper one: DoFilter takes the first Dia value
        // as the start and the second as the end.
        Ffm.Add(&dia, QStringLiteral(">="), Variant::FromDateTime(FDesde));
        Ffm.Add(&dia, QStringLiteral("<="), Variant::FromDateTime(FHasta));
    }
    if (FFiltroPrestador > 0)
        Ffm.Add(&Query->FieldByName(QStringLiteral("Prestador")), QStringLiteral("="), FFiltroPrestador);
    DoFilter(Ffm, false);
}

void TEntidadDisponibilidadTurno::DoFilter(TFieldMatchList& Criteria, bool Adding)
{
    if (Criteria.Count() == 0) {
        ClearFilter();
        return;
    }
    QList<TDateTime> dias;
    for (int i = 0; i < Criteria.Count(); ++i) {
        if (Criteria.getFieldName(i).compare(QLatin1String("Dia"), Qt::CaseInsensitive) != 0) continue;
        const Variant v = Criteria.getValue(i);
        if (v.isEmptyOrNull()) continue;
        const TDateTime d = std::floor(v.toDateTime());
        // Days are stored as their midnight, so a lower bound of 10:00 would leave out the very
        // day it names.
        Criteria.setValue(i, Variant::FromDateTime(d));
        dias << d;
    }
    if (!dias.isEmpty()) {
        TDateTime desde = dias[0];
        // With a single Dia value the request covers 16 days: from the 1st it runs to the 16th,
        // both included.
        TDateTime hasta = dias.size() > 1 ? dias[1] : desde + 15;
        const int edad = CurrentAjustes().MaxDispAge;
        const TDateTime hoy = std::floor(turnos::Now());
        // Days older than the purge limit are not requested. With a maximum age of 30 and today as
        // day 100, a filter from 20 to 90 asks for 70 to 90, and one from 20 to 40 asks for 70 to
        // 85. Only the request is moved; the criteria keep the user's days.
        if (edad > 0 && desde < hoy - edad) {
            desde = hoy - edad;
            if (hasta < desde) hasta = desde + 15;
        }
        // Requested before the filter is applied, so slots generated during this call are already
        // in the table by then.
        CurrentScheduler().requestRange(*this, ToQDate(desde), ToQDate(hasta));
    }
    TValidatedDataEntity::DoFilter(Criteria, Adding);
}

// ---------------------------------------------------------------------------------------------
// Generation

void TEntidadDisponibilidadTurno::bind(SqlStatement& st)
{
    // Repeated before each use, since Query's database and transaction can change after the
    // statements are built.
    if (st.GetDatabase() != Query->GetDatabase()) st.SetDatabase(Query->GetDatabase());
    if (st.GetTransaction() != Query->GetTransaction()) st.SetTransaction(Query->GetTransaction());
}

Transaction& TEntidadDisponibilidadTurno::transaction()
{
    Transaction* tr = Query->GetTransaction();
    // Callers rely on getting a started transaction. The retaining commits and rollbacks used here
    // leave it open, so the next call normally finds it running.
    if (!tr) throw EEntityException(QStringLiteral("La disponibilidad no tiene base de datos"));
    if (!tr->InTransaction()) tr->StartTransaction();
    return *tr;
}

void TEntidadDisponibilidadTurno::GenerarRango(TDateTime Desde, TDateTime Hasta)
{
    // GenerarDia, DepurarAnteriores and VerificarActuales take this lock again on the same thread,
    // so the module mutex has to stay a recursive one.
    ModuleGuard lock(ModuleMutex());
    Transaction& tr = transaction();
    try {
        // Purging comes first, so the list of generated days below is read after the old rows have
        // gone.
        if (LastPurge().isNull()) DepurarAnteriores();
        bind(*GenD);
        const TDateTime desde = std::floor(Desde), hasta = std::floor(Hasta);
        GenD->ParamByName(QStringLiteral("Inicio")).SetAsDateTime(desde);
        GenD->ParamByName(QStringLiteral("Fin")).SetAsDateTime(hasta);
        QSet<qint64> hechos;
        // Collects whole day numbers. The cursor is closed before the loop below, where GenerarDia
        // commits after each day.
        for (GenD->ExecQuery(); !GenD->Eof(); GenD->Next()) hechos.insert(qint64(std::floor(GenD->Field(0).AsDateTime())));
        GenD->Close();
        // Both ends are included: equal days generate one day, and an end before the start
        // generates none.
        for (TDateTime d = desde; d <= hasta; d += 1)
            if (!hechos.contains(qint64(d))) GenerarDia(d);
        // Counts once after the whole range. It takes the pending slots of other days as well,
        // such as those an edited appointment marked.
        VerificarActuales();
    } catch (...) {
        // Days already committed by GenerarDia survive this rollback. An ordinary failure in a
        // single day does not come here: GenerarDia logs it and the range goes on.
        GenD->Close();
        if (tr.InTransaction()) tr.RollbackRetaining();
        throw;
    }
}

void TEntidadDisponibilidadTurno::DepurarAnteriores()
{
    ModuleGuard lock(ModuleMutex());
    const int edad = CurrentAjustes().MaxDispAge;
    const QDate hoy = ToQDate(turnos::Now());
    // Runs at most once per date, and not at all when the maximum age is 0 or less.
    if (edad <= 0 || LastPurge() == hoy) return;
    Transaction& tr = transaction();
    const TDateTime limite = FromQDate(hoy) - edad;
    // Both tables are purged in one commit. If a DispTGen row outlived its slots, the day would
    // count as generated and stay empty.
    for (SqlStatement* st : {OldDelD.get(), OldDelG.get()}) {
        bind(*st);
        st->ParamByName(QStringLiteral("Dia")).SetAsDateTime(limite);
        st->ExecQuery();
    }
    tr.CommitRetaining();
    // Set only after the commit, so a purge that fails is tried again.
    LastPurge() = hoy;
}

void TEntidadDisponibilidadTurno::GenerarDia(TDateTime Dia)
{
    // Expects a day with no DispTGen rows, as GenerarRango ensures. Only the slots are deleted
    // here, so registering the same day, provider and schedule twice would break the primary key
    // and roll the day back.
    ModuleGuard lock(ModuleMutex());
    const TDateTime dia = std::floor(Dia);
    Transaction& tr = transaction();
    try {
        for (SqlStatement* st : {DDel.get(), DAdd.get(), GenReg.get()}) bind(*st);
        DDel->ParamByName(QStringLiteral("Dia")).SetAsDateTime(dia);
        DDel->ExecQuery();
        // Values that hold for the whole day are set once. The provider is set per row below, the
        // schedule in the two paths, and the start and end per slot in emitSlots.
        DAdd->ParamByName(QStringLiteral("Dia")).SetAsDateTime(dia);
        GenReg->ParamByName(QStringLiteral("Dia")).SetAsDateTime(dia);
        GenReg->ParamByName(QStringLiteral("DiaSemana")).SetAsInteger(diaSemana(dia));
        if (TDataEntity* p = Prestador()) {
            struct Fila {
                int dni;
                int horario;
                Variant dur;
            };
            // The providers are copied out first, so the queries run for each of them do not
            // depend on this cursor staying where it is.
            QList<Fila> filas;
            // Read afresh every day: providers change while the instance lives.
            p->Close();
            p->ClearFilter();
            p->Open();
            Field* dni = p->Query->FindField(QStringLiteral("DNI"));
            Field* horario = p->Query->FindField(QStringLiteral("Horario"));
            Field* dur = p->Query->FindField(QStringLiteral("DurTurno"));
            for (p->Query->First(); dni && !p->Query->Eof(); p->Query->Next())
                filas.append({dni->AsInteger(), horario && !horario->IsNull() ? horario->AsInteger() : 0,
                              dur ? dur->Value() : Variant::Null()});
            // With an empty provider list nothing is inserted in DispTGen, so the day still counts
            // as not generated and the next pass takes it again.
            for (const Fila& f : filas) {
                DAdd->ParamByName(QStringLiteral("Prestador")).SetAsInteger(f.dni);
                GenReg->ParamByName(QStringLiteral("Prestador")).SetAsInteger(f.dni);
                // A provider without a schedule code works the settings' hours, even when
                // schedules exist.
                if (Horario() && f.horario > 0)
                    schedulePath(dia, f.horario, lengthFor(f.dur));
                else
                    settingsPath(dia, lengthFor(f.dur));
            }
        } else {
            // Without a provider entity the slots belong to provider 0, which VerificarActuales
            // matches with appointments that have no provider.
            DAdd->ParamByName(QStringLiteral("Prestador")).SetAsInteger(0);
            GenReg->ParamByName(QStringLiteral("Prestador")).SetAsInteger(0);
            if (Horario())
                schedulePath(dia, 0, lengthFor(0));
            else
                settingsPath(dia, lengthFor(0));
        }
    } catch (const std::exception& e) {
        // The day stays as it was; a later pass tries again.
        if (tr.InTransaction()) tr.RollbackRetaining();
        EntityLog(QStringLiteral("[%1] no se pudo generar el día %2: %3")
                      .arg(Clase(), ToQDate(dia).toString(QStringLiteral("dd/MM/yyyy")), errorText(e)));
    }
    // After a rollback there is nothing left to commit. On success the day's slots and its
    // DispTGen rows become visible together.
    if (tr.InTransaction()) tr.CommitRetaining();
}

void TEntidadDisponibilidadTurno::schedulePath(TDateTime Dia, int S, int L)
{
    TDataEntity* h = Horario();
    h->Close();
    // Code 0 means no particular schedule: the filter is cleared and the first one found is used.
    if (S != 0) {
        TFieldMatchList criterio;
        criterio.Add(&h->Query->FieldByName(QStringLiteral("Codigo")), QStringLiteral("="), S);
        h->Filter(criterio, false);
    } else {
        h->ClearFilter();
    }
    h->Open();
    h->Query->First();
    // If the schedule is not found, the requested code is registered with no periods, and only
    // exceptions can give the day hours.
    const int codigo = h->Query->Eof() ? S : h->Query->FieldByName(QStringLiteral("Codigo")).AsInteger();
    Spans spans;
    if (!h->Query->Eof())
        if (TDataEntity* per = Periodo()) {
            // Periodo shows the periods of the schedule's current row, so the schedule must stay
            // open on that row while they are read. The criterion narrows them to the weekday of
            // Dia.
            per->Close();
            TFieldMatchList criterio;
            criterio.Add(&per->Query->FieldByName(QStringLiteral("Dia")), QStringLiteral("="), diaSemana(Dia));
            per->Filter(criterio, false);
            if (!per->Active()) per->Open();
            const Field& ini = per->Query->FieldByName(QStringLiteral("Inicio"));
            const Field& fin = per->Query->FieldByName(QStringLiteral("Fin"));
            for (per->Query->First(); !per->Query->Eof(); per->Query->Next())
                spans.push_back({MinuteOfDay(ini.AsDateTime()), MinuteOfDay(fin.AsDateTime())});
            per->Close();
        }
    applyExceptions(Dia, spans);
    // The code actually used is registered, not the 0 that may have been asked for, so deleting
    // that schedule finds the days built from it.
    GenReg->ParamByName(QStringLiteral("Horario")).SetAsInteger(codigo);
    emitSlots(Dia, spans, L);
    // Closed last, because the exceptions read above may be a child that follows the schedule's
    // current row.
    h->Close();
}

void TEntidadDisponibilidadTurno::settingsPath(TDateTime Dia, int L)
{
    const Ajustes a = CurrentAjustes();
    const int w = diaSemana(Dia);
    // Takes two pairs of entry and exit hours for the weekday, the false pair and the true pair.
    Spans spans = SettingsSpans(a.Entrada(false, w), a.Salida(false, w), a.Entrada(true, w), a.Salida(true, w));
    // A schedule's exceptions belong to that schedule, not to the settings' hours.
    if (!Horario()) applyExceptions(Dia, spans);
    // Schedule 0 marks days built from the settings.
    GenReg->ParamByName(QStringLiteral("Horario")).SetAsInteger(0);
    emitSlots(Dia, spans, L);
}

void TEntidadDisponibilidadTurno::applyExceptions(TDateTime Dia, Spans& spans)
{
    TDataEntity* ex = Excepcion();
    if (!ex) return;
    if (!ex->Active()) ex->Open();
    const Field& tipo = ex->Query->FieldByName(QStringLiteral("Tipo"));
    const Field& ini = ex->Query->FieldByName(QStringLiteral("Inicio"));
    const Field& fin = ex->Query->FieldByName(QStringLiteral("Fin"));
    const TDateTime d = std::floor(Dia);
    // Skips the exceptions that ended before the day, then stops at the first one starting on or
    // after the next midnight. Stopping there relies on the rows coming in order of their start.
    ex->Query->First();
    while (!ex->Query->Eof() && fin.AsDateTime() < d) ex->Query->Next();
    for (; !ex->Query->Eof() && ini.AsDateTime() < d + 1; ex->Query->Next()) {
        int a = 0, b = 0;
        if (!ClipToDay(ini.AsDateTime(), fin.AsDateTime(), d, a, b)) continue;
        // Type 0 adds hours and the other types remove them. Rows are applied in turn, each on the
        // spans the previous one left.
        if (tipo.AsInteger() == 0)
            AddSpan(spans, a, b);
        else
            CutSpan(spans, a, b);
    }
    ex->Close();
}

void TEntidadDisponibilidadTurno::emitSlots(TDateTime Dia, const Spans& spans, int L)
{
    if (L <= 0) {
        EntityLog(QStringLiteral("[%1] duración de turno no válida (%2 minutos): el día %3 queda sin turnos")
                      .arg(Clase())
                      .arg(L)
                      .arg(ToQDate(Dia).toString(QStringLiteral("dd/MM/yyyy"))));
    } else {
        SqlParam inicio = DAdd->ParamByName(QStringLiteral("Inicio"));
        SqlParam fin = DAdd->ParamByName(QStringLiteral("Fin"));
        // Each start t gives a slot of L minutes: t = 600 with L = 20 is stored as 10:00 to 10:20.
        // Day and provider were already set by GenerarDia.
        for (int t : SlotStarts(spans, L)) {
            inicio.SetAsDateTime(atMinute(Dia, t));
            fin.SetAsDateTime(atMinute(Dia, t + L));
            DAdd->ExecQuery();
        }
    }
    // Registered even when no slot came out, as on a closed day or with a length of 0; otherwise
    // the day would be generated again on each pass.
    GenReg->ExecQuery();
}

// ---------------------------------------------------------------------------------------------
// Counting

void TEntidadDisponibilidadTurno::VerificarActuales()
{
    ModuleGuard lock(ModuleMutex());
    Transaction& tr = transaction();
    TEntityBroker* broker = MyEntityBroker() ? MyEntityBroker() : EntityBroker();
    // With no appointments to count, the pending slots become free at once, and no changed days
    // are announced.
    if (!broker || !broker->EntityExists(QStringLiteral("Turno"))) {
        bind(*AGUpd);
        AGUpd->ExecQuery();
        tr.CommitRetaining();
        return;
    }
    try {
        for (SqlStatement* st : {AUpd.get(), APend.get(), CntPrestador.get(), CntSinPrestador.get()}) bind(*st);
        struct Slot {
            TDateTime dia, inicio;
            int prestador;
        };
        // The pending slots are read in full and the cursor closed before the updates, which
        // change the very column it selects on.
        QList<Slot> pendientes;
        for (APend->ExecQuery(); !APend->Eof(); APend->Next())
            pendientes.append({APend->Field(0).AsDateTime(), APend->Field(1).AsDateTime(), APend->Field(3).AsInteger()});
        APend->Close();
        for (const Slot& s : pendientes) {
            // Whole milliseconds from the slot's minute, so the probe is exactly 43.2 s away.
            const qint64 ms = qint64(std::llround((s.inicio - std::floor(s.inicio)) * kMsPerDay));
            const TDateTime base = std::floor(s.inicio);
            SqlStatement& cnt = s.prestador != 0 ? *CntPrestador : *CntSinPrestador;
            // For a 10:00 slot the probe is 10:00:43.2 and Desde is 09:59:16.8. An appointment
            // from 09:40 to 10:00 has ended by the probe and does not count; one from 10:00 to
            // 10:20 counts in both columns, even if its stored time is slightly off.
            cnt.ParamByName(QStringLiteral("Sonda")).SetAsDateTime(base + double(ms + kProbeMs) / kMsPerDay);
            cnt.ParamByName(QStringLiteral("Desde")).SetAsDateTime(base + double(ms - kProbeMs) / kMsPerDay);
            if (s.prestador != 0) cnt.ParamByName(QStringLiteral("Prestador")).SetAsInteger(s.prestador);
            cnt.ExecQuery();
            const int filas = cnt.Field(0).AsInteger();
            int n = cnt.Field(1).AsInteger();
            cnt.Close();
            // Covered, but by no appointment that starts here: one from 09:40 to 10:20 leaves the
            // 10:00 slot at -2. QueryCalcFields then shows it as not available, while 0 would make
            // it free.
            if (n == 0 && filas > 0) n = -2;
            AUpd->ParamByName(QStringLiteral("Entregado")).SetAsInteger(n);
            AUpd->ParamByName(QStringLiteral("Dia")).SetAsDateTime(s.dia);
            AUpd->ParamByName(QStringLiteral("Inicio")).SetAsDateTime(s.inicio);
            AUpd->ParamByName(QStringLiteral("Prestador")).SetAsInteger(s.prestador);
            AUpd->ExecQuery();
            AddChangedDay(ToQDate(s.dia));
        }
    } catch (const std::exception& e) {
        // The slots stay uncounted; a later pass counts them.
        APend->Close();
        if (tr.InTransaction()) tr.RollbackRetaining();
        EntityLog(QStringLiteral("[%1] no se pudo contar la disponibilidad: %2").arg(Clase(), errorText(e)));
    }
    // Committed before announcing, so whoever reads the days again from another connection finds
    // the new counts.
    if (tr.InTransaction()) tr.CommitRetaining();
    announceChanges();
}

// Handles the whole shared list of changed days, not just those of this instance. On the main
// thread the handlers run at once; on another thread the days are posted there.
void TEntidadDisponibilidadTurno::announceChanges()
{
    ChangedDays& c = DiasCambiados();
    QList<QDate> dias;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.dias.isEmpty()) return;
        QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread()) {
            // The handlers read the list while it is held.
            EntityChanged();
            DoEntityChanged();
            // Runs with the list's mutex held, so a handler must not lock it again: a std::mutex
            // cannot be taken twice by the same thread.
            if (GenerationNotifier* n = Notifier()) n->runHandlers(c.dias);
            c.dias.clear();
            return;
        }
        // Takes the days and empties the shared list in one step under the lock; posting waits
        // until the lock is released.
        dias.swap(c.dias);
    }
    // A worker's own broker has no listener: the days go to the main thread.
    PostDaysChanged(dias);
}

void TEntidadDisponibilidadTurno::eliminarDisponibilidad()
{
    ModuleGuard lock(ModuleMutex());
    // Fetched before the try so that the handler can roll back. It is null when there is no
    // database; transaction() then throws and the error is only logged.
    Transaction* tr = Query->GetTransaction();
    try {
        Transaction& t = transaction();
        bind(*IBEmptyDisp);
        for (const char* tabla : {"DisponibilidadT", "DispTGen"}) {
            // A table name cannot be an SQL parameter, so the second line of the statement is
            // replaced for each table.
            IBEmptyDisp->SQL()[1] = QString::fromLatin1(tabla);
            IBEmptyDisp->ExecQuery();
        }
        // Both tables are emptied in one commit, so no day stays registered as generated without
        // its slots.
        t.CommitRetaining();
    } catch (const std::exception& e) {
        if (tr && tr->InTransaction()) tr->RollbackRetaining();
        EntityLog(QStringLiteral("[%1] no se pudo eliminar la disponibilidad: %2").arg(Clase(), errorText(e)));
    }
}
