#pragma once
// TEntidadPaciente: the practice's patients (table Paciente), keyed by their D.N.I., with the
// clinical-history number (the D.N.I. until one is given), the family doctor (a provider's
// D.N.I., 0 for none) and free notes. Every clinical module works under a patient; the
// studies, dental-services, images, clinical-histories and odontograms modules link this unit
// too and reach the patient's insurers and provider through it.
//
// "Prestador" is a valid parent only for its cascades: deleting a provider clears the family
// doctor of its patients, renumbering one carries the new D.N.I. into them. Patients are a
// top-level entry of the main menu.

#include "framework/decor/UEDecorableEntity.h"

#include <QDate>
#include <QPointer>
#include <QString>
#include <functional>

namespace qx::pacientes {

// The age shown for a birth date on a given day: whole years ("1 Año", "2 Años"); under a year
// whole months ("1 Mes", "11 Meses"), counted across month and year ends; under a month the days
// ("1 Día", "25 Días"). Empty for a birth date of that day, a later one, or an invalid date.
QString AgeText(const QDate& birth, const QDate& today);

// Today's date as the patients' ages and the birth date warning see it; tests put a fixed day
// in (an empty function goes back to the system clock).
using TodayFunction = std::function<QDate()>;
void SetTodayFunction(TodayFunction today);
QDate Today();

}  // namespace qx::pacientes

class TEntidadPaciente : public TDecorableDataEntity {
    QX_ENTITY_CLASS(TEntidadPaciente, TDecorableDataEntity)

public:
    static QString Clase() { return QStringLiteral("Paciente"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("&Pacientes") : QStringLiteral("Pacientes");
    }
    static bool Abstracta() { return false; }
    static void getCreateSQL(QStringList& Lista);
    static int LookupCount() { return 1; }
    static int ValidParentCount() { return 1; }
    static QString ValidParent(int i) { return i == 0 ? QStringLiteral("Prestador") : QString(); }
    static bool RequierePadre() { return false; }

    int SortGroupsCount() override { return 2; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    using TDecorableDataEntity::LookupData;
    void LookupData(int Index, qx::Field*& KeyField, qx::Field*& ShownField, QString& LookupClass,
                    QString& LookupKeyName, QString& LookupShownName) override;
    void SetUpDivisibles(QStringList& List) override;
    void Validate() override;

    // The related entity of the patient's insurers ("ObraSocialPaciente"), linked to this
    // patient; nullptr while no module registers it (the insurers module is not loaded).
    TRelatedDataEntity* GetObraSocial();
    // The providers' entity; nullptr while no module registers "Prestador".
    TRelatedDataEntity* GetPrestador();

    // Dataset handlers.
    void QueryDNIChange(qx::Field& Sender);
    void QueryDNIValidate(qx::Field& Sender);
    void QueryFNACIMIENTOValidate(qx::Field& Sender);
    void QueryAfterInsert(qx::DataSet& DataSet) override;
    void QueryAfterEdit(qx::DataSet& DataSet) override;
    void QueryBeforePost(qx::DataSet& DataSet) override;
    void QueryCalcFields(qx::DataSet& DataSet) override;

    // The update statements Validate sets.
    static const char* const kModifySQL;
    static const char* const kInsertSQL;
    static const char* const kDeleteSQL;

protected:
    void initialize() override;

    // Both are owned by the entity broker; the pointers clear themselves when it frees them.
    QPointer<TRelatedDataEntity> FEOSocial;
    QPointer<TRelatedDataEntity> FEPrestador;
    // The H. Clínica last copied from the D.N.I. in this edit; while HC still holds it the user
    // has not typed one of their own, so it follows the D.N.I.
    qx::Variant FHCCopiada;
};
