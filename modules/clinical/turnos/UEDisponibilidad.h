#pragma once
// TEntidadDisponibilidadTurno: the bookable slots of every provider and day (DisponibilidadT)
// and the register of the days generated (DispTGen). A day is generated from the provider's
// work schedule when a module gives the schedule classes ("Horario", "PeriodoHorario",
// "ExcepcionHorario"), else from the weekly hours of the appointments' settings; each slot
// then counts the appointments that start in it (Entregado: -1 not counted, 0 free, n taken,
// -2 covered by an earlier appointment).
//
// Changes to schedules and the removal of a provider drop the days' register rows, so those
// days are generated again; changes to appointments mark the slots they touch as not counted.
// Generation, purging and counting run under the module lock (UTurnosSync.h).

#include "framework/views/UValidatedDataEntity.h"

#include "modules/clinical/turnos/DispSpans.h"

#include "platform/core/DateTime.h"
#include "platform/db/SqlStatement.h"

#include <QPointer>
#include <memory>

class TEntidadDisponibilidadTurno : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadDisponibilidadTurno, TValidatedDataEntity)

public:
    TEntidadDisponibilidadTurno();
    ~TEntidadDisponibilidadTurno() override;

    static QString Clase() { return QStringLiteral("DisponibilidadTurno"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("&Disponibilidad") : QStringLiteral("Disponibilidad");
    }
    static bool Abstracta() { return false; }
    static void getCreateSQL(QStringList& Lista);
    static int ValidParentCount() { return 5; }
    static QString ValidParent(int i);

    int SortGroupsCount() override { return 1; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    // This entity always works on the database.
    void SetUseInMemory(bool Value) override;
    // A criterion on Dia asks the scheduler for that range first (see the .cpp).
    void DoFilter(TFieldMatchList& Criteria, bool Adding) override;
    void Validate() override;
    // A new instance asks the scheduler for advance generation when the settings want it
    // (the scheduler starts it once), as soon as the broker has given it its database.
    void DataModuleCreate() override;
    void DataModuleDestroy() override;

    // Generates every day of the range that has no register row, then counts.
    virtual void GenerarRango(qx::TDateTime Desde, qx::TDateTime Hasta);
    // Generates one day again: its slots are deleted and emitted anew, per provider.
    virtual void GenerarDia(qx::TDateTime Dia);
    // Deletes the slots and register rows older than the settings' maximum age, once a day.
    virtual void DepurarAnteriores();
    virtual void FilterDia(qx::TDateTime Dia);
    virtual void FilterRange(qx::TDateTime FromDay, qx::TDateTime ToDay);
    // 0 (or below) clears the provider filter.
    virtual void FilterPrestador(int DNI);
    int FiltroPrestador() const { return FFiltroPrestador; }
    // Counts the slots not yet counted against the appointments.
    virtual void VerificarActuales();
    // Empties both tables (the settings page's "Eliminar disponibilidad"); errors are rolled
    // back and logged.
    void eliminarDisponibilidad();

    // The cached entities generation reads; nullptr while no module registers the class.
    TDataEntity* Prestador();
    TDataEntity* Horario();
    TDataEntity* Periodo();
    TDataEntity* Excepcion();

    // Statements, bound to this entity's database when used.
    std::unique_ptr<qx::SqlStatement> GenD, DDel, DAdd, GenReg, AUpd, APend, OldDelD, OldDelG, AGUpd, IBEmptyDisp;
    // Counting one slot: the appointments covering its probe, for a provider and for none.
    std::unique_ptr<qx::SqlStatement> CntPrestador, CntSinPrestador;

    void QueryCalcFields(qx::DataSet& DataSet);

protected:
    void initialize() override;

private:
    void bind(qx::SqlStatement& st);
    qx::Transaction& transaction();
    // Moves a cached entity to this entity's database and transaction.
    void prepare(TDataEntity* e);
    TDataEntity* fromBroker(const QString& Clase);
    void applyFilter();
    void schedulePath(qx::TDateTime Dia, int Horario, int L);
    void settingsPath(qx::TDateTime Dia, int L);
    void applyExceptions(qx::TDateTime Dia, qx::turnos::Spans& spans);
    void emitSlots(qx::TDateTime Dia, const qx::turnos::Spans& spans, int L);
    void announceChanges();

    QPointer<TDataEntity> FPrestador, FHorario, FExcepcion, FPeriodo, FTurno;
    bool FChildExcepcion = false;  // the exception entity hangs under the schedule entity
    double FDesde = 0, FHasta = 0;
    int FFiltroPrestador = 0;
    TFieldMatchList Ffm;
};
