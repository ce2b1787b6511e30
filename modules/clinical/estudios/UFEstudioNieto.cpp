/*
 * Assembles the window for the elements inside a grouping element from the same shared parts, but
 * without a grid, and points the parent's name at the bound entity's source.
 */
#include "modules/clinical/estudios/UFEstudioNieto.h"

#include "framework/core/UDataEntity.h"

#include "platform/ui/DBControls.h"

using namespace qx;

QX_DEFINE_FORM_CLASS(TNietoEstudioForm)

void TNietoEstudioForm::initialize()
{
    TDEBaseForm::initialize();
    setWindowTitle(QStringLiteral("Elementos Agrupador"));
    QWidget* area = EditArea();
    DBTNombrePadre = estudios::NombrePadre(area);
    DEFramenombre = estudios::NombreFrame(area);
    // "Agrupador" is not offered here, so an element at this level cannot group others.
    DERadioGroupFrame1 = estudios::TipoFrame(area, {QStringLiteral("Cuantitativo"), QStringLiteral("Cualitativo")},
                                             {QStringLiteral("3"), QStringLiteral("0")});
    DECheckBoxFrame1 = estudios::ImprimirFrame(area);
}

void TNietoEstudioForm::SetDataEntity(TDataEntity* Value)
{
    TDEBaseForm::SetDataEntity(Value);
    DBTNombrePadre->SetDataSource(Value ? Value->Source.get() : nullptr);
}
