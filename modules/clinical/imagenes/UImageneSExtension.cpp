// The images module: the images' entity and window and the settings page that gives every
// image entity its store and watched folders. Nothing of it outlives the module: the page,
// the folder notifier and the viewer copies go when it unregisters.
#include "modules/clinical/imagenes/UConfigImagenes.h"
#include "modules/clinical/imagenes/UEImagenes.h"
#include "modules/clinical/imagenes/UFImagenes.h"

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
        if (!ConfigImagenesForm) new TConfigImagenesForm(nullptr);
        configForm = ConfigImagenesForm;
        ConfigImagenesForm->SetUpEntities();
        TOrvExtension::Register(StatusForm, ConfigMan);
    }

    void Unregister() override
    {
        TOrvExtension::Unregister();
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
            FormBroker()->addClass(TImagenesForm::StaticClass());
        } else {
            EntityBroker()->removeClass(TEntidadImagenes::StaticClass());
            FormBroker()->removeClass(TImagenesForm::StaticClass());
        }
    }
};

}  // namespace

QX_MODULE_OBJECT(TImageneSExtension)
