// The receipts module: receipts, payment methods, their windows and the printed receipt.
#include "billing/recibos/UEFormaDePago.h"
#include "billing/recibos/UERecibo.h"
#include "billing/recibos/UFFormaDePago.h"
#include "billing/recibos/UFRecibo.h"
#include "billing/recibos/URRecibo.h"

#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

namespace {

// One flag drives both directions: registering puts two entity classes, one report class and two
// window classes into their brokers, and unregistering takes the same five out. The two branches
// must stay in step, because a class added in one and not removed in the other would still be
// listed in its broker after the module has withdrawn.
class TReciboExtension : public TOrvExtension {
public:
    void registerClasses(bool Register) override
    {
        if (Register) {
            EntityBroker()->addClass(TEntidadFormaDePago::StaticClass());
            EntityBroker()->addClass(TEntidadRecibo::StaticClass());
            ReportBroker().addClass(TReporteRecibo::StaticClass());
            FormBroker()->addClass(TReciboForm::StaticClass());
            FormBroker()->addClass(TFormaDePagoForm::StaticClass());
        } else {
            // Mirrors the branch above line for line, in the same order rather than reversed.
            EntityBroker()->removeClass(TEntidadFormaDePago::StaticClass());
            EntityBroker()->removeClass(TEntidadRecibo::StaticClass());
            ReportBroker().removeClass(TReporteRecibo::StaticClass());
            FormBroker()->removeClass(TReciboForm::StaticClass());
            FormBroker()->removeClass(TFormaDePagoForm::StaticClass());
        }
    }
};

}  // namespace

QX_MODULE_OBJECT(TReciboExtension)
