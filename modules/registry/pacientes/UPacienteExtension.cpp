// The patients module: its entity (with e-mail), report and window.
#include "modules/registry/pacientes/UEPaciente.h"
#include "modules/registry/pacientes/UEPaciente1V2.h"
#include "modules/registry/pacientes/UFPaciente.h"
#include "modules/registry/pacientes/URPacienteBase.h"

#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

namespace {

class TPacienteExtension : public TOrvExtension {
public:
    void registerClasses(bool Register) override
    {
        // Removed in the order they were added: nothing depends on which goes first.
        if (Register) {
            EntityBroker()->addClass(TEntidadPaciente::StaticClass());
            // The patient with e-mail, handed out for "Paciente" by its higher version.
            EntityBroker()->addClass(TEntidadPaciente1V2::StaticClass());
            ReportBroker().addClass(TRPacienteBase::StaticClass());
            FormBroker()->addClass(TPacienteForm::StaticClass());
        } else {
            EntityBroker()->removeClass(TEntidadPaciente::StaticClass());
            EntityBroker()->removeClass(TEntidadPaciente1V2::StaticClass());
            ReportBroker().removeClass(TRPacienteBase::StaticClass());
            FormBroker()->removeClass(TPacienteForm::StaticClass());
        }
    }
};

}  // namespace

QX_MODULE_OBJECT(TPacienteExtension)
