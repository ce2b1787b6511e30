#include "host/tests/HostTestSupport.h"

const EntityClass* TValidatedStandIn::StaticClass()
{
    static const MetaTemplate<TValidatedStandIn, TDataEntity> meta("TValidatedDataEntity");
    return &meta;
}
QX_DEFINE_ENTITY_CLASS(TEntidadPrueba)
QX_DEFINE_ENTITY_CLASS(TEntidadOtra)
QX_DEFINE_ENTITY_CLASS(TEntidadRota)
QX_DEFINE_ENTITY_CLASS(TEntidadSimple)
