#pragma once
// TRHistoriaClinica: the patient's sheet ("Básico") followed by the entries of the clinical
// history: every entry, or only the current one (SoloActual).

#include "modules/registry/pacientes/URPacienteBase.h"

namespace qx {
class TfrDBDataSet;
}

class TRHistoriaClinica : public TRPacienteBase {
    Q_OBJECT
    QX_REPORT_CLASS(TRHistoriaClinica, TRPacienteBase)
public:
    TRHistoriaClinica();
    ~TRHistoriaClinica() override;

    static QString ClaseEntidad() { return QStringLiteral("HistoriaClinica"); }
    static QString Nombre() { return QStringLiteral("Básico"); }

    // True while the entries start at the current one; set true it prints the current entry
    // alone, false every entry from the first to the last.
    bool SoloActual() const;
    void SetSoloActual(bool Value);

    // The report dataset of the entries.
    qx::TfrDBDataSet* Entradas() const { return FEntradas; }

protected:
    void initialize() override;

private:
    qx::TfrDBDataSet* FEntradas = nullptr;
};
