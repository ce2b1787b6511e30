#pragma once
// TREstudioHistoriaClinica: the request ("receta") of a study: one A5 page with "Rp/", the
// patient and the insurer named in the request, the study, the elements to print and the
// diagnosis centred in the space below them; the request date and the page number at the
// foot. Lines that do not fit above the diagnosis go in two columns.

#include "modules/registry/pacientes/URPacienteBase.h"

#include <utility>
#include <vector>

namespace qx::estudios {

// Where the print lines and the diagnosis go, in the report's integer layout units.
struct TUbicacion {
    int e = 0;             // where the lines end (the column break)
    int diagnostico = 0;   // the diagnosis band's position
    std::vector<std::pair<int, int>> lineas;  // (column, position) of each line
};
// From the first line's position y0, the line height h, the number of lines n, the bottom
// limit B and the diagnosis band's height D.
TUbicacion UbicarSolicitados(int y0, int h, int n, int B, int D);

}  // namespace qx::estudios

class TREstudioHistoriaClinica : public TRPacienteBase {
    Q_OBJECT
    QX_REPORT_CLASS(TREstudioHistoriaClinica, TRPacienteBase)
public:
    TREstudioHistoriaClinica();
    ~TREstudioHistoriaClinica() override;

    static QString ClaseEntidad() { return QStringLiteral("EstudioHistoriaClinica"); }
    static QString Nombre() { return QStringLiteral("Receta"); }

    // The request's print lines are asked for first, so that the lines' band finds them.
    void SetEntity(TDataEntity* Value) override;

    qx::TfrDBDataSet* frDBEstudioHistoriaClinica = nullptr;
    qx::TfrDBDataSet* frDBSolicitados = nullptr;

protected:
    void initialize() override;
    void ReporteBeginDoc() override;

private:
    void construir(qx::TfrReport& Reporte, qx::TfrPage& Page);
};
