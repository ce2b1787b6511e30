#pragma once
// TEntidadPrestador: the practice's providers (table Prestador), keyed by their D.N.I., with
// their licence number, work schedule ("Horario", 0 for none) and the length of one
// appointment. Patients, clinical histories, appointments and billing rows name them.

#include "framework/views/UValidatedDataEntity.h"

#include <QPointer>

class TEntidadPrestador : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadPrestador, TValidatedDataEntity)

public:
    static QString Clase() { return QStringLiteral("Prestador"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("Presta&dores") : QStringLiteral("Prestadores");
    }
    static bool Abstracta() { return false; }
    static void getCreateSQL(QStringList& Lista);
    static int LookupCount() { return 1; }
    static int ValidParentCount() { return 1; }
    static QString ValidParent(int i) { return i == 0 ? QStringLiteral("Horario") : QString(); }
    // "Horario" only carries the cascades; providers are a top-level entry of the main menu.
    static bool RequierePadre() { return false; }

    int SortGroupsCount() override { return 2; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    using TValidatedDataEntity::LookupData;
    void LookupData(int Index, qx::Field*& KeyField, qx::Field*& ShownField, QString& LookupClass,
                    QString& LookupKeyName, QString& LookupShownName) override;
    void SetUpDivisibles(QStringList& List) override;
    void Validate() override;

    // The related entity of the provider's insurers ("ObraSocialPrestador"); nullptr while no
    // module registers it.
    TRelatedDataEntity* GetObraSocial();
    void QueryCalcFields(qx::DataSet& DataSet);

protected:
    void initialize() override;

    // Owned by the entity broker.
    QPointer<TRelatedDataEntity> FEOSocial;
};
