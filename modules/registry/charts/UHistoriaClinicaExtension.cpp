// The clinical-histories module: its entity, report and window.
#include "modules/registry/charts/UEHistoriaClinica.h"
#include "modules/registry/charts/UFHistoriaClinica.h"
#include "modules/registry/charts/URHistoriaClinica.h"

#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

namespace {

class THClinicaExtension : public TOrvExtension {
public:
    void registerClasses(bool Register) override
    {
        // Removed in the order they were added: nothing depends on which goes first.
        if (Register) {
            EntityBroker()->addClass(TEntidadHistoriaClinica::StaticClass());
            ReportBroker().addClass(TRHistoriaClinica::StaticClass());
            FormBroker()->addClass(THistoriaClinicaForm::StaticClass());
        } else {
            EntityBroker()->removeClass(TEntidadHistoriaClinica::StaticClass());
            ReportBroker().removeClass(TRHistoriaClinica::StaticClass());
            FormBroker()->removeClass(THistoriaClinicaForm::StaticClass());
        }
    }
};

}  // namespace

QX_MODULE_OBJECT(THClinicaExtension)
