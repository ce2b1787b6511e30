// The geography module: departments and their localities, shown in the generic window.
#include "modules/registry/localizacion/UEDepartamento.h"
#include "modules/registry/localizacion/UELocalidad.h"

#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"

namespace {

class TLocalizacionExtension : public TOrvExtension {
public:
    void registerClasses(bool Register) override
    {
        // Removal runs in the reverse order of registration, so the localities, which need a
        // department as parent, leave the broker before the departments do.
        if (Register) {
            // The broker lists classes in this order: the department at index 0, the locality at
            // index 1.
            EntityBroker()->addClass(TEntidadDepartamento::StaticClass());
            EntityBroker()->addClass(TEntidadLocalidad::StaticClass());
        } else {
            EntityBroker()->removeClass(TEntidadLocalidad::StaticClass());
            EntityBroker()->removeClass(TEntidadDepartamento::StaticClass());
        }
    }
};

}  // namespace

QX_MODULE_OBJECT(TLocalizacionExtension)
