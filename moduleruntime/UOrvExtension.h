#pragma once
// TOrvExtension: the module object. Every plug-in module holds exactly one, an instance of its
// own descendant made when the library loads (QX_MODULE_OBJECT), and its exported module
// interface (ModuleInterface.h) forwards to it. Attaching registers the module's classes in
// the brokers that are package-wide at that moment (the host's probe brokers for this file),
// takes those as the module's own, installs the host's brokers as the package-wide ones and
// copies the module's classes into them. Detaching removes the classes again and puts the
// module's own brokers back.
//
// The runtime is linked into the host too, which makes no module object: there every export
// does nothing.

#include "moduleruntime/IEstatus.h"

#include "framework/core/EntityClass.h"
#include "framework/core/IPrefStore.h"
#include "framework/views/UModuloConfig.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QCoreApplication;
class QWidget;
class TConfiguracionModuloForm;
class TDEFormBroker;
class TDEReportBroker;
class TEntityBroker;
namespace qx {
class TAction;
}

using TLoggingProc = std::function<void(const QString& data)>;
using TModuleExistsFunction = std::function<bool(const QString& moduleName)>;
enum class TModuleExistence { meUnknown = 0, meExists = 1, meUnexistent = 2 };

class TOrvExtension {
public:
    virtual ~TOrvExtension();
    TOrvExtension(const TOrvExtension&) = delete;
    TOrvExtension& operator=(const TOrvExtension&) = delete;

    virtual void SetUp(TEntityBroker* EBroker, TDEFormBroker* FBroker, TDEReportBroker* RBroker, IEstatus* StatusForm);
    virtual void Register(IEstatus* StatusForm, IPrefStore* ConfigMan);
    virtual void Unregister();
    virtual void appClose() {}
    virtual void SetMenuAction(int Index, qx::TAction* Action);
    virtual void ModuleName(QString& Name);
    virtual int MenuCount();
    virtual void MenuPath(const QString& Path, QString& Result);
    virtual bool NeedsParent(const EntityClass* Clazz);
    virtual bool HasConfigForm();
    virtual void SetConfigForm(QWidget* Parent);
    virtual void UnSetConfigForm(QWidget* Parent);
    virtual void AddModuleFiles(QStringList& List);
    // Adds (true) or removes (false) the module's classes on the package-wide brokers and its
    // decorators on the decorator brokers.
    virtual void registerClasses(bool Register) = 0;
    virtual void ejecutar() {}
    virtual void LogData(const QString& data);
    virtual TModuleExistence moduleExists(const QString& modname);

    void DoAttach(TEntityBroker* EBroker, TDEFormBroker* FBroker, TDEReportBroker* RBroker, IEstatus* StatusForm,
                  IPrefStore* ConfigMan);
    // What the destructor did on the original platform, where it could reach overrides:
    // Unregister, then registerClasses(false). Detach runs it before deleting the object.
    void Destroy();

    TEntityBroker* LocalEntityBroker() const { return localEBroker; }
    TConfiguracionModuloForm* ConfigForm() const { return configForm.data(); }
    void SetLoggingProc(TLoggingProc proc) { loggingProc = std::move(proc); }
    void SetModuleExistsFunction(TModuleExistsFunction fn) { moduleExistsFunction = std::move(fn); }

protected:
    TOrvExtension() = default;

    QCoreApplication* mainApplication = nullptr;
    TEntityBroker* localEBroker = nullptr;
    TDEFormBroker* localFBroker = nullptr;
    TDEReportBroker* localRBroker = nullptr;
    IPrefStore* configMan = nullptr;
    // The module's settings page; modules that have one create it in their Register and own it.
    // Guarded: a page that the application frees first (at the end of its event loop) is not
    // reached again when the module is detached.
    QPointer<TConfiguracionModuloForm> configForm;
    TLoggingProc loggingProc;
    TModuleExistsFunction moduleExistsFunction;

private:
    // The entity classes offered as menu entries, in registration order (see MenuCount).
    QList<const EntityClass*> menuClasses();
    bool FDestroyed = false;
};

namespace qx::module {

// The module global: the one module object of this module (nullptr in the host, and after
// Detach). Each module has its own, as the runtime is linked into each one.
TOrvExtension* ModuleObject();
void SetModuleObject(std::unique_ptr<TOrvExtension> object);
// Detach: Destroy, free the object, clear the global.
void FreeModuleObject();
// The file that holds this copy of the runtime (the module's .qx, or the program).
QString OwnFileName();

}  // namespace qx::module

// The module's unit initialisation: creates its module object when the library loads.
#define QX_MODULE_OBJECT(T)                                                         \
    namespace {                                                                     \
    [[maybe_unused]] const bool qxModuleObjectMade = [] {                           \
        qx::module::SetModuleObject(std::unique_ptr<TOrvExtension>(new T()));       \
        return true;                                                                \
    }();                                                                            \
    }
