// The odontograms module: its entity, report and window, and the state-colour page
// "Odontogramas" when no other dental module took it first.
#include "dental/odontogramas/UEOdontograma.h"
#include "dental/odontogramas/UFOdontograma.h"
#include "dental/odontogramas/UROdontograma.h"

#include "dental/charts/UCuspelConfig.h"

#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

namespace {

class TCuspelExtension : public TOrvExtension {
public:
    void registerClasses(bool Register) override
    {
        if (Register) {
            EntityBroker()->addClass(TEntidadOdontograma::StaticClass());
            ReportBroker().addClass(TROdontograma::StaticClass());
            FormBroker()->addClass(TOdontogramaForm::StaticClass());
        } else {
            EntityBroker()->removeClass(TEntidadOdontograma::StaticClass());
            ReportBroker().removeClass(TROdontograma::StaticClass());
            FormBroker()->removeClass(TOdontogramaForm::StaticClass());
        }
    }

    void Register(IEstatus* StatusForm, IPrefStore* ConfigMan) override
    {
        if (StatusForm)
            StatusForm->SetEstatus(QStringLiteral("Creando pantallas: %1").arg(QLatin1String(TConfigCuspelForm::staticMetaObject.className())));
        // Only the first dental module to ask gets the page; the others offer none.
        TConfigCuspelForm* page = CreateConfig(QStringLiteral("Odontogramas"));
        configForm = page && page->windowTitle() == QLatin1String("Odontogramas") ? page : nullptr;
        TOrvExtension::Register(StatusForm, ConfigMan);
    }
};

}  // namespace

QX_MODULE_OBJECT(TCuspelExtension)
