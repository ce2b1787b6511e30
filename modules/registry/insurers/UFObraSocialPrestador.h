#pragma once
// TObraSocialPrestadorForm: the insurers of one provider, reached from the provider's window; the
// edit area shows the provider's name and the linked insurer's general notes.

#include "modules/registry/insurers/UFObraSocial.h"

class TObraSocialPrestadorForm : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TObraSocialPrestadorForm, TDEBaseForm)

public:
    static QString ClaseEntidad() { return QStringLiteral("ObraSocialPrestador"); }

    void SetDataEntity(TDataEntity* Value) override;

    qx::insurers::LinkWindowParts Parts;

protected:
    void initialize() override;
    void showEvent(QShowEvent* e) override;
};
