#pragma once
// TEstudioForm: the studies window; the kind of result, whether the study is printed on the
// request form and, below, the elements of a multiple study.

#include "modules/clinical/estudios/UFEstudioPartes.h"

#include "framework/views/UDEBaseForm.h"

class TEstudioForm : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TEstudioForm, TDEBaseForm)

public:
    static QString ClaseEntidad() { return QStringLiteral("Estudio"); }

    void SetDataEntity(TDataEntity* Value) override;

    TDERadioGroupFrame* DERadioGroupFrame1 = nullptr;
    TDECheckBoxFrame* DECheckBoxFrame1 = nullptr;
    qx::estudios::HijosGrid Hijos;

protected:
    void initialize() override;
};
