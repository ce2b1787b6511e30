#pragma once
// TEntidadEstudioPendienteHC: the patient's requested studies not yet received, over the same
// table, statements and cascades as the requests. The study's kind comes from the catalogue,
// so a later entry can receive a multiple study element by element and a quantitative one as
// a number.

#include "modules/clinical/estudios/UEEstudioHC.h"

class TEntidadEstudioPendienteHC : public TEntidadEstudioHC {
    QX_ENTITY_CLASS(TEntidadEstudioPendienteHC, TEntidadEstudioHC)

public:
    static QString Clase() { return QStringLiteral("EstudioPendienteHistoriaClinica"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("Estudios &Pendientes") : QStringLiteral("Estudios Pendientes");
    }
    static bool Abstracta() { return false; }
    static int LookupCount() { return 2; }

    using TEntidadEstudioHC::LookupData;
    void LookupData(int Index, qx::Field*& KeyField, qx::Field*& ShownField, QString& LookupClass,
                    QString& LookupKeyName, QString& LookupShownName, int& DependsOn) override;
    // Its query pairs only the patient: it would refuse an unrelated entry of the patient.
    void BeforeParentUpdateRecord(qx::DataSet&, qx::UpdateKind, qx::UpdateAction&) override {}

protected:
    void initialize() override;
};
