// The dental representations module: its entity and window.
#include "dental/dentalreps/UERepresentacionO.h"
#include "dental/dentalreps/UFRepresentacionOdontologica.h"

#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/UDEFormBroker.h"

namespace {

class TRepresentacionOExtension : public TOrvExtension {
public:
    // True hands the entity class and then the window class to the current brokers, false takes
    // the same two out again. A class added in one branch needs its removal in the other, or the
    // broker would keep it after the module unregisters.
    void registerClasses(bool Register) override
    {
        if (Register) {
            EntityBroker()->addClass(TEntidadRepresentacionOdontologica::StaticClass());
            FormBroker()->addClass(TRepresentacionOdontologicaForm::StaticClass());
        } else {
            EntityBroker()->removeClass(TEntidadRepresentacionOdontologica::StaticClass());
            FormBroker()->removeClass(TRepresentacionOdontologicaForm::StaticClass());
        }
    }
};

}  // namespace

QX_MODULE_OBJECT(TRepresentacionOExtension)
