#pragma once
// TFormaDePagoForm: the payment methods' window: code and description first, discount or
// surcharge, whether the method is valid and its percentage; the filter strip shows all, the
// valid or the invalid ones.

#include "framework/views/UDEBaseForm.h"

class TDECheckBoxFrame;
class TDEDBEditFrame;
class TDERadioGroupFrame;
class TDERadioSearch;

class TFormaDePagoForm : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TFormaDePagoForm, TDEBaseForm)

public:
    TFormaDePagoForm();
    ~TFormaDePagoForm() override;

    static QString ClaseEntidad() { return QStringLiteral("FormaDePago"); }

    void SetDataEntity(TDataEntity* Value) override;

    TDERadioGroupFrame* DEFDctoRcgo = nullptr;
    TDEDBEditFrame* DEFCodigo = nullptr;
    TDEDBEditFrame* DEFDescripcion = nullptr;
    TDECheckBoxFrame* DEFValida = nullptr;
    TDEDBEditFrame* DEFPorcentaje = nullptr;
    TDERadioSearch* FiltrarValida = nullptr;

protected:
    void initialize() override;
};
