// The appointments module: its entity, notice and window. The availability entity, the
// availability generation and the settings page join here as they are built; until then the
// appointments take their default length from the settings' fallback.
#include "modules/clinical/turnos/UETurno.h"
#include "modules/clinical/turnos/UFTurno.h"
#include "modules/clinical/turnos/URTurno.h"

#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

namespace {

class TTurnosExtension : public TOrvExtension {
public:
    void registerClasses(bool Register) override
    {
        // Removed in the order they were added.
        if (Register) {
            EntityBroker()->addClass(TEntidadTurno::StaticClass());
            ReportBroker().addClass(TReporteTurno::StaticClass());
            FormBroker()->addClass(TTurnoForm::StaticClass());
        } else {
            EntityBroker()->removeClass(TEntidadTurno::StaticClass());
            ReportBroker().removeClass(TReporteTurno::StaticClass());
            FormBroker()->removeClass(TTurnoForm::StaticClass());
        }
    }
};

}  // namespace

QX_MODULE_OBJECT(TTurnosExtension)
