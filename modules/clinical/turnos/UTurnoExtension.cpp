// The appointments module: the availability and appointment entities, the notice, the window
// and the settings page "Turnos".
#include "modules/clinical/turnos/UConfiguracionTurno.h"
#include "modules/clinical/turnos/UDispWorkers.h"
#include "modules/clinical/turnos/UEDisponibilidad.h"
#include "modules/clinical/turnos/UETurno.h"
#include "modules/clinical/turnos/UFDisponibilidad.h"
#include "modules/clinical/turnos/UFTurno.h"
#include "modules/clinical/turnos/URTurno.h"

#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

namespace {

class TTurnosExtension : public TOrvExtension {
public:
    void Register(IEstatus* StatusForm, IPrefStore* ConfigMan) override
    {
        if (StatusForm)
            StatusForm->SetEstatus(QStringLiteral("Creando pantallas: %1").arg(QStringLiteral("TConfiguracionTurnosForm")));
        if (!ConfiguracionTurnosForm) ConfiguracionTurnosForm = new TConfiguracionTurnosForm(nullptr);
        configForm = ConfiguracionTurnosForm;
        qx::turnos::InstallWorkerScheduler();
        qx::turnos::InstallDisponibilidadForms();
        TOrvExtension::Register(StatusForm, ConfigMan);
    }

    // The earliest shutdown hook: the workers stop here, and again (harmlessly) at Detach.
    void appClose() override { qx::turnos::StopWorkers(); }

    void Unregister() override
    {
        // No worker may outlive the classes and the code it runs.
        qx::turnos::RemoveDisponibilidadForms();
        qx::turnos::StopWorkers();
        qx::turnos::SetGenerationScheduler(nullptr);
        qx::turnos::ReleaseNotifier();
        TOrvExtension::Unregister();
        // Freed also while the application terminates: its code goes with this library.
        delete ConfiguracionTurnosForm;
        ConfiguracionTurnosForm = nullptr;
        configForm = nullptr;
    }

    void registerClasses(bool Register) override
    {
        // Removed in the order they were added.
        if (Register) {
            EntityBroker()->addClass(TEntidadDisponibilidadTurno::StaticClass());
            EntityBroker()->addClass(TEntidadTurno::StaticClass());
            ReportBroker().addClass(TReporteTurno::StaticClass());
            FormBroker()->addClass(TTurnoForm::StaticClass());
        } else {
            EntityBroker()->removeClass(TEntidadDisponibilidadTurno::StaticClass());
            EntityBroker()->removeClass(TEntidadTurno::StaticClass());
            ReportBroker().removeClass(TReporteTurno::StaticClass());
            FormBroker()->removeClass(TTurnoForm::StaticClass());
        }
    }
};

}  // namespace

QX_MODULE_OBJECT(TTurnosExtension)
