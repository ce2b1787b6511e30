// The thumbnail images module: images with a small copy for showing, its window and the page
// of the thumbnail size. Its copy of the image code has no images settings page, so its
// entities keep their images in the database and watch no folder. Nothing of it outlives the
// module: its page and group window go when it unregisters.
#include "modules/clinical/imagenes/UFGrupoImagenes.h"
#include "modules/clinical/thumbs/UConfigThumbs.h"
#include "modules/clinical/thumbs/UEThumbs.h"
#include "modules/clinical/thumbs/UFThumbs.h"

#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/UDEFormBroker.h"

namespace {

class TImageneSExtension : public TOrvExtension {
public:
    void Register(IEstatus* StatusForm, IPrefStore* ConfigMan) override
    {
        if (!ConfigThumbs) new TConfigThumbs(nullptr);
        configForm = ConfigThumbs;
        if (!FormGrupoImagenes) new TFormGrupoImagenes(nullptr);
        TOrvExtension::Register(StatusForm, ConfigMan);
    }

    void Unregister() override
    {
        TOrvExtension::Unregister();
        delete FormGrupoImagenes;
        delete ConfigThumbs;
        configForm = nullptr;
        qx::imagenes::LiberarNotificador();
        qx::imagenes::LiberarTemporales();
    }

    void registerClasses(bool Register) override
    {
        if (Register) {
            EntityBroker()->addClass(TEntidadThumbs::StaticClass());
            FormBroker()->addClass(TThumbsForm::StaticClass());
        } else {
            FormBroker()->removeClass(TThumbsForm::StaticClass());
            EntityBroker()->removeClass(TEntidadThumbs::StaticClass());
        }
    }
};

}  // namespace

QX_MODULE_OBJECT(TImageneSExtension)
