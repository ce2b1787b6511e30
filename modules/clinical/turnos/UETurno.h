#pragma once
// TEntidadTurno: the practice's appointments (table Turno, states in EstadoTurno): a patient,
// a provider, the patient's insurer, start and end, a state and free notes. The number comes
// from the generator scTurno when the row is posted.
//
// Patients, providers and insurers are valid parents only for their cascades: deleting a
// patient deletes their appointments, deleting a provider or an insurer empties that column
// (removing one patient's insurer link, only in that patient's appointments),
// renumbering a patient or provider carries into the appointments. Appointments are a
// top-level entry of the main menu.

#include "framework/views/UValidatedDataEntity.h"

#include "platform/core/DateTime.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace qx::turnos {

// What the module's settings give the appointments: the default length in minutes and the
// practice's address, telephones and e-mail for the printed notice. The settings page sets
// the function; without one the length is 15 minutes and the practice data are empty.
struct Ajustes {
    int DurTurno = 15;
    QString Address;
    QString Telephone;
    QString Email;
};
using AjustesFunction = std::function<Ajustes()>;
void SetAjustesFunction(AjustesFunction ajustes);
Ajustes CurrentAjustes();

// The clock new appointments start from; tests put a fixed moment in (an empty function goes
// back to the system clock).
using NowFunction = std::function<qx::TDateTime()>;
void SetNowFunction(NowFunction now);
qx::TDateTime Now();

}  // namespace qx::turnos

class TEntidadTurno : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadTurno, TValidatedDataEntity)

public:
    TEntidadTurno();
    ~TEntidadTurno() override;

    static QString Clase() { return QStringLiteral("Turno"); }
    static QString Nombre(bool IncluirAcc) { return IncluirAcc ? QStringLiteral("&Turnos") : QStringLiteral("Turnos"); }
    static bool Abstracta() { return false; }
    static void getCreateSQL(QStringList& Lista);
    static int LookupCount() { return 3; }
    static int ValidParentCount() { return 4; }
    static QString ValidParent(int i);
    static bool RequierePadre() { return false; }

    int SortGroupsCount() override { return 3; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    using TValidatedDataEntity::LookupData;
    void LookupData(int Index, qx::Field*& KeyField, qx::Field*& ShownField, QString& LookupClass,
                    QString& LookupKeyName, QString& LookupShownName, int& DependsOn) override;
    void SequencedData(int Index, std::unique_ptr<TSequencedData>& Data) override;
    QString getComplexFilterFields() override { return QStringLiteral("Inicio;Fin;Prestador;Paciente;Estado"); }
    void Open() override;
    void Close() override;
    bool ValidFieldContent(qx::Field* Field, bool InPost) override;
    void Validate() override;

    // The appointment length in whole minutes; writing 0 means the settings' default, a
    // negative length counts as positive.
    int DuracionTurno() const;
    void SetDuracionTurno(int Minutos);
    // The cached providers', work schedules' and schedule exceptions' entities; nullptr while
    // no module registers the class. Owned by the entity broker.
    TDataEntity* Prestador();
    TDataEntity* Horario();
    TDataEntity* Excepcion();

    // True when no appointment (of that provider, when one is given above 0) touches the span
    // from desde to hasta, ends included; hasta not above 0 stands for desde. One query.
    bool Disponible(qx::TDateTime desde, qx::TDateTime hasta, int Prestador);
    bool Disponible(qx::TDateTime desde, int Prestador) { return Disponible(desde, 0, Prestador); }
    bool Disponible(qx::TDateTime desde, qx::TDateTime hasta) { return Disponible(desde, hasta, 0); }
    bool Disponible(qx::TDateTime desde) { return Disponible(desde, 0, 0); }

    // The states (EstadoTurno, by description) and their source for drop-down lists.
    std::unique_ptr<qx::Query> QEstados;
    std::unique_ptr<TDEDataSource> DSEstados;
    // The free query of the overlap test.
    std::unique_ptr<qx::Query> QDisponibilidad;

    // Dataset handlers.
    void QueryAfterInsert(qx::DataSet& DataSet) override;
    void QueryCalcFields(qx::DataSet& DataSet);
    void QueryINICIOValidate(qx::Field& Sender);
    void QueryFINValidate(qx::Field& Sender);
    void QueryPRESTADORValidate(qx::Field& Sender);

    // The update statements Validate sets.
    static const char* const kModifySQL;
    static const char* const kInsertSQL;
    static const char* const kDeleteSQL;
    static const char* const kDiasDiferentes;

protected:
    void initialize() override;

private:
    TDataEntity* fromBroker(const QString& Clase);

    // The length as a fraction of a day, never negative.
    double FDurTurno = 0;
    QPointer<TDataEntity> FPrestador;
    QPointer<TDataEntity> FHorario;
    QPointer<TDataEntity> FExcepcion;
};
