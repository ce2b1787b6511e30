#pragma once
// TOdontogramaPrestacionForm: the odontogram window of the services module. Printing asks,
// when the insurers are there, which services to print (all, or those of one of the patient's
// insurers) and whether with notes; the services shown are back to all afterwards.

#include "dental/odontogramas/UFOdontograma.h"

#include <QPointer>

class TRelatedDataEntity;

class TOdontogramaPrestacionForm : public TOdontogramaForm {
    Q_OBJECT
    QX_FORM_CLASS(TOdontogramaPrestacionForm, TOdontogramaForm)

public:
    TOdontogramaPrestacionForm();
    ~TOdontogramaPrestacionForm() override;

    static double Version() { return 1.01; }

    void SetUpReport() override;
    void Imprimir(TDataEntity* Sender) override;
    // The report made by the last SetUpReport; none when it was cancelled.
    TFRBaseReport* Reporte() const { return FReporte.get(); }

private:
    void restorePrestaciones();
    QPointer<TRelatedDataEntity> FPHIjas;
    bool FDisabled = false;
};
