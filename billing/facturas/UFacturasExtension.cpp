// The invoices module: invoices and their items with their windows, the printed invoice, and
// the invoicing package's shared settings page when no other module made it first.
#include "billing/facturas/UEFactura.h"
#include "billing/facturas/UEItemFactura.h"
#include "billing/facturas/UEReciboFacturable.h"
#include "billing/facturas/UFFactura.h"
#include "billing/facturas/UFReciboFacturable.h"
#include "billing/facturas/URFacturaPaciente.h"
#include "billing/invoicekit/UConfiguracionFacturas.h"
#include "billing/invoicekit/UGeneradoresFacturas.h"

#include "moduleruntime/UOrvExtension.h"

#include "framework/core/UEntityBroker.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"

#include "platform/sys/Library.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <exception>
#include <functional>

namespace {

// Connects the invoices module to the program. registerClasses adds or removes the classes, one
// paso per step, while Register and Unregister look after the settings page, which other modules
// may share. FHasConfig records whether this module made that page and therefore has to remove it.
class TFacturasExtension : public TOrvExtension {
public:
    void registerClasses(bool Register) override
    {
        // The lambdas below capture this local by reference, which holds because paso runs them
        // before it returns.
        const QString factura = TEntidadFactura::Clase();
        if (Register) {
            paso("TEntidadReciboFacturable", [] { EntityBroker()->addClass(TEntidadReciboFacturable::StaticClass()); });
            paso("TEntidadFacturaPaciente", [] { EntityBroker()->addClass(TEntidadFacturaPaciente::StaticClass()); });
            paso("TFacturaForm", [] { FormBroker()->addClass(TFacturaForm::StaticClass()); });
            paso("TEntidadItemFactura", [] { EntityBroker()->addClass(TEntidadItemFactura::StaticClass()); });
            paso("TItemFacturaForm", [] { FormBroker()->addClass(TItemFacturaForm::StaticClass()); });
            paso("TReciboFacturableForm", [] { FormBroker()->addClass(TReciboFacturableForm::StaticClass()); });
            paso("TREmisionFacturaPaciente", [] { ReportBroker().addClass(TREmisionFacturaPaciente::StaticClass()); });
            paso("Facturables", [&factura] {
                // Looked up first, so registering twice still leaves one entry.
                if (Facturables().IndexOf(factura) < 0) Facturables().Add(factura);
            });
        } else {
            // Every step is tried, so no class stays behind after one that failed.
            paso("TEntidadFacturaPaciente", [] { EntityBroker()->removeClass(TEntidadFacturaPaciente::StaticClass()); });
            paso("TFacturaForm", [] { FormBroker()->removeClass(TFacturaForm::StaticClass()); });
            paso("TEntidadItemFactura", [] { EntityBroker()->removeClass(TEntidadItemFactura::StaticClass()); });
            paso("TItemFacturaForm", [] { FormBroker()->removeClass(TItemFacturaForm::StaticClass()); });
            paso("TReciboFacturableForm", [] { FormBroker()->removeClass(TReciboFacturableForm::StaticClass()); });
            paso("TREmisionFacturaPaciente", [] { ReportBroker().removeClass(TREmisionFacturaPaciente::StaticClass()); });
            paso("Facturables", [&factura] {
                // A negative index means the name is not listed, and then nothing is deleted.
                const int i = Facturables().IndexOf(factura);
                if (i >= 0) Facturables().Delete(i);
            });
            paso("TEntidadReciboFacturable", [] { EntityBroker()->removeClass(TEntidadReciboFacturable::StaticClass()); });
        }
    }

    void MenuPath(const QString&, QString& Result) override { Result = QStringLiteral("/"); }

    void Register(IEstatus* StatusForm, IPrefStore* ConfigMan) override
    {
        if (StatusForm)
            StatusForm->SetEstatus(QStringLiteral("Creando pantallas: %1").arg(QStringLiteral("TConfiguracionFacturas")));
        if (!ConfiguracionFacturas()) {
            // FPagina stays null when the page already existed, so Unregister has nothing to
            // delete in that case.
            FPagina = new TConfiguracionFacturas(nullptr);
            SetConfiguracionFacturas(FPagina);
            FHasConfig = true;
        }
        // Set before the base call, so the base finds the page in place whichever module made it.
        configForm = ConfiguracionFacturas();
        TOrvExtension::Register(StatusForm, ConfigMan);
    }

    void Unregister() override
    {
        // The base goes first, while the page and configForm still exist.
        TOrvExtension::Unregister();
        if (FHasConfig && FPagina) {
            // The shared pointer is cleared only if it still holds our page; a page put there
            // since by another module stays.
            if (ConfiguracionFacturas() == FPagina) SetConfiguracionFacturas(nullptr);
            // Widgets must not be deleted once the Qt application object is being torn down, so
            // the page is left alone then.
            if (!QCoreApplication::closingDown()) delete FPagina;
        }
        FPagina = nullptr;
        FHasConfig = false;
        configForm = nullptr;
    }

    // True only in the module that made the page; one that found it already made answers false.
    bool HasConfigForm() override { return FHasConfig; }

    void SetConfigForm(QWidget* Parent) override
    {
        // Read again because the shared page may have changed since Register.
        configForm = ConfiguracionFacturas();
        TOrvExtension::SetConfigForm(Parent);
    }

    void AddModuleFiles(QStringList& List) override
    {
        TOrvExtension::AddModuleFiles(List);
        // The address of a function from the invoicing package tells which binary it was loaded
        // from, so that file is listed along with the module's own. An empty path adds nothing.
        const QString kit = qx::FileOfAddress(reinterpret_cast<const void*>(&GeneradoresFacturas));
        if (!kit.isEmpty()) List.append(QFileInfo(kit).absoluteFilePath());
    }

private:
    // Runs one step at once and turns an exception into a log line that starts with the step's
    // name, so the steps after it still run. The name serves only the log.
    void paso(const char* que, const std::function<void()>& hacer)
    {
        try {
            hacer();
        } catch (const std::exception& e) {
            LogData(QStringLiteral("[facturas] %1: %2").arg(QString::fromLatin1(que), QString::fromUtf8(e.what())));
        } catch (...) {
            LogData(QStringLiteral("[facturas] %1: error desconocido").arg(QString::fromLatin1(que)));
        }
    }

    bool FHasConfig = false;
    TConfiguracionFacturas* FPagina = nullptr;
};

}  // namespace

QX_MODULE_OBJECT(TFacturasExtension)
