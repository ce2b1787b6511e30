/*
 * Builds the study's edit controls once in initialize and ties the grid of elements to the entity
 * on each SetDataEntity.
 */
#include "modules/clinical/estudios/UFEstudio.h"

using namespace qx;

QX_DEFINE_FORM_CLASS(TEstudioForm)

void TEstudioForm::initialize()
{
    TDEBaseForm::initialize();
    setWindowTitle(QStringLiteral("Estudio"));
    QWidget* area = EditArea();
    // Captions and values pair by position: Cuantitativo 3, Cualitativo 0, Múltiple 1.
    DERadioGroupFrame1 = estudios::TipoFrame(area, {QStringLiteral("Cuantitativo"), QStringLiteral("Cualitativo"), QStringLiteral("Múltiple")},
                                             {QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("1")});
    DECheckBoxFrame1 = estudios::ImprimirFrame(area);
    Hijos.Build(area);
}

void TEstudioForm::SetDataEntity(TDataEntity* Value)
{
    TDEBaseForm::SetDataEntity(Value);
    Hijos.Bind(*this, Value);
}
