#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"
#include "framework/views/UModuloConfig.h"
#include "framework/views/UValidatedDataEntity.h"

#include "platform/sys/Library.h"
#include "platform/sys/VersionRecord.h"

#include "platform/ui/Actions.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

std::unique_ptr<TOrvExtension>& moduleGlobal()
{
    static std::unique_ptr<TOrvExtension> object;
    return object;
}

}  // namespace

namespace qx::module {

TOrvExtension* ModuleObject() { return moduleGlobal().get(); }

void SetModuleObject(std::unique_ptr<TOrvExtension> object) { moduleGlobal() = std::move(object); }

void FreeModuleObject()
{
    std::unique_ptr<TOrvExtension>& object = moduleGlobal();
    if (!object) return;
    // The global stays set while the object takes its classes out, so exports called meanwhile
    // still reach it.
    object->Destroy();
    object.reset();
}

QString OwnFileName()
{
    static const char anchor = 0;  // an address inside this copy of the runtime
    const QString file = qx::FileOfAddress(&anchor);
    return file.isEmpty() ? QCoreApplication::applicationFilePath() : QFileInfo(file).absoluteFilePath();
}

}  // namespace qx::module

TOrvExtension::~TOrvExtension() = default;

void TOrvExtension::SetUp(TEntityBroker* EBroker, TDEFormBroker* FBroker, TDEReportBroker* RBroker, IEstatus*)
{
    // With shared Qt libraries the host's application object is the module's own.
    mainApplication = QCoreApplication::instance();
    localEBroker = EntityBroker();
    localFBroker = FormBroker();
    localRBroker = &ReportBroker();
    SetEntityBroker(EBroker);
    SetFormBroker(FBroker);
    SetReportBroker(RBroker);
}

void TOrvExtension::Register(IEstatus* StatusForm, IPrefStore* ConfigMan)
{
    if (StatusForm) StatusForm->SetEstatus(QString::fromUtf8("Configurando aplicación.."));
    // addClass keeps a class of the same name registered with a higher Version.
    if (localEBroker) {
        TEntityBroker* host = EntityBroker();
        for (int i = 0; i < localEBroker->ClassCount(); ++i) host->addClass(localEBroker->GetClass(i));
        for (int i = 0; i < localEBroker->AbstractCount(); ++i) host->addClass(localEBroker->GetAbstractClass(i));
    }
    if (localFBroker) {
        TDEFormBroker* host = FormBroker();
        for (int i = 0; i < localFBroker->ClassCount(); ++i) host->addClass(localFBroker->GetClass(i));
    }
    if (localRBroker) {
        TDEReportBroker& host = ReportBroker();
        for (int i = 0; i < localRBroker->ClassCount(); ++i) host.addClass(localRBroker->GetClass(i));
    }
    configMan = ConfigMan;
}

void TOrvExtension::Unregister()
{
    if (!localEBroker) {
        configMan = nullptr;
        return;
    }
    // Always taken out, also at the program's end: the classes live in this library, which is
    // unloaded next. Removing a class frees the host broker's instances of it.
    try {
        TEntityBroker* host = EntityBroker();
        for (int i = localEBroker->AbstractCount() - 1; i >= 0; --i) host->removeClass(localEBroker->GetAbstractClass(i));
        for (int i = localEBroker->ClassCount() - 1; i >= 0; --i) host->removeClass(localEBroker->GetClass(i));
        TDEFormBroker* forms = FormBroker();
        for (int i = localFBroker->ClassCount() - 1; i >= 0; --i) forms->removeClass(localFBroker->GetClass(i));
        TDEReportBroker& reports = ReportBroker();
        for (int i = localRBroker->ClassCount() - 1; i >= 0; --i) reports.removeClass(localRBroker->GetClass(i));
    } catch (...) {
        // the first failure ends the removal; the brokers are put back all the same
    }
    SetEntityBroker(localEBroker);
    SetFormBroker(localFBroker);
    SetReportBroker(localRBroker);
    localEBroker = nullptr;
    localFBroker = nullptr;
    localRBroker = nullptr;
    configMan = nullptr;
}

void TOrvExtension::Destroy()
{
    if (FDestroyed) return;
    FDestroyed = true;
    const bool attached = localEBroker != nullptr;
    Unregister();
    // A module that never got as far as taking its own brokers has nothing of its own to
    // remove, and the package-wide brokers are not its own then.
    if (attached) registerClasses(false);
}

void TOrvExtension::DoAttach(TEntityBroker* EBroker, TDEFormBroker* FBroker, TDEReportBroker* RBroker,
                             IEstatus* StatusForm, IPrefStore* ConfigMan)
{
    registerClasses(true);
    SetUp(EBroker, FBroker, RBroker, StatusForm);
    Register(StatusForm, ConfigMan);
}

bool TOrvExtension::NeedsParent(const EntityClass* Clazz)
{
    const ValidatedEntityClass* validated = AsValidatedClass(Clazz);
    return validated && validated->RequierePadre();
}

QList<const EntityClass*> TOrvExtension::menuClasses()
{
    QList<const EntityClass*> result;
    if (!localEBroker) return result;
    TEntityBroker* host = EntityBroker();
    for (int i = 0; i < localEBroker->ClassCount(); ++i) {
        const EntityClass* c = localEBroker->GetClass(i);
        if (NeedsParent(c)) continue;
        for (int j = 0; j < host->ClassCount(); ++j) {
            const EntityClass* h = host->GetClass(j);
            if (h->Clase() == c->Clase() && !(h->Version() > c->Version())) result.append(c);
        }
    }
    return result;
}

int TOrvExtension::MenuCount() { return static_cast<int>(menuClasses().size()); }

void TOrvExtension::SetMenuAction(int Index, qx::TAction* Action)
{
    const QList<const EntityClass*> classes = menuClasses();
    if (!Action || Index < 0 || Index >= classes.size()) return;
    Action->setCaption(classes[Index]->Nombre(true));
    Action->Category = classes[Index]->Clase();
}

void TOrvExtension::MenuPath(const QString&, QString& Result) { Result.clear(); }

void TOrvExtension::ModuleName(QString& Name)
{
    const QString own = qx::module::OwnFileName();
    const std::optional<qx::TVersionRecord> record = qx::ReadVersionRecord(own);
    if (!record) {
        Name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        return;
    }
    Name = record->ProductName ? *record->ProductName : QFileInfo(own).fileName();
}

bool TOrvExtension::HasConfigForm() { return configForm != nullptr; }

void TOrvExtension::SetConfigForm(QWidget* Parent)
{
    if (configForm) configForm->DoDockConfig(Parent);
}

void TOrvExtension::UnSetConfigForm(QWidget*)
{
    if (configForm) configForm->DoUnDockConfig();
}

void TOrvExtension::AddModuleFiles(QStringList& List) { List.append(qx::module::OwnFileName().left(2047)); }

void TOrvExtension::LogData(const QString& data)
{
    if (loggingProc) loggingProc(data);
}

TModuleExistence TOrvExtension::moduleExists(const QString& modname)
{
    if (!moduleExistsFunction) return TModuleExistence::meUnknown;
    return moduleExistsFunction(modname) ? TModuleExistence::meExists : TModuleExistence::meUnexistent;
}
