#pragma once
// TObraSocialPacienteForm: the insurers of one patient, reached from the patient's window; the
// edit area shows the patient's name and the linked insurer's general notes.

#include "modules/registry/insurers/UFObraSocial.h"

class TObraSocialPacienteForm : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TObraSocialPacienteForm, TDEBaseForm)

public:
    static QString ClaseEntidad() { return QStringLiteral("ObraSocialPaciente"); }

    void SetDataEntity(TDataEntity* Value) override;

    qx::insurers::LinkWindowParts Parts;

protected:
    void initialize() override;
    void showEvent(QShowEvent* e) override;
};
