// The studies module: the catalogue's three levels and their windows, and the studies of the
// clinical history (requests, pending studies, results and print lines).
#include "modules/clinical/estudios/UEEstudioNieto.h"
#include "modules/clinical/estudios/UEEstudioPendienteHC.h"
#include "modules/clinical/estudios/UEImpresionEstudio.h"
#include "modules/clinical/estudios/UEResultadoEstudio.h"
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
            EntityBroker()->addClass(TEntidadEstudioHC::StaticClass());
            EntityBroker()->addClass(TEntidadEstudioPendienteHC::StaticClass());
            EntityBroker()->addClass(TEntidadResultadoEstudio::StaticClass());
            EntityBroker()->addClass(TEntidadImpresionEstudio::StaticClass());
            FormBroker()->addClass(TEstudioForm::StaticClass());
            FormBroker()->addClass(THijoEstudioForm::StaticClass());
            FormBroker()->addClass(TNietoEstudioForm::StaticClass());
        } else {
            EntityBroker()->removeClass(TEntidadImpresionEstudio::StaticClass());
            EntityBroker()->removeClass(TEntidadResultadoEstudio::StaticClass());
            EntityBroker()->removeClass(TEntidadEstudioPendienteHC::StaticClass());
            EntityBroker()->removeClass(TEntidadEstudioHC::StaticClass());
            EntityBroker()->removeClass(TEntidadEstudioNieto::StaticClass());
            EntityBroker()->removeClass(TEntidadEstudioHijo::StaticClass());
            EntityBroker()->removeClass(TEntidadEstudio::StaticClass());
            FormBroker()->removeClass(TEstudioForm::StaticClass());
            FormBroker()->removeClass(THijoEstudioForm::StaticClass());
            FormBroker()->removeClass(TNietoEstudioForm::StaticClass());
        }
    }
};

}  // namespace

QX_MODULE_OBJECT(TEstudiosExtension)
