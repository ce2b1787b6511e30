// The studies module: the catalogue's three levels and their windows, and the studies of the
// clinical history (requests, pending studies, results and print lines).
#include "modules/clinical/estudios/UEEstudioNieto.h"
#include "modules/clinical/estudios/UEEstudioPendienteHC.h"
#include "modules/clinical/estudios/UEImpresionEstudio.h"
#include "modules/clinical/estudios/UEstudioPendienteFormDecorator.h"
#include "modules/clinical/estudios/UEResultadoEstudio.h"
#include "modules/clinical/estudios/UEstudiosConfig.h"
#include "modules/clinical/estudios/UFEstudio.h"
#include "modules/clinical/estudios/UFEstudioHC.h"
#include "modules/clinical/estudios/UFResultadoEstudioHC.h"
#include "modules/clinical/estudios/UREstudio.h"
#include "modules/clinical/estudios/UFEstudioHijo.h"
#include "modules/clinical/estudios/UFEstudioNieto.h"

#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"
#include "framework/decor/UEDecorableEntity.h"
#include "framework/decor/UFormDecoratorBroker.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

#include <QCoreApplication>

namespace {

// Connects the studies module to the application's brokers and owns the life of its configuration
// page. The page is created ahead of the inherited Register and removed after the inherited
// Unregister, so it exists throughout both. What registerClasses adds in one branch it must take
// away in the other.
class TEstudiosExtension : public TOrvExtension {
public:
    void Register(IEstatus* StatusForm, IPrefStore* ConfigMan) override
    {
        // The status window is optional; without it the page is created silently.
        if (StatusForm) StatusForm->SetEstatus(QStringLiteral("Creando pantallas: %1").arg(QStringLiteral("TConfigEstudiosForm")));
        // A page that already exists is kept, so registering again does not create a second one.
        // configForm is filled before the inherited Register so that it can already be used there.
        if (!ConfigEstudiosForm()) ConfigEstudiosForm() = new TConfigEstudiosForm(nullptr);
        configForm = ConfigEstudiosForm();
        TOrvExtension::Register(StatusForm, ConfigMan);
    }

    // The page goes with the module, before its library is unloaded.
    void Unregister() override
    {
        TOrvExtension::Unregister();
        // page is a reference to the shared pointer, so clearing it is seen by everyone who calls
        // ConfigEstudiosForm. The receta step tests for null and then does nothing.
        if (TConfigEstudiosForm*& page = ConfigEstudiosForm()) {
            // Once the application object is being destroyed, a widget can no longer be deleted
            // normally, so the page is only forgotten.
            if (!QCoreApplication::closingDown()) delete page;
            page = nullptr;
            configForm = nullptr;
        }
    }

    // The brokers receive class descriptors and meta-objects that belong to this module. A new
    // registration therefore needs its matching removal in the else branch, or a broker would keep
    // a pointer into an unloaded library.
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
            FormBroker()->addClass(TEstudioHCForm::StaticClass());
            FormBroker()->addClass(TResultadoEstudioForm::StaticClass());
            ReportBroker().addClass(TREstudioHistoriaClinica::StaticClass());
            const QString historia = QStringLiteral("HistoriaClinica");
            // Both pairs attach to the clinical history by its class name: these two extend its
            // data entity and the next two extend its window. Each receives a meta-object, not an
            // instance.
            DecoratorBroker().registerDecorator(historia, &TEstudioHC::staticMetaObject);
            DecoratorBroker().registerDecorator(historia, &TEstudioPendienteHC::staticMetaObject);
            FormDecoratorBroker().registerDecorator(historia, &TEstudioFormHC::staticMetaObject);
            FormDecoratorBroker().registerDecorator(historia, &TEstudioPendienteFormHC::staticMetaObject);
        } else {
            const QString historia = QStringLiteral("HistoriaClinica");
            // The window decorators are withdrawn before the data decorators they work with.
            FormDecoratorBroker().unregisterDecorator(historia, &TEstudioPendienteFormHC::staticMetaObject);
            FormDecoratorBroker().unregisterDecorator(historia, &TEstudioFormHC::staticMetaObject);
            DecoratorBroker().unregisterDecorator(historia, &TEstudioHC::staticMetaObject);
            DecoratorBroker().unregisterDecorator(historia, &TEstudioPendienteHC::staticMetaObject);
            ReportBroker().removeClass(TREstudioHistoriaClinica::StaticClass());
            // Entity classes leave in the reverse of the order in which they were added, so the
            // catalogue's top level goes last.
            EntityBroker()->removeClass(TEntidadImpresionEstudio::StaticClass());
            EntityBroker()->removeClass(TEntidadResultadoEstudio::StaticClass());
            EntityBroker()->removeClass(TEntidadEstudioPendienteHC::StaticClass());
            EntityBroker()->removeClass(TEntidadEstudioHC::StaticClass());
            EntityBroker()->removeClass(TEntidadEstudioNieto::StaticClass());
            EntityBroker()->removeClass(TEntidadEstudioHijo::StaticClass());
            EntityBroker()->removeClass(TEntidadEstudio::StaticClass());
            FormBroker()->removeClass(TEstudioHCForm::StaticClass());
            FormBroker()->removeClass(TEstudioForm::StaticClass());
            FormBroker()->removeClass(THijoEstudioForm::StaticClass());
            FormBroker()->removeClass(TNietoEstudioForm::StaticClass());
            FormBroker()->removeClass(TResultadoEstudioForm::StaticClass());
        }
    }
};

}  // namespace

QX_MODULE_OBJECT(TEstudiosExtension)
