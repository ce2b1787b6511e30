/*
 * Prints or previews an invoice whose electronic voucher has a row, with a notice that the CAE is
 * pending, and hands an invoice without such a row to the plain report. SetEntity first gets the
 * voucher child ready, because conFila, and through it the choice made before each print or
 * preview, looks at that child. Derived reports change the outcome by overriding the two choice
 * methods.
 */
#include "billing/nerb/URCAEPendiente.h"

#include "billing/facturas/UEFactura.h"
#include "billing/einvoicekit/UWsaa.h"
#include "billing/nerb/UEFE.h"

#include "framework/decor/UEDecorableEntity.h"

#include "platform/report/Report.h"
#include "platform/report/ReportObjects.h"

#include <QPrinter>

using namespace qx;

QX_DEFINE_REPORT_CLASS(TREmisionPendiente)

void TREmisionPendiente::initialize()
{
    TREmisionFactura::initialize();
    TfrPage* page = Reporte->page(0);
    const double ancho = page->printableWidth();
    page->createMemo(QStringLiteral("MPendiente"), {ancho - 200, 76, 200, 28}, QString::fromUtf8("CAE pendiente de autorización"), 9,
                     true, TfrHAlign::Right);
}

void TREmisionPendiente::SetEntity(TDataEntity* Value)
{
    // The voucher prints from the invoice's own child, made here when no window made it.
    if (auto* factura = dynamic_cast<TDecorableDataEntity*>(Value); factura && factura->ClaseEntidad() == TEntidadFactura::Clase()) {
        // The child is opened only when the invoice itself is open. A failure here is logged, and
        // the invoice is still bound below.
        try {
            if (TDataEntity* nerb = factura->getSubordinateEntity(TEntidadFacturaE::Clase()))
                if (!nerb->Active() && factura->Active()) nerb->Open();
        } catch (const std::exception& e) {
            TDMwsaa::LogEvent(QStringLiteral("Comprobante de la factura: ") + QString::fromUtf8(e.what()));
        }
    }
    TREmisionFactura::SetEntity(Value);
}

TDataEntity* TREmisionPendiente::Nerb()
{
    TDataEntity* factura = GetEntity();
    return factura ? FindEntity(factura, TEntidadFacturaE::Clase(), nullptr, true, nullptr) : nullptr;
}

bool TREmisionPendiente::conFila()
{
    TDataEntity* n = Nerb();
    return n && n->Active() && !n->Query->IsEmpty();
}

const ReportClass* TREmisionPendiente::ClaseParaImprimir()
{
    return conFila() ? nullptr : TREmisionFactura::StaticClass();
}

// The qualified call skips overrides, so a derived class that redirects printing does not change
// the preview by doing so.
const ReportClass* TREmisionPendiente::ClaseParaMostrar() { return TREmisionPendiente::ClaseParaImprimir(); }

bool TREmisionPendiente::Imprimir(const QString& Paginas, int Copias)
{
    if (const ReportClass* otra = ClaseParaImprimir()) return delegar(otra, true, Paginas, Copias);
    return TREmisionFactura::Imprimir(Paginas, Copias);
}

void TREmisionPendiente::Mostrar()
{
    if (const ReportClass* otra = ClaseParaMostrar()) {
        delegar(otra, false, {}, 1);
        return;
    }
    TREmisionFactura::Mostrar();
}

bool TREmisionPendiente::delegar(const ReportClass* Clase, bool Imprimir, const QString& Paginas, int Copias)
{
    std::unique_ptr<TFRBaseReport> r = Clase->Create();
    if (!r) return false;
    // The new report makes its own choice when it runs, so it may hand the invoice over once more.
    r->SetEntity(GetEntity());
    if (auto* factura = dynamic_cast<TREmisionFactura*>(r.get())) factura->setCopias(this->Copias());
    // The printer chosen for this report is the one the other layout prints on.
    QPrinter& propia = Reporte->printer();
    QPrinter& otra = r->Reporte->printer();
    // In Qt, setting the printer name can change the output format, so the format is copied after
    // it. The file name matters only for PDF output.
    otra.setPrinterName(propia.printerName());
    otra.setOutputFormat(propia.outputFormat());
    if (propia.outputFormat() == QPrinter::PdfFormat) otra.setOutputFileName(propia.outputFileName());
    // The copies passes come from the invoicing settings; the caller's copies are printer copies.
    if (Imprimir) return r->Imprimir(Paginas, Copias);
    r->Mostrar();
    return true;
}
