// The electronic-invoicing module: the e-invoicing context and its settings page, the voucher
// entity as the invoice generator "Nerb", its window and the printed invoice with CAE.
#include "billing/einvoicekit/EInvoiceServices.h"
#include "billing/einvoicekit/UConfiguracionNerb.h"
#include "billing/einvoicekit/UWsaa.h"
#include "billing/invoicekit/UGeneradoresFacturas.h"
#include "billing/nerb/UEFE.h"
#include "billing/nerb/UNerbForm.h"
#include "billing/nerb/UREmisionNerb.h"

#include "moduleruntime/UAConfigManager.h"
#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

#include "platform/sys/Application.h"
#include "platform/ui/InfoPane.h"
#include "platform/sys/Library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <exception>
#include <functional>
#include <memory>

namespace {

class TNerbExtension : public TOrvExtension {
public:
    void registerClasses(bool Register) override
    {
        const QString nerb = TEntidadFacturaE::Clase();
        if (Register) {
            paso("TEntidadFacturaE", [] { EntityBroker()->addClass(TEntidadFacturaE::StaticClass()); });
            paso("Generador", [&nerb] {
                if (GeneradoresFacturas().IndexOf(nerb) < 0) GeneradoresFacturas().AgregarGenerador(nerb);
            });
            paso("TREmisionNerb", [] { ReportBroker().addClass(TREmisionNerb::StaticClass()); });
            paso("TNerbForm", [] { FormBroker()->addClass(TNerbForm::StaticClass()); });
        } else {
            // Every step is tried, so nothing stays behind after one that failed.
            paso("TEntidadFacturaE", [] { EntityBroker()->removeClass(TEntidadFacturaE::StaticClass()); });
            paso("Generador", [&nerb] {
                const int i = GeneradoresFacturas().IndexOf(nerb);
                if (i >= 0) GeneradoresFacturas().Delete(i);
            });
            paso("TREmisionNerb", [] { ReportBroker().removeClass(TREmisionNerb::StaticClass()); });
            paso("TNerbForm", [] { FormBroker()->removeClass(TNerbForm::StaticClass()); });
        }
    }

    void Register(IEstatus* StatusForm, IPrefStore* ConfigMan) override
    {
        crearServicios(ConfigMan);
        if (StatusForm)
            StatusForm->SetEstatus(QStringLiteral("Creando pantallas: %1").arg(QStringLiteral("TConfiguracionNerb")));
        if (FServicios && !FServicios->hayPaginaConfiguracion()) {
            FPagina = new TConfiguracionNerb(*FServicios, nullptr);
            FHasConfig = true;
        }
        configForm = FPagina;
        TOrvExtension::Register(StatusForm, ConfigMan);
        if (FServicios) FServicios->iniciarActualizacion();
    }

    // The earliest shutdown hook: the worker and the start-up check stop here, and again
    // (harmlessly) at Detach.
    void appClose() override { detener(); }

    void Unregister() override
    {
        // No worker nor timer may outlive the classes and the code they run.
        detener();
        TEntidadFacturaE::setCompletarEnVentana(nullptr);
        TOrvExtension::Unregister();
        // The page is a view on the context: it goes first, also while the application ends.
        delete FPagina;
        FPagina = nullptr;
        FHasConfig = false;
        configForm = nullptr;
        if (TEntidadFacturaE::servicios() == FServicios.get()) TEntidadFacturaE::setServicios(nullptr);
        FServicios.reset();
    }

    bool HasConfigForm() override { return FHasConfig; }

    void SetConfigForm(QWidget* Parent) override
    {
        configForm = FPagina;
        TOrvExtension::SetConfigForm(Parent);
    }

    void AddModuleFiles(QStringList& List) override
    {
        TOrvExtension::AddModuleFiles(List);
        for (const void* en : {reinterpret_cast<const void*>(&GeneradoresFacturas),
                               reinterpret_cast<const void*>(&TConfiguracionNerb::CUITvalido)}) {
            const QString archivo = qx::FileOfAddress(en);
            if (!archivo.isEmpty()) List.append(QFileInfo(archivo).absoluteFilePath());
        }
        const QString carpeta = QFileInfo(qx::module::OwnFileName()).absolutePath();
        List.append(QDir(carpeta).filePath(QStringLiteral("openssl.cnf")));
    }

private:
    void crearServicios(IPrefStore* ConfigMan)
    {
        if (FServicios) return;
        TEntityBroker* broker = EntityBroker();
        OpcionesEInvoice o;
        o.database = broker ? broker->DataBase() : nullptr;
        o.preferencias = ConfigMan;
        o.tituloAplicacion = qx::ApplicationTitle();
        o.identificadorInstalacion = GeneralSerial();
        try {
            FServicios = std::make_unique<EInvoiceServices>(o);
        } catch (const std::exception& e) {
            LogData(QStringLiteral("[nerb] ") + QString::fromUtf8(e.what()));
            return;
        }
        TEntidadFacturaE::setServicios(FServicios.get());
        TEntidadFacturaE::setCompletarEnVentana(&TNerbForm::Completar);
        // The certificate notices go to the host's information pane; without one, to wsaa.log.
        QString nombre;
        ModuleName(nombre);
        TEntidadFacturaE::habilitarInicio(nombre, [](const QString& Modulo, const QString& Texto) {
            if (!qx::ShowInfo(Modulo, Texto)) TDMwsaa::LogEvent(Texto);
        });
    }

    // The classifier worker is joined and the voucher's start-up check stops waiting.
    void detener()
    {
        TEntidadFacturaE::detenerInicio();
        if (FServicios) FServicios->detenerActualizacion();
    }

    void paso(const char* que, const std::function<void()>& hacer)
    {
        try {
            hacer();
        } catch (const std::exception& e) {
            LogData(QStringLiteral("[nerb] %1: %2").arg(QString::fromLatin1(que), QString::fromUtf8(e.what())));
        } catch (...) {
            LogData(QStringLiteral("[nerb] %1: error desconocido").arg(QString::fromLatin1(que)));
        }
    }

    std::unique_ptr<EInvoiceServices> FServicios;
    TConfiguracionNerb* FPagina = nullptr;
    bool FHasConfig = false;
};

}  // namespace

QX_MODULE_OBJECT(TNerbExtension)
