#pragma once
// TRHistoriaClinicaImagenes: the clinical history "Con imágenes": the patient's sheet and the
// entries, then each of the patient's images with its date and file name.

#include "modules/registry/charts/URHistoriaClinica.h"

#include <QPointer>

class TEntidadImagenes;

class TRHistoriaClinicaImagenes : public TRHistoriaClinica {
    Q_OBJECT
    QX_REPORT_CLASS(TRHistoriaClinicaImagenes, TRHistoriaClinica)
public:
    TRHistoriaClinicaImagenes();
    ~TRHistoriaClinicaImagenes() override;

    static QString Nombre() { return QStringLiteral("Con imágenes"); }

    void SetEntity(TDataEntity* Value) override;
    qx::TfrDBDataSet* frDBImagenes() const { return FImagenesDS; }

protected:
    void initialize() override;
    void ReporteEnterRect(QStringList& memo, qx::TfrView& view) override;

private:
    void releaseImagenes();
    qx::TfrDBDataSet* FImagenesDS = nullptr;
    QPointer<TDataEntity> FImagenes;
    bool FPropias = false;
};
