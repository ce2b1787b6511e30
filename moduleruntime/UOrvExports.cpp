// The module interface, compiled into every deliverable that links the module runtime. Each
// export forwards to the module object and does nothing else.
#include "moduleruntime/ModuleInterface.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/UModuloConfig.h"
#include "platform/core/Exceptions.h"

using qx::module::ModuleObject;

void Attach(TEntityBroker* EntityBroker, TDEFormBroker* FormBroker, TDEReportBroker* ReportBroker, IEstatus* StatusForm,
            IPrefStore* PrefStore)
{
    TOrvExtension* m = ModuleObject();
    // Attaching without a module object is an error, whereas the other exports then do nothing or
    // give an empty, zero or false answer.
    if (!m) throw qx::Exception(QStringLiteral("No se ha construido un descendiente de OrvExtension"));
    m->DoAttach(EntityBroker, FormBroker, ReportBroker, StatusForm, PrefStore);
    // Must follow DoAttach, since a module creates its settings page in Register. A page that
    // already has a store keeps it.
    if (TConfiguracionModuloForm* page = m->ConfigForm(); page && !page->PrefStore()) page->setPrefs(PrefStore);
}

void Detach() { qx::module::FreeModuleObject(); }

void appClose()
{
    if (TOrvExtension* m = ModuleObject()) m->appClose();
}

void SetMenuAction(int Index, qx::TAction* Action)
{
    if (TOrvExtension* m = ModuleObject()) m->SetMenuAction(Index, Action);
}

void MenuPath(const QString* Path, QString* Result)
{
    if (!Result) return;
    // Cleared first, so the caller gets an empty path when there is no module object. A null Path
    // is passed on as an empty one.
    Result->clear();
    if (TOrvExtension* m = ModuleObject()) m->MenuPath(Path ? *Path : QString(), *Result);
}

void SetLoggingProc(const TLoggingProc* Proc)
{
    // A null Proc installs an empty function, which LogData skips, so it turns logging off.
    if (TOrvExtension* m = ModuleObject()) m->SetLoggingProc(Proc ? *Proc : TLoggingProc());
}

void SetModuleExistsFunc(const TModuleExistsFunction* Func)
{
    // With a null Func, moduleExists answers meUnknown.
    if (TOrvExtension* m = ModuleObject()) m->SetModuleExistsFunction(Func ? *Func : TModuleExistsFunction());
}

void ModuleName(QString* Name)
{
    if (!Name) return;
    Name->clear();
    if (TOrvExtension* m = ModuleObject()) m->ModuleName(*Name);
}

int MenuCount()
{
    TOrvExtension* m = ModuleObject();
    return m ? m->MenuCount() : 0;
}

bool usaPeTE(TEntityBroker* Broker)
{
    TOrvExtension* m = ModuleObject();
    if (!m) return false;
    // While attached, only the module's own broker matches, not the host's. With no local broker
    // set, the package-wide one is compared instead.
    if (TEntityBroker* own = m->LocalEntityBroker()) return Broker == own;
    return Broker == EntityBroker();
}

bool HasConfigForm()
{
    TOrvExtension* m = ModuleObject();
    return m && m->HasConfigForm();
}

void SetConfigForm(QWidget* Parent)
{
    if (TOrvExtension* m = ModuleObject()) m->SetConfigForm(Parent);
}

void UnSetConfigForm(QWidget* Parent)
{
    if (TOrvExtension* m = ModuleObject()) m->UnSetConfigForm(Parent);
}

void ejecutar()
{
    if (TOrvExtension* m = ModuleObject()) m->ejecutar();
}
