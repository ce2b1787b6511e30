// The studies module: the catalogue's three levels and their windows. The studies of the
// clinical history join here as they are built.
#include "modules/clinical/estudios/UEEstudioNieto.h"
#include "modules/clinical/estudios/UFEstudio.h"
#include "modules/clinical/estudios/UFEstudioHijo.h"
#include "modules/clinical/estudios/UFEstudioNieto.h"

#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/UDEFormBroker.h"

namespace {

class TEstudiosExtension : public TOrvExtension {
public:
    void registerClasses(bool Register) override
    {
        if (Register) {
            EntityBroker()->addClass(TEntidadEstudio::StaticClass());
            EntityBroker()->addClass(TEntidadEstudioHijo::StaticClass());
            EntityBroker()->addClass(TEntidadEstudioNieto::StaticClass());
            FormBroker()->addClass(TEstudioForm::StaticClass());
            FormBroker()->addClass(THijoEstudioForm::StaticClass());
            FormBroker()->addClass(TNietoEstudioForm::StaticClass());
        } else {
            FormBroker()->removeClass(TNietoEstudioForm::StaticClass());
            FormBroker()->removeClass(THijoEstudioForm::StaticClass());
            FormBroker()->removeClass(TEstudioForm::StaticClass());
            EntityBroker()->removeClass(TEntidadEstudioNieto::StaticClass());
            EntityBroker()->removeClass(TEntidadEstudioHijo::StaticClass());
            EntityBroker()->removeClass(TEntidadEstudio::StaticClass());
        }
    }
};

}  // namespace

QX_MODULE_OBJECT(TEstudiosExtension)
