#pragma once
// TROdontogramaPrestacion: the odontogram report with the odontogram's services below the
// chart, one line per service: planned date, service, tooth (only for a real tooth), the
// row's insurer, performed date and, when asked, the notes. Replaces the plain report.

#include "dental/odontogramas/UROdontograma.h"

class TROdontogramaPrestacion : public TROdontograma {
    Q_OBJECT
    QX_REPORT_CLASS(TROdontogramaPrestacion, TROdontograma)
public:
    TROdontogramaPrestacion();
    ~TROdontogramaPrestacion() override;

    static double Version() { return 1.01; }

    bool PrintOSocial() const { return FPrintOS; }
    void SetPrintOSocial(bool Value);
    bool PrintObservaciones() const { return FPrintObs; }
    void SetPrintObservaciones(bool Value);

    TDataEntity* FindEntity(TDataEntity* Entity, const QString& Name, TDataEntity* Exclude, bool Children,
                            TDataEntity* From) override;

    qx::TfrDBDataSet* frDBPrestaciones = nullptr;

protected:
    void initialize() override;
    void ReporteEnterRect(QStringList& memo, qx::TfrView& view) override;

private:
    void showViews(const QString& Name, bool Visible);
    bool FPrintOS = true;
    bool FPrintObs = true;
};
