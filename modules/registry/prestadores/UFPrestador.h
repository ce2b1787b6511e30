#pragma once
// TPrestadorForm: the providers window; below the edit frames, the insurers the provider works
// with, shown only while the insurers module is loaded.

#include "framework/views/UDEBaseForm.h"

class QFrame;
class TDEGrid;

class TPrestadorForm : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TPrestadorForm, TDEBaseForm)

public:
    static QString ClaseEntidad() { return QStringLiteral("Prestador"); }

    void SetDataEntity(TDataEntity* Value) override;

    QFrame* PanelOSocial = nullptr;
    TDEGrid* DEGridOSocial = nullptr;

protected:
    void initialize() override;
};
