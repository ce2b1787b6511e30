// The providers module: the entity "Prestador" and its window.
#include "modules/registry/prestadores/UEPrestador.h"
#include "modules/registry/prestadores/UFPrestador.h"

#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/UDEFormBroker.h"

namespace {

// Puts the module's entity and window classes into the brokers, or takes them out again.
class TPrestadorExtension : public TOrvExtension {
public:
    void registerClasses(bool Register) override
    {
        // Removal reverses the order of registration, so the window class is not left registered
        // without the entity it shows.
        if (Register) {
            EntityBroker()->addClass(TEntidadPrestador::StaticClass());
            FormBroker()->addClass(TPrestadorForm::StaticClass());
        } else {
            FormBroker()->removeClass(TPrestadorForm::StaticClass());
            EntityBroker()->removeClass(TEntidadPrestador::StaticClass());
        }
    }
};

}  // namespace

QX_MODULE_OBJECT(TPrestadorExtension)
