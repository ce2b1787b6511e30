// The patients module: its entity (with e-mail), report and window, and the mail settings page.
#include "modules/registry/pacientes/UConfig.h"
#include "modules/registry/pacientes/UEPaciente.h"
#include "modules/registry/pacientes/UEPaciente1V2.h"
#include "modules/registry/pacientes/UFPaciente.h"
#include "modules/registry/pacientes/URPacienteBase.h"

#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

#include "platform/net/MailSender.h"

#include <QCoreApplication>

namespace {

class TPacienteExtension : public TOrvExtension {
public:
    void Register(IEstatus* StatusForm, IPrefStore* ConfigMan) override
    {
        if (StatusForm) StatusForm->SetEstatus(QStringLiteral("Creando pantallas: %1").arg(QStringLiteral("TConfiguracionSMTP")));
        // One mail page in the process: only the module that made it offers it.
        FHasConfig = !ConfiguracionSMTP;
        if (FHasConfig) ConfiguracionSMTP = new TConfiguracionSMTP(nullptr);
        configForm = ConfiguracionSMTP;
        TOrvExtension::Register(StatusForm, ConfigMan);
    }

    void Unregister() override
    {
        TOrvExtension::Unregister();
        if (FHasConfig && ConfiguracionSMTP) {
            // Freed before the library goes; the application's own end frees it otherwise.
            if (!QCoreApplication::closingDown()) delete ConfiguracionSMTP;
            ConfiguracionSMTP = nullptr;
        }
        FHasConfig = false;
        configForm = nullptr;
    }

    bool HasConfigForm() override { return FHasConfig; }

    void SetConfigForm(QWidget* Parent) override
    {
        configForm = ConfiguracionSMTP;
        TOrvExtension::SetConfigForm(Parent);
    }

    void AddModuleFiles(QStringList& List) override
    {
        TOrvExtension::AddModuleFiles(List);
        const QString mail = qx::MailSender::LibraryFile();
        if (!mail.isEmpty()) List.append(mail);
    }

    void registerClasses(bool Register) override
    {
        // Removed in the order they were added: nothing depends on which goes first.
        if (Register) {
            EntityBroker()->addClass(TEntidadPaciente::StaticClass());
            // The patient with e-mail, handed out for "Paciente" by its higher version.
            EntityBroker()->addClass(TEntidadPaciente1V2::StaticClass());
            ReportBroker().addClass(TRPacienteBase::StaticClass());
            FormBroker()->addClass(TPacienteForm::StaticClass());
        } else {
            EntityBroker()->removeClass(TEntidadPaciente::StaticClass());
            EntityBroker()->removeClass(TEntidadPaciente1V2::StaticClass());
            ReportBroker().removeClass(TRPacienteBase::StaticClass());
            FormBroker()->removeClass(TPacienteForm::StaticClass());
        }
    }

private:
    bool FHasConfig = false;
};

}  // namespace

QX_MODULE_OBJECT(TPacienteExtension)
