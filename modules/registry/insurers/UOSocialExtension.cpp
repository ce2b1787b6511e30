// The insurers module: the insurers and their links to patients and providers, with their
// windows.
#include "modules/registry/insurers/UEObraSocial.h"
#include "modules/registry/insurers/UEObraSocialPaciente.h"
#include "modules/registry/insurers/UEObraSocialPrestador.h"
#include "modules/registry/insurers/UFObraSocial.h"
#include "modules/registry/insurers/UFObraSocialPaciente.h"
#include "modules/registry/insurers/UFObraSocialPrestador.h"

#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/UDEFormBroker.h"

namespace {

// Adds the module's three entity classes and three window classes to their brokers, or takes them
// out again, depending on the flag. A window names its entity by the text of ClaseEntidad, so both
// halves belong together.
class TOSocialExtension : public TOrvExtension {
public:
    void registerClasses(bool Register) override
    {
        // Removed in the order they were added: nothing depends on which goes first.
        if (Register) {
            EntityBroker()->addClass(TEntidadObraSocial::StaticClass());
            EntityBroker()->addClass(TEntidadObraSocialPaciente::StaticClass());
            EntityBroker()->addClass(TEntidadObraSocialPrestador::StaticClass());
            FormBroker()->addClass(TObraSocialPacienteForm::StaticClass());
            FormBroker()->addClass(TObraSocialPrestadorForm::StaticClass());
            FormBroker()->addClass(TObraSocialForm::StaticClass());
        } else {
            // Mirrors the branch above class by class. A class added there needs its removal here
            // too, or the broker would keep it after the module has unregistered.
            EntityBroker()->removeClass(TEntidadObraSocial::StaticClass());
            EntityBroker()->removeClass(TEntidadObraSocialPaciente::StaticClass());
            EntityBroker()->removeClass(TEntidadObraSocialPrestador::StaticClass());
            FormBroker()->removeClass(TObraSocialPacienteForm::StaticClass());
            FormBroker()->removeClass(TObraSocialPrestadorForm::StaticClass());
            FormBroker()->removeClass(TObraSocialForm::StaticClass());
        }
    }
};

}  // namespace

// The class lives in an unnamed namespace, so it can be named only in this source file, and this
// line has to stay here.
QX_MODULE_OBJECT(TOSocialExtension)
