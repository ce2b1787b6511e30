/*
 * Assembles the window that edits a study's elements out of the shared parts, then hands the bound
 * entity's source to the parent's name and the entity itself to the grid of the next level.
 */
#include "modules/clinical/estudios/UFEstudioHijo.h"

#include "framework/core/UDataEntity.h"

#include "platform/ui/DBControls.h"

using namespace qx;

QX_DEFINE_FORM_CLASS(THijoEstudioForm)

void THijoEstudioForm::initialize()
{
    TDEBaseForm::initialize();
    setWindowTitle(QStringLiteral("Elementos Estudio"));
    QWidget* area = EditArea();
    DBTNombrePadre = estudios::NombrePadre(area);
    DEFramenombre = estudios::NombreFrame(area);
    // Captions and stored values pair by position: picking "Agrupador" stores 2.
    DERadioGroupFrame1 = estudios::TipoFrame(area, {QStringLiteral("Cuantitativo"), QStringLiteral("Cualitativo"), QStringLiteral("Agrupador")},
                                             {QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("2")});
    DECheckBoxFrame1 = estudios::ImprimirFrame(area);
    Hijos.Build(area);
}

void THijoEstudioForm::SetDataEntity(TDataEntity* Value)
{
    TDEBaseForm::SetDataEntity(Value);
    // Without an entity the label loses its source too.
    DBTNombrePadre->SetDataSource(Value ? Value->Source.get() : nullptr);
    Hijos.Bind(*this, Value);
}
