/*
 * Shows one provider's insurers by name in the grid; the shared parts follow the base class at
 * each step, because its binding would otherwise replace the name's source.
 */
#include "modules/registry/insurers/UFObraSocialPrestador.h"

#include "framework/core/UDEGrid.h"

QX_DEFINE_FORM_CLASS(TObraSocialPrestadorForm)

void TObraSocialPrestadorForm::initialize()
{
    TDEBaseForm::initialize();
    Parts.Build(*this, QStringLiteral("Obras Sociales Prestador"), 130);
    DEGrid1->AddColumn(QStringLiteral("Descripcion"));
}

void TObraSocialPrestadorForm::SetDataEntity(TDataEntity* Value)
{
    TDEBaseForm::SetDataEntity(Value);
    Parts.Bind(Value);
}

void TObraSocialPrestadorForm::showEvent(QShowEvent* e)
{
    TDEBaseForm::showEvent(e);
    Parts.BindIfUnbound(DataEntity());
}
