#include "host/tests/HostTestSupport.h"

QX_DEFINE_ENTITY_CLASS(TValidatedDataEntity)
QX_DEFINE_ENTITY_CLASS(TEntidadPrueba)
QX_DEFINE_ENTITY_CLASS(TEntidadOtra)
QX_DEFINE_ENTITY_CLASS(TEntidadRota)
QX_DEFINE_ENTITY_CLASS(TEntidadSimple)
