#pragma once
// TROdontograma: the patient's sheet followed by the current chart: date, provider, insurer,
// notes and the chart itself in the picture view "PictOdontograma", drawn in the state colours
// of the colour page at the printer's or the PDF's own resolution.

#include "modules/registry/pacientes/URPacienteBase.h"

#include "dental/charts/PanelOperaciones.h"

#include <QPointer>

class TColoresOperacion;
class TDBOdontograma;
class TOperacion;
namespace qx {
class TfrDBDataSet;
class TfrView;
}  // namespace qx

class TROdontograma : public TRPacienteBase {
    Q_OBJECT
    QX_REPORT_CLASS(TROdontograma, TRPacienteBase)
public:
    TROdontograma();
    ~TROdontograma() override;

    static QString ClaseEntidad() { return QStringLiteral("Odontograma"); }
    static QString Nombre() { return QStringLiteral("Básico"); }

    // Only a chart entity (by class name, as another module's descendant is one too).
    void SetEntity(TDataEntity* Value) override;

    TDBOdontograma* DBOdontograma1 = nullptr;
    qx::TfrDBDataSet* frDBOdontogramas = nullptr;
    TColoresOperacion* Colores() const;

    void DBOdontograma1AfterOperationLoad(TOperacion& Sender);

protected:
    void initialize() override;
    void FormCreate() override;
    void ReporteEnterRect(QStringList& memo, qx::TfrView& view) override;

private:
    QPointer<TColoresOperacion> FColores;
};
