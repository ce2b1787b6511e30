/*
 * Places the entity class definitions of the schedule test entities in one translation unit.
 */
#include "modules/clinical/turnos/tests/TurnoHorarios.h"

namespace turnos_test {
QX_DEFINE_ENTITY_CLASS(TEntidadHorarioT)
QX_DEFINE_ENTITY_CLASS(TEntidadPeriodoT)
QX_DEFINE_ENTITY_CLASS(TEntidadExcepcionT)
}  // namespace turnos_test
