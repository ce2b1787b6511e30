/*
 * Prints the electronic voucher: the invoice layout of the base reports plus the CAE, its expiry,
 * the buyer's lines and an interleaved 2 of 5 barcode. initialize places the objects once; at the
 * start of each run ReporteBeginDoc links the voucher's data, computes barcode, document name and
 * letter into members, and shows or hides objects to match. ReporteGetValue then serves those
 * members to the memos. The choice methods send vouchers that are not ready for this layout to
 * another report class.
 */
#include "billing/nerb/UREmisionNerb.h"

#include "billing/einvoicekit/EInvoiceServices.h"
#include "billing/einvoicekit/UCSR.h"
#include "billing/einvoicekit/UWsaa.h"
#include "billing/nerb/UEFE.h"

#include "platform/report/Barcode.h"
#include "platform/report/DataSetReportData.h"
#include "platform/report/Report.h"
#include "platform/report/ReportObjects.h"

#include <QPainter>
#include <exception>

using namespace qx;

QX_DEFINE_REPORT_CLASS(TREmisionNerb)

namespace {

const QString kConsumidorFinal = QStringLiteral("Consumidor Final");
const char* const kIvaCliente = "IVA: [Cliente.Query.\"IVA\"]";

// An empty text passes too, so the caller also checks the length. Only ASCII digits are accepted,
// which is stricter than QChar::isDigit.
bool soloDigitos(const QString& s)
{
    for (const QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

}  // namespace

TREmisionNerb::TREmisionNerb() = default;
TREmisionNerb::~TREmisionNerb() = default;

// ---------------------------------------------------------------------------------------------
// Values of the printed voucher

QChar TREmisionNerb::DigitoVerificador(const QString& Datos)
{
    // Digits at even positions, counted from 0, weigh 3 and the others 1; the result is what lifts
    // the sum to a multiple of 10. For 123 the sum is 3 + 2 + 9 = 14, so the digit is 6.
    int suma = 0;
    for (int i = 0; i < Datos.size(); ++i) {
        const int d = Datos.at(i).digitValue();
        if (d < 0) return {};
        suma += i % 2 == 0 ? 3 * d : d;
    }
    const int c = suma % 10;
    return QChar(u'0' + (c > 0 ? 10 - c : 0));
}

QString TREmisionNerb::CodigoDeBarra(const QString& Cuit, const QString& Tipo, const QString& PuntoDeVenta,
                                     const QString& Cae, const QString& VtoCae, QString* Motivo)
{
    // Each failure returns an empty string and leaves its reason in Motivo when the caller passed
    // one; after a success Motivo is empty.
    const auto falla = [Motivo](const QString& m) {
        if (Motivo) *Motivo = m;
        return QString();
    };
    if (Motivo) Motivo->clear();
    const QString tipo = Tipo.trimmed();
    if (tipo.isEmpty()) return falla(QStringLiteral("el comprobante no tiene tipo"));
    const QString pv = PuntoDeVenta.trimmed();
    // Cut to the barcode's widths they would print another voucher's data.
    if (pv.size() > 4) return falla(QStringLiteral("el punto de venta %1 no cabe en 4 cifras").arg(pv));
    if (tipo.size() > 2) return falla(QStringLiteral("el tipo %1 no cabe en 2 cifras").arg(tipo));
    QString vto;
    for (const QChar c : VtoCae)
        if (c.isDigit()) vto += c;
    // The 39 digits are 11 of CUIT, 2 of type, 4 of point of sale, 14 of CAE and 8 of expiry; type
    // 6 and point of sale 5 go in as 06 and 0005. The check digit makes 40, an even count, which
    // interleaved 2 of 5 needs because it encodes digits in pairs.
    const QString datos = Cuit + tipo.rightJustified(2, u'0') + pv.rightJustified(4, u'0') + Cae + vto;
    if (datos.size() != 39 || !soloDigitos(datos))
        return falla(QStringLiteral("los datos \"%1\" no son 39 cifras (CUIT, tipo, punto de venta, CAE y vencimiento)").arg(datos));
    return datos + DigitoVerificador(datos);
}

QString TREmisionNerb::LetraFactura(const QList<FilaClasificadorNerb>& Comprobantes, const QString& Tipo)
{
    bool ok = false;
    const int tipo = Tipo.trimmed().toInt(&ok);
    QString letra = QStringLiteral("X");
    if (!ok) return letra;
    for (const FilaClasificadorNerb& f : Comprobantes) {
        if (f.identificador != tipo) continue;
        // The letter is what follows the first blank, so "Factura A" gives A. Without a blank,
        // indexOf returns -1 and the whole name is taken. The loop does not stop at a match, so
        // the last one counts.
        const int blanco = f.nombre.indexOf(u' ');
        letra = f.nombre.mid(blanco + 1).trimmed();
    }
    return letra;
}

QString TREmisionNerb::NombreDocumento(const QList<FilaClasificadorNerb>& Documentos, const QString& TipoDocumento)
{
    bool ok = false;
    const int tipo = TipoDocumento.trimmed().toInt(&ok);
    // Type 99, an unreadable type and one missing from the list all end as Consumidor Final, the
    // text ReporteBeginDoc compares with to choose what it shows.
    if (!ok || tipo == 99) return kConsumidorFinal;
    for (const FilaClasificadorNerb& f : Documentos)
        if (f.identificador == tipo) return f.nombre;
    return kConsumidorFinal;
}

QString TREmisionNerb::FechaVtoCAE(const QString& VtoCae)
{
    if (VtoCae.isEmpty()) return {};
    // Picks year, month and day by position from a text without separators, yyyymmdd, and returns
    // dd/mm/yyyy.
    return VtoCae.mid(6, 2) + u'/' + VtoCae.mid(4, 2) + u'/' + VtoCae.left(4);
}

QString TREmisionNerb::TipoFactura(const QString& Tipo)
{
    if (Tipo.isEmpty()) return QStringLiteral("00");
    return Tipo.size() < 2 ? QLatin1Char('0') + Tipo : Tipo;
}

// ---------------------------------------------------------------------------------------------
// Layout

void TREmisionNerb::initialize()
{
    TREmisionPendiente::initialize();
    TfrPage* page = Reporte->page(0);
    // The pending notice stands where this layout prints the voucher's type code.
    if (TfrView* pendiente = page->findObject(QStringLiteral("MPendiente"))) page->remove(pendiente);
    const double ancho = page->printableWidth();
    const auto memo = [&](const char* nombre, double l, double t, double w, double h, const char* texto, double size = 10,
                          bool bold = false, TfrHAlign align = TfrHAlign::Left) {
        return page->createMemo(QString::fromLatin1(nombre), {l, t, w, h}, QString::fromUtf8(texto), size, bold, align);
    };

    TfrDBDataSet* nerb = Reporte->addDataSet(QStringLiteral("Nerb"));
    // Both bounds are the current row, so the printout covers that voucher alone even if the
    // dataset holds more.
    nerb->rangeBegin = RangeBegin::rbCurrent;
    nerb->rangeEnd = RangeEnd::reCurrent;

    memo("MTipoFactura", ancho - 200, 76, 200, 14, "Cód. [TipoFactura]", 9, false, TfrHAlign::Right);
    // AFIP's printed widths: 4 digits of point of sale, 8 of voucher number.
    memo("MPuntoDeVenta", ancho - 200, 92, 100, 14, "P. de venta: [Nerb.Query.\"puntodeventa\"]", 9, false, TfrHAlign::Right)
        ->format = QStringLiteral("0000");
    memo("MNumeroNerb", ancho - 100, 92, 100, 14, "Nro: [Nerb.Query.\"numero\"]", 9, false, TfrHAlign::Right)->format =
        QStringLiteral("00000000");

    // The customer block: the customer's data, then its IVA line.
    if (auto* cliente = dynamic_cast<TfrMemoView*>(page->findObject(QStringLiteral("Cliente")))) {
        cliente->setText(QString::fromUtf8(
            "Señor(es): [Cliente.Query.\"nombre\"]\nDomicilio: [Cliente.Query.\"domicilio\"]\nCUIT/DNI: [Cliente.Query.\"CUIT\"]"));
        cliente->setBounds(0, 126, ancho, 42);
    }
    memo("Memo27", 0, 170, ancho, 14, kIvaCliente);
    // The buyer as the voucher names it, when no customer is printed.
    memo("Nerb", 0, 126, ancho, 16, "Comprador", 10, true);
    memo("Memo43", 0, 144, 140, 14, "[Nerb.Query.\"tipodocumento\"]:");
    memo("Memo46", 140, 144, 240, 14, "[Nerb.Query.\"numerodocumento\"]");
    memo("Memo34", 0, 160, 110, 14, "Condición IVA:");
    memo("Memo35", 110, 160, ancho - 110, 14, "");

    // Below the totals: the IVA legend, the CAE and the barcode with its digits.
    double top = 290;
    for (TfrBandView* b : page->bands())
        if (b->Name() == QLatin1String("Totales")) {
            top = b->top;
            b->setBounds(b->left, top, b->width, 140);
        }
    memo("LeyendaIVA", 0, top + 4, ancho - 310, 28, "Los importes incluyen el IVA.", 8);
    memo("MCAE", ancho - 295, top + 74, 295, 14, "CAE N°: [Nerb.Query.\"cae\"]", 10, true, TfrHAlign::Right);
    memo("MVtoCAE", ancho - 295, top + 90, 295, 14, "Fecha de Vto. de CAE: [Nerb.Query.\"vtocae\"]", 10, false,
         TfrHAlign::Right);
    auto* barras = page->create<TfrPictureView>(QStringLiteral("CodigoDeBarra"));
    barras->setBounds(0, top + 74, 300, 40);
    barras->keepAspect = false;
    memo("MCodigoDeBarra", 0, top + 116, 300, 12, "[CodigoDeBarra]", 8, false, TfrHAlign::Center);

    Reporte->OnGetValue = [this](const QString& name, Variant& value) { ReporteGetValue(name, value); };
}

QString TREmisionNerb::valor(const char* Campo)
{
    // No voucher, no row, an unknown field and a null value all give an empty text, so callers
    // have one case to test.
    TDataEntity* n = Nerb();
    if (!n || !n->Active() || n->Query->IsEmpty()) return {};
    const Field* f = n->Query->FindField(QString::fromLatin1(Campo));
    return f && !f->IsNull() ? f->AsString() : QString();
}

const ReportClass* TREmisionNerb::ClaseParaImprimir()
{
    // A voucher whose CAE field holds the pending mark goes to the pending layout, an invoice
    // without a voucher row goes to the plain invoice through the base class, and the rest print
    // here.
    if (Nerb() && valor("cae") == QLatin1String(TEntidadFacturaE::kPendiente)) return TREmisionPendiente::StaticClass();
    return TREmisionPendiente::ClaseParaImprimir();
}

const ReportClass* TREmisionNerb::ClaseParaMostrar()
{
    // The preview looks at the expiry and not at the CAE: while it is empty the plain invoice is
    // shown, even for a voucher that printing would send to the pending layout.
    if (Nerb() && valor("vtocae").isEmpty()) return TREmisionFactura::StaticClass();
    return TREmisionPendiente::ClaseParaMostrar();
}

void TREmisionNerb::mostrar(const char* Objeto, bool Visible)
{
    if (TfrView* v = Reporte->findObject(QString::fromLatin1(Objeto))) v->visible = Visible;
}

bool TREmisionNerb::visible(const char* Objeto)
{
    const TfrView* v = Reporte->findObject(QString::fromLatin1(Objeto));
    return v && v->visible;
}

void TREmisionNerb::texto(const char* Objeto, const QString& Texto)
{
    if (auto* m = dynamic_cast<TfrMemoView*>(Reporte->findObject(QString::fromLatin1(Objeto)))) m->setText(Texto);
}

void TREmisionNerb::calcularCodigo()
{
    // A missing service, data that do not fit and an exception all leave the code empty. The
    // voucher still prints, without bars, and motivo goes to the log.
    QString motivo;
    try {
        EInvoiceServices* s = TEntidadFacturaE::servicios();
        if (!s) {
            motivo = QStringLiteral("el servicio de factura electrónica no está disponible");
        } else {
            FCodigoDeBarra = CodigoDeBarra(s->DMCSR().CUITlimpio(), valor("tipo"), valor("puntodeventa"), valor("cae"),
                                           valor("vtocae"), &motivo);
        }
    } catch (const std::exception& e) {
        FCodigoDeBarra.clear();
        motivo = QString::fromUtf8(e.what());
    }
    if (FCodigoDeBarra.isEmpty()) TDMwsaa::LogEvent(QStringLiteral("Factura impresa sin código de barras: ") + motivo);
}

void TREmisionNerb::calcularLetra()
{
    EInvoiceServices* s = TEntidadFacturaE::servicios();
    const QList<FilaClasificadorNerb> comprobantes =
        s ? s->configNerb().clasificador(QStringLiteral("comprobante")) : QList<FilaClasificadorNerb>();
    FLetraFactura = LetraFactura(comprobantes, valor("tipo"));
}

void TREmisionNerb::calcularDocumento()
{
    // The document list is read once and kept for the life of the report, unlike the voucher
    // types, which calcularLetra reads on each run.
    if (!FDocumentos) {
        EInvoiceServices* s = TEntidadFacturaE::servicios();
        FDocumentos = s ? s->configNerb().clasificador(QStringLiteral("documento")) : QList<FilaClasificadorNerb>();
    }
    FTipoDocumento = NombreDocumento(*FDocumentos, valor("tipodocumento"));
}

void TREmisionNerb::SetEntity(TDataEntity* Value)
{
    TREmisionPendiente::SetEntity(Value);
    enlazarNerb();
}

void TREmisionNerb::enlazarNerb()
{
    // Runs on binding and again at the start of each run, because the voucher child may have
    // changed in between; an unchanged dataset keeps its link.
    TfrDBDataSet* ds = Reporte->findDataSet(QStringLiteral("Nerb"));
    if (!ds) return;
    TDataEntity* n = Nerb();
    if (n && FDatosNerb && FDatosNerb->dataSet() == n->Query.get()) return;
    ds->setData(nullptr);
    // A run under way may have noted the old one's row: it lives until the report goes.
    if (FDatosNerb) FRetirados.push_back(std::move(FDatosNerb));
    if (n) {
        FDatosNerb = std::make_unique<DataSetReportData>(QStringLiteral("Nerb.Query"), n->Query.get());
        ds->setData(FDatosNerb.get());
    }
}

void TREmisionNerb::ReporteBeginDoc()
{
    // An earlier run may have hidden the block, so it is shown again first. The base call can
    // still hide it, and the visibility test further down respects that.
    mostrar("Cliente", true);
    FCodigoDeBarra.clear();
    FLetraFactura.clear();
    FTipoDocumento.clear();
    TREmisionPendiente::ReporteBeginDoc();

    enlazarNerb();

    calcularCodigo();
    mostrar("CodigoDeBarra", !FCodigoDeBarra.isEmpty());
    mostrar("MCodigoDeBarra", !FCodigoDeBarra.isEmpty());
    if (auto* barras = dynamic_cast<TfrPictureView*>(Reporte->findObject(QStringLiteral("CodigoDeBarra")))) {
        // The painter holds its own copy of the digits, so what it draws does not depend on the
        // member, which the next run clears.
        barras->setPainter([datos = FCodigoDeBarra](QPainter& p, const QRectF& r, double) {
            if (!datos.isEmpty()) PaintI2of5(p, r, datos, 3.0);
        });
    }

    if (visible("Cliente")) {
        TDataEntity* c = Clientes();
        mostrar("Cliente", c && c->Active() && !c->Query->IsEmpty());
    }
    calcularDocumento();
    calcularLetra();
    const bool cliente = visible("Cliente");
    const bool consumidor = FTipoDocumento == kConsumidorFinal;
    // With a customer, both buyer titles are hidden. Without one, document type 99 shows
    // ConsumidorFinal, hides the document lines and prints that text as the IVA condition; another
    // listed type shows the Nerb title, the document and a condition chosen by the voucher's
    // letter.
    mostrar("Nerb", !cliente && !consumidor);
    mostrar("ConsumidorFinal", !cliente && consumidor);
    // The customer's IVA line goes with the customer block, the buyer's lines with the buyer's.
    texto("Memo27", QString::fromUtf8(kIvaCliente));
    texto("Memo35", QString());
    mostrar("Memo27", cliente);
    mostrar("Memo34", !cliente);
    mostrar("Memo35", !cliente);
    mostrar("Memo43", !cliente);
    mostrar("Memo46", !cliente);
    if (consumidor) {
        if (cliente) {
            texto("Memo27", kConsumidorFinal);
        } else {
            mostrar("Memo43", false);
            mostrar("Memo46", false);
            texto("Memo35", kConsumidorFinal);
        }
    } else if (!cliente) {
        texto("Memo35", FLetraFactura == QLatin1String("A") ? QStringLiteral("Responsable Inscripto")
                                                             : QStringLiteral("Responsable Inscripto/Monotributo/Exento"));
    }
    mostrar("LeyendaIVA", FLetraFactura != QLatin1String("A"));
}

void TREmisionNerb::ReporteGetValue(const QString& Name, Variant& Value)
{
    // The closing quote in the patterns matters: without it, "tipo" would also match tipodocumento
    // and tipovendido. The letter replaces the type only when a barcode was made; otherwise, as
    // for names not handled here, the value comes from TREmisionFactura.
    const auto tiene = [&Name](const char* t) { return Name.contains(QLatin1String(t), Qt::CaseInsensitive); };
    if (Name.compare(QLatin1String("CodigoDeBarra"), Qt::CaseInsensitive) == 0)
        Value = Variant(FCodigoDeBarra);
    else if (Name.compare(QLatin1String("TipoFactura"), Qt::CaseInsensitive) == 0)
        Value = Variant(TipoFactura(valor("tipo")));
    else if (tiene(".Query.\"tipo\"") && !FCodigoDeBarra.isEmpty())
        Value = Variant(FLetraFactura);
    else if (tiene(".Query.\"tipodocumento\""))
        Value = Variant(FTipoDocumento);
    else if (tiene(".Query.\"vtocae\""))
        Value = Variant(FechaVtoCAE(valor("vtocae")));
    else
        TREmisionFactura::ReporteGetValue(Name, Value);
}
