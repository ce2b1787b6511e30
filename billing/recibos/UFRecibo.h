#pragma once
// TReciboForm: the receipts' window: the edit area adds the total (skipped by Tab), the filter
// strip narrows by payment method, patient and provider.

#include "framework/views/UDEBaseForm.h"

class TDEDBEditFrame;
class TDESearchLookupFrame;

class TReciboForm : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TReciboForm, TDEBaseForm)

public:
    TReciboForm();
    ~TReciboForm() override;

    static QString ClaseEntidad() { return QStringLiteral("Recibo"); }

    void SetDataEntity(TDataEntity* Value) override;

    TDEDBEditFrame* DEFTotal = nullptr;
    TDESearchLookupFrame* FiltrarFormaDePago = nullptr;
    TDESearchLookupFrame* FiltrarPaciente = nullptr;
    TDESearchLookupFrame* FiltrarPrestador = nullptr;

protected:
    void initialize() override;
};
