// The images module: the images' entity, its window and day-group window, the patients'
// window with images, the history "Con imágenes" and the settings page that gives every
// image entity its store and watched folders. Nothing of it outlives the module: the page,
// the folder notifier and the viewer copies go when it unregisters.
#include "modules/clinical/imagenes/UConfigImagenes.h"
#include "modules/clinical/imagenes/UEImagenes.h"
#include "modules/clinical/imagenes/UFGrupoImagenes.h"
#include "modules/clinical/imagenes/UFImagenes.h"
#include "modules/clinical/imagenes/UFPacienteI.h"
#include "modules/clinical/imagenes/URHCI.h"

#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

namespace {

class TImageneSExtension : public TOrvExtension {
public:
    void Register(IEstatus* StatusForm, IPrefStore* ConfigMan) override
    {
        if (StatusForm) StatusForm->SetEstatus(QStringLiteral("Creando pantallas: %1").arg(QStringLiteral("TFormGrupoImagenes")));
        if (!FormGrupoImagenes) new TFormGrupoImagenes(nullptr);
        if (!ConfigImagenesForm) new TConfigImagenesForm(nullptr);
        configForm = ConfigImagenesForm;
        ConfigImagenesForm->SetUpEntities();
        TOrvExtension::Register(StatusForm, ConfigMan);
    }

    void Unregister() override
    {
        TOrvExtension::Unregister();
        delete FormGrupoImagenes;
        delete ConfigImagenesForm;
        configForm = nullptr;
        qx::imagenes::LiberarNotificador();
        qx::imagenes::LiberarTemporales();
    }

    void registerClasses(bool Register) override
    {
        // Removed in the order they were added.
        if (Register) {
            EntityBroker()->addClass(TEntidadImagenes::StaticClass());
            ReportBroker().addClass(TRHistoriaClinicaImagenes::StaticClass());
            FormBroker()->addClass(TPacienteIForm::StaticClass());
            FormBroker()->addClass(TImagenesForm::StaticClass());
        } else {
            EntityBroker()->removeClass(TEntidadImagenes::StaticClass());
            ReportBroker().removeClass(TRHistoriaClinicaImagenes::StaticClass());
            FormBroker()->removeClass(TPacienteIForm::StaticClass());
            FormBroker()->removeClass(TImagenesForm::StaticClass());
        }
    }
};

}  // namespace

QX_MODULE_OBJECT(TImageneSExtension)
