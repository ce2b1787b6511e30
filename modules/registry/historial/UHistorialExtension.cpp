// The recently visited records module: the entity "Historial", its window and its settings
// page.
#include "modules/registry/historial/UConfigHistorial.h"
#include "modules/registry/historial/UEHistorial.h"
#include "modules/registry/historial/UFHistorial.h"

#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/UDEFormBroker.h"

#include <QCoreApplication>

namespace {

class THistorialExtension : public TOrvExtension {
public:
    void Register(IEstatus* StatusForm, IPrefStore* ConfigMan) override
    {
        if (StatusForm) StatusForm->SetEstatus(QStringLiteral("Creando pantallas: %1").arg(QStringLiteral("TConfigHistorialForm")));
        // Made before the base Register runs, so configForm is already set by then. The null check
        // keeps a second registration from making another page.
        if (!ConfigHistorialForm) ConfigHistorialForm = new TConfigHistorialForm(nullptr);
        configForm = ConfigHistorialForm;
        TOrvExtension::Register(StatusForm, ConfigMan);
    }

    void Unregister() override
    {
        TOrvExtension::Unregister();
        if (ConfigHistorialForm) {
            // Once the application object is being destroyed the page is no longer deleted, as a
            // widget needs a living application; the pointers are cleared all the same, so a later
            // Register makes a new page.
            if (!QCoreApplication::closingDown()) delete ConfigHistorialForm;
            ConfigHistorialForm = nullptr;
            configForm = nullptr;
        }
    }

    void registerClasses(bool Register) override
    {
        if (Register) {
            EntityBroker()->addClass(TEntidadHistorial::StaticClass());
            FormBroker()->addClass(TFormHistorial::StaticClass());
        } else {
            // Reverse of the registration order: the window class goes before the entity class it
            // shows.
            FormBroker()->removeClass(TFormHistorial::StaticClass());
            EntityBroker()->removeClass(TEntidadHistorial::StaticClass());
        }
    }
};

}  // namespace

QX_MODULE_OBJECT(THistorialExtension)
