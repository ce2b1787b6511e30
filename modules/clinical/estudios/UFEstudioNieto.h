/*
 * Declares the form for the entity class "NietoEstudio", whose controls are shared parts created
 * in initialize().
 */
#pragma once
// TNietoEstudioForm: the window of the elements a grouping element groups.

#include "modules/clinical/estudios/UFEstudioPartes.h"

#include "framework/views/UDEBaseForm.h"

class TNietoEstudioForm : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TNietoEstudioForm, TDEBaseForm)

public:
    static QString ClaseEntidad() { return QStringLiteral("NietoEstudio"); }

    void SetDataEntity(TDataEntity* Value) override;

    // Null until initialize() has run; SetDataEntity dereferences it without a check, so the form
    // must be initialized first.
    qx::TDBText* DBTNombrePadre = nullptr;
    TDEDBEditFrame* DEFramenombre = nullptr;
    TDERadioGroupFrame* DERadioGroupFrame1 = nullptr;
    TDECheckBoxFrame* DECheckBoxFrame1 = nullptr;

protected:
    void initialize() override;
};
