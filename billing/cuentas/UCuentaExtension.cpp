// The accounts module: the movements of each patient's account, their window, the movement
// list, the statement and the debtors' list.
#include "billing/cuentas/UEMovimientoCuenta.h"
#include "billing/cuentas/UFMovimientoCuenta.h"
#include "billing/cuentas/URDeudores.h"
#include "billing/cuentas/UREstadoDeCuenta.h"
#include "billing/cuentas/URMovimientoCuenta.h"

#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

namespace {

// Hands the module's classes to three brokers: the entity goes to EntityBroker, its form to
// FormBroker and the three reports to ReportBroker.
class TCuentaExtension : public TOrvExtension {
public:
    // Both branches must name the same five classes. One that is added but not removed would stay
    // registered after a call with Register false, so a new class needs a line in each.
    void registerClasses(bool Register) override
    {
        if (Register) {
            EntityBroker()->addClass(TEntidadMovimientoCuenta::StaticClass());
            FormBroker()->addClass(TFMovimientoCuenta::StaticClass());
            ReportBroker().addClass(TRMovimientoCuenta::StaticClass());
            ReportBroker().addClass(TREstadoDeCuenta::StaticClass());
            ReportBroker().addClass(TRDeudores::StaticClass());
        } else {
            EntityBroker()->removeClass(TEntidadMovimientoCuenta::StaticClass());
            FormBroker()->removeClass(TFMovimientoCuenta::StaticClass());
            ReportBroker().removeClass(TRMovimientoCuenta::StaticClass());
            ReportBroker().removeClass(TREstadoDeCuenta::StaticClass());
            ReportBroker().removeClass(TRDeudores::StaticClass());
        }
    }
};

}  // namespace

// The macro stands outside the anonymous namespace but in the same source file, where the class
// name is still visible.
QX_MODULE_OBJECT(TCuentaExtension)
