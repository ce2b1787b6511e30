// The customers module: the entity "Cliente" and its window.
#include "modules/registry/customers/UECliente.h"
#include "modules/registry/customers/UFCliente.h"

#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/UDEFormBroker.h"

namespace {

class TClientesPExtension : public TOrvExtension {
public:
    // One method serves both directions, with the same class objects, so a class added here needs
    // its matching removal below. The brokers are looked up at call time.
    void registerClasses(bool Register) override
    {
        if (Register) {
            EntityBroker()->addClass(TEntidadCliente::StaticClass());
            FormBroker()->addClass(TClientesForm::StaticClass());
        } else {
            // Removal runs in reverse order: the window's class goes before the entity's.
            FormBroker()->removeClass(TClientesForm::StaticClass());
            EntityBroker()->removeClass(TEntidadCliente::StaticClass());
        }
    }
};

}  // namespace

QX_MODULE_OBJECT(TClientesPExtension)
