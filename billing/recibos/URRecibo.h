#pragma once
// TReporteRecibo: the printed receipt: number and date, who paid (with D.N.I. and insurer), the
// total in words and in figures, the concept, and the provider with the licence.

#include "framework/core/UDataEntity.h"
#include "framework/views/UFRTemplateReport.h"

#include <QPointer>

class TReporteRecibo : public TFRTemplateReport {
    Q_OBJECT
    QX_REPORT_CLASS(TReporteRecibo, TFRTemplateReport)
public:
    TReporteRecibo();
    ~TReporteRecibo() override;

    static QString ClaseEntidad() { return QStringLiteral("Recibo"); }
    static QString Nombre() { return QStringLiteral("Recibo"); }

    void SetEntity(TDataEntity* Value) override;
    // The providers' entity the licence is read from; nullptr without one.
    TDataEntity* MedicoDE() const { return FMedicoDE; }

protected:
    void initialize() override;
    void ReporteBeginDoc() override;
    void ReporteEnterRect(QStringList& memo, qx::TfrView& view) override;

private:
    QString nombreObraSocial(int Codigo);
    QPointer<TDataEntity> FMedicoDE;
};
