/*
 * Binds a decorator to its entity, dropping the old subordinate before the base call so one
 * offered during it is kept.
 */
#include "modules/clinical/estudios/UModificadorBaseHC.h"

void TBaseHCDecorator::SetEntity(TDecorableDataEntity* Entity)
{
    FMyDataEntity = nullptr;
    TBaseDecorator::SetEntity(Entity);
    FHCEntity = Entity;
    if (Entity) SetUp();
}

void TBaseHCDecorator::getSubordinate(TRelatedDataEntity* Entity)
{
    if (Entity && Entity->ClaseEntidad() == ClaseSubordinada()) FMyDataEntity = Entity;
}
