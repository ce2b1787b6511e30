/*
 * Places the entity class definitions of the two insurer test entities.
 */
#include "modules/clinical/turnos/tests/TurnoInsurers.h"

namespace turnos_test {
QX_DEFINE_ENTITY_CLASS(TEntidadObraSocialT)
QX_DEFINE_ENTITY_CLASS(TEntidadObraSocialPacienteT)
}  // namespace turnos_test
