#pragma once
// THijoEstudioForm: the window of a study's elements; the study's name at the top and, below,
// the elements an element of kind "Agrupador" groups.

#include "modules/clinical/estudios/UFEstudioPartes.h"

#include "framework/views/UDEBaseForm.h"

class THijoEstudioForm : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(THijoEstudioForm, TDEBaseForm)

public:
    static QString ClaseEntidad() { return QStringLiteral("HijoEstudio"); }

    void SetDataEntity(TDataEntity* Value) override;

    qx::TDBText* DBTNombrePadre = nullptr;
    TDEDBEditFrame* DEFramenombre = nullptr;
    TDERadioGroupFrame* DERadioGroupFrame1 = nullptr;
    TDECheckBoxFrame* DECheckBoxFrame1 = nullptr;
    qx::estudios::HijosGrid Hijos;

protected:
    void initialize() override;
};
