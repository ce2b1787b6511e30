#pragma once
// TReporteTurno: the appointment notice handed to the patient. One A4 page with the current
// appointment: day and hours, patient (with D.N.I. and insurer), provider (with licence) and
// the practice's address, telephones and e-mail from the module's settings.

#include "framework/views/UFRTemplateReport.h"

#include <QPointer>

class TReporteTurno : public TFRTemplateReport {
    Q_OBJECT
    QX_REPORT_CLASS(TReporteTurno, TFRTemplateReport)
public:
    TReporteTurno();
    ~TReporteTurno() override;

    static QString ClaseEntidad() { return QStringLiteral("Turno"); }

    void SetEntity(TDataEntity* Value) override;
    // The providers' entity the licence is read from; nullptr without one.
    TDataEntity* PrestadorSource() const { return FPrestador; }

protected:
    void initialize() override;
    void ReporteBeginDoc() override;
    void ReporteEnterRect(QStringList& memo, qx::TfrView& view) override;

private:
    QPointer<TDataEntity> FPrestador;
};
