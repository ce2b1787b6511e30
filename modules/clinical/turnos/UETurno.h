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

#include "platform/core/Color.h"
#include "platform/core/DateTime.h"

#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <memory>

namespace qx::turnos {

// What the module's settings give the appointments and the availability: the default length
// in minutes, the practice's address, telephones and e-mail for the printed notice, how many
// days back availability is kept and how far ahead it is generated, whether it is generated in
// the background, the weekly hours and the availability window's colours. The settings page
// sets the function; without one the length is 15 minutes and the rest takes the page's
// defaults with no weekly hours.
struct Ajustes {
    int DurTurno = 15;
    QString Address;
    QString Telephone;
    QString Email;
    int MaxDispAge = 10;
    int MaxFutureGen = 365;
    bool DoFutureGen = false;
    // Minutes of the day per weekday (index 0 = Sunday) and cell: morning entry, morning
    // exit, afternoon entry, afternoon exit; 0 for an empty or invalid cell.
    std::array<std::array<int, 4>, 7> Horas{};
    qx::TColor FixedColor = qx::clBtnFace;
    qx::TColor AvailColor = qx::clWindow;
    qx::TColor UsedColor = qx::clGradientActiveCaption;
    qx::TColor OverlapColor = qx::clHighlight;
    qx::TColor UnusedColor = qx::clAppWorkSpace;

    // Weekday dia 1 (Sunday) to 7; 0 outside that range.
    int Entrada(bool tarde, int dia) const { return dia >= 1 && dia <= 7 ? Horas[std::size_t(dia - 1)][tarde ? 2 : 0] : 0; }
    int Salida(bool tarde, int dia) const { return dia >= 1 && dia <= 7 ? Horas[std::size_t(dia - 1)][tarde ? 3 : 1] : 0; }
};
using AjustesFunction = std::function<Ajustes()>;
void SetAjustesFunction(AjustesFunction ajustes);
// The same, remembering who installed it: ClearAjustesFunction removes it only for that owner,
// so a page going after its successor came leaves the successor's values in place.
void SetAjustesFunction(AjustesFunction ajustes, const void* owner);
void ClearAjustesFunction(const void* owner);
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

    // Dataset handlers. Posting and deleting apply and commit under the module lock: their
    // cascades mark availability slots, which the generation writes too.
    void QueryAfterInsert(qx::DataSet& DataSet) override;
    void QueryAfterEdit(qx::DataSet& DataSet) override;
    void QueryAfterPost(qx::DataSet& DataSet) override;
    void QueryAfterDelete(qx::DataSet& DataSet) override;
    void QueryCalcFields(qx::DataSet& DataSet);
    void QueryINICIOValidate(qx::Field& Sender);
    void QueryFINValidate(qx::Field& Sender);
    void moverFin(qx::TDateTime value);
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
    // The end still follows the start (the user has not given one of their own); set while
    // the entity moves the end itself.
    bool FFinSigue = false;
    bool FMoviendoFin = false;
    QPointer<TDataEntity> FPrestador;
    QPointer<TDataEntity> FHorario;
    QPointer<TDataEntity> FExcepcion;
};
