/*
 * Shows one patient's insurers with name and member number in the grid; the shared parts are built
 * after the base window, bound after its binding and checked again on each show.
 */
#include "modules/registry/insurers/UFObraSocialPaciente.h"

#include "framework/core/UDEGrid.h"

QX_DEFINE_FORM_CLASS(TObraSocialPacienteForm)

void TObraSocialPacienteForm::initialize()
{
    TDEBaseForm::initialize();
    Parts.Build(*this, QStringLiteral("Obras Sociales Paciente"), 130);
    DEGrid1->AddColumn(QStringLiteral("Descripcion"));
    DEGrid1->AddColumn(QStringLiteral("Socio"));
}

void TObraSocialPacienteForm::SetDataEntity(TDataEntity* Value)
{
    TDEBaseForm::SetDataEntity(Value);
    Parts.Bind(Value);
}

void TObraSocialPacienteForm::showEvent(QShowEvent* e)
{
    TDEBaseForm::showEvent(e);
    Parts.BindIfUnbound(DataEntity());
}
