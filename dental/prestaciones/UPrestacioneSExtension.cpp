// The dental-services module: the service catalogue and the services of each odontogram,
// their windows, and an odontogram entity, window and report that replace the plain ones.
// It offers the state-colour page only when it made the page itself.
#include "dental/prestaciones/UEOdontogramaP.h"
#include "dental/prestaciones/UEPrestacionesO.h"
#include "dental/prestaciones/UERPOP.h"
#include "dental/prestaciones/UFPrestacionOdontologica.h"
#include "dental/prestaciones/UFPrestacionOdontologicaPaciente.h"
#include "dental/prestaciones/UOdontogramaPForm.h"
#include "dental/prestaciones/UROdontogramaP.h"

#include "dental/charts/UCuspelConfig.h"

#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

namespace {

class TPrestacioneSExtension : public TOrvExtension {
public:
    void registerClasses(bool Register) override
    {
        if (Register) {
            EntityBroker()->addClass(TEntidadOdontogramaPrestacion::StaticClass());
            EntityBroker()->addClass(TEntidadPrestacionOdontologica::StaticClass());
            EntityBroker()->addClass(TEntidadPrestacionOdontograma::StaticClass());
            FormBroker()->addClass(TOdontogramaPrestacionForm::StaticClass());
            FormBroker()->addClass(TPrestacionOdontologicaForm::StaticClass());
            FormBroker()->addClass(TPrestacionOdontologicaPacienteForm::StaticClass());
            ReportBroker().addClass(TROdontogramaPrestacion::StaticClass());
        } else {
            EntityBroker()->removeClass(TEntidadOdontogramaPrestacion::StaticClass());
            EntityBroker()->removeClass(TEntidadPrestacionOdontologica::StaticClass());
            EntityBroker()->removeClass(TEntidadPrestacionOdontograma::StaticClass());
            FormBroker()->removeClass(TOdontogramaPrestacionForm::StaticClass());
            FormBroker()->removeClass(TPrestacionOdontologicaForm::StaticClass());
            FormBroker()->removeClass(TPrestacionOdontologicaPacienteForm::StaticClass());
            ReportBroker().removeClass(TROdontogramaPrestacion::StaticClass());
        }
    }

    void Register(IEstatus* StatusForm, IPrefStore* ConfigMan) override
    {
        if (StatusForm)
            StatusForm->SetEstatus(QStringLiteral("Creando pantallas: %1").arg(QLatin1String(TConfigCuspelForm::staticMetaObject.className())));
        // The page is the process's: kept only when this module's caption is on it.
        TConfigCuspelForm* page = CreateConfig(QStringLiteral("Prestaciones"));
        configForm = page && page->windowTitle() == QLatin1String("Prestaciones") ? page : nullptr;
        TOrvExtension::Register(StatusForm, ConfigMan);
    }
};

}  // namespace

QX_MODULE_OBJECT(TPrestacioneSExtension)
