/*
 * Lays out and fills the printed invoice. initialize builds the page with its datasets, bands and
 * memos; SetEntity binds the invoice's items and customer; ReporteBeginDoc reads the settings at
 * the start of a run and chooses between customer and final consumer, and between logo and name.
 * While printing, plain placeholder names are answered by ReporteGetValue. The later steps find
 * datasets and views by the names given in initialize, so a name changed there must be changed in
 * them too.
 */
#include "billing/facturas/URFactura.h"

#include "billing/facturas/UEFactura.h"
#include "billing/invoicekit/UConfiguracionFacturas.h"

#include "framework/core/UEntityBroker.h"

#include "platform/report/DataSetReportData.h"
#include "platform/report/Report.h"
#include "platform/report/ReportObjects.h"

#include <QRegularExpression>
#include <vector>

using namespace qx;

QX_DEFINE_REPORT_CLASS(TREmisionFactura)

namespace {

// The position is the copy's index from 0. EtiquetaCopia takes its limit from the array's size, so
// a label added at the end needs no other change.
const char* const kEtiquetas[] = {"ORIGINAL",     "DUPLICADO",   "TRIPLICADO",   "CUADRUPLICADO", "QUINTUPLICADO",
                                  "SEXTUPLICADO", "HEPTUPLICADO", "OCTUPLICADO", "NONOPLICADO"};

// Gives an empty string when there is no settings page, the same as for an empty setting; callers
// treat both as no value.
QString dato(const QString& nombre)
{
    TConfiguracionFacturas* c = ConfiguracionFacturas();
    return c ? c->datoEmision(nombre) : QString();
}

}  // namespace

TREmisionFactura::TREmisionFactura() = default;
TREmisionFactura::~TREmisionFactura() = default;

QString TREmisionFactura::EtiquetaCopia(int Copia)
{
    // Index 0 gives ORIGINAL and 8 gives NONOPLICADO; 9 is past the table and gives "COPIA 10".
    if (Copia >= 0 && Copia < int(std::size(kEtiquetas))) return QString::fromLatin1(kEtiquetas[Copia]);
    return QStringLiteral("COPIA %1").arg(Copia + 1);
}

void TREmisionFactura::initialize()
{
    TFRTemplateReport::initialize();
    Reporte->Title = QStringLiteral("Factura");
    // The invoice has a layout of its own: nothing of the generic header and footer.
    TfrPage* page = Reporte->page(0);
    // The pointers are gathered first because remove changes the list being walked.
    std::vector<TfrView*> previos;
    for (const auto& o : page->objects()) previos.push_back(o.get());
    for (TfrView* v : previos) page->remove(v);
    page->setPaper(QStringLiteral("A4"));
    page->landscape = false;
    const double ancho = page->printableWidth();

    TfrDBDataSet* factura = Reporte->addDataSet(QStringLiteral("Factura"));
    factura->rangeBegin = RangeBegin::rbCurrent;
    factura->rangeEnd = RangeEnd::reCount;
    // A starting value only: ReporteBeginDoc sets the count again from the settings.
    factura->rangeEndCount = FCopias;
    // Every pass prints the same invoice: each step forward goes back to its row.
    factura->OnFirst = [this](TfrDBDataSet& ds) { FMarca = ds.data() ? ds.data()->bookmark() : QByteArray(); };
    factura->OnNext = [this](TfrDBDataSet& ds) {
        // The mark is empty when there was no data on the first pass; the dataset is then left
        // where it is.
        if (ds.data() && !FMarca.isEmpty()) ds.data()->gotoBookmark(FMarca);
    };
    TfrDBDataSet* cliente = Reporte->addDataSet(QStringLiteral("Cliente"));
    // Only the current row prints, so ReporteBeginDoc has to place the customers on the right one
    // beforehand.
    cliente->rangeBegin = RangeBegin::rbCurrent;
    cliente->rangeEnd = RangeEnd::reCurrent;
    Reporte->addDataSet(QStringLiteral("ItemFactura"));

    // Takes left, top, width and height in page coordinates. Texts are read as UTF-8 because some
    // hold accents, and the view is returned so that a caller can set its format.
    const auto memo = [&](const char* nombre, double l, double t, double w, double h, const char* texto, double size = 10,
                          bool bold = false, TfrHAlign align = TfrHAlign::Left) {
        return page->createMemo(QString::fromLatin1(nombre), {l, t, w, h}, QString::fromUtf8(texto), size, bold, align);
    };

    auto* banda = page->create<TfrBandView>(QStringLiteral("Factura"), btMasterData);
    banda->setBounds(0, 0, ancho, 250);
    banda->dataSetName = QStringLiteral("[Factura]");
    banda->flags |= flBandNewPageAfter;
    auto* logo = page->create<TfrPictureView>(QStringLiteral("Picture1"));
    logo->setBounds(0, 2, 160, 60);
    // The logo shares its corner with Memo8, the issuer's name. ReporteBeginDoc shows one of the
    // two, depending on whether there is a logo.
    logo->visible = false;
    memo("Memo8", 0, 2, 250, 24, "[RazonSocial]", 14, true);
    memo("MEmisor", 0, 64, 250, 50,
         "[Domicilio]\n[Telefono]\nCUIT: [CUIT]   Ingresos Brutos: [IngresosBrutos]\nInicio de actividades: "
         "[InicioActividades]\nIVA: [CondicionIVA]",
         8);
    memo("MCopia", ancho - 200, 2, 200, 14, "[Copia]", 10, true, TfrHAlign::Right);
    memo("MTitulo", ancho - 200, 20, 200, 20, "FACTURA [Factura.Query.\"tipo\"]", 16, true, TfrHAlign::Right);
    memo("MNumero", ancho - 200, 44, 200, 14, "N° [Factura.Query.\"numerador\"]", 11, true, TfrHAlign::Right);
    memo("MFecha", ancho - 200, 60, 200, 14, "Fecha: [Factura.Query.\"fecha\"]", 10, false, TfrHAlign::Right)->format =
        QStringLiteral("dd/mm/yyyy");
    auto* separador = page->create<TfrLineView>(QStringLiteral("Line1"));
    separador->setBounds(0, 120, ancho, 0);
    memo("Cliente", 0, 126, ancho, 56,
         "Señor(es): [Cliente.Query.\"nombre\"]\nDomicilio: [Cliente.Query.\"domicilio\"]\nCUIT/DNI: "
         "[Cliente.Query.\"CUIT\"]   IVA: [Cliente.Query.\"IVA\"]",
         10);
    // Placed over the customer block on purpose: ReporteBeginDoc leaves just one of them visible.
    memo("ConsumidorFinal", 0, 126, ancho, 16, "Consumidor Final", 10, true);
    auto* separador2 = page->create<TfrLineView>(QStringLiteral("Line2"));
    separador2->setBounds(0, 188, ancho, 0);
    memo("HCantidad", 0, 196, 70, 14, "Cantidad", 9, true, TfrHAlign::Center);
    // The columns are measured from both edges with gaps of 5: the article runs from 75 to ancho -
    // 200, the price from ancho - 195 to ancho - 100, and the amount from ancho - 95 to the edge.
    // The item memos below repeat these numbers and must move together with the headings.
    memo("HArticulo", 75, 196, ancho - 275, 14, "Artículo", 9, true);
    memo("HPrecio", ancho - 195, 196, 95, 14, "Precio", 9, true, TfrHAlign::Right);
    memo("HMonto", ancho - 95, 196, 95, 14, "Monto", 9, true, TfrHAlign::Right);

    auto* items = page->create<TfrBandView>(QStringLiteral("ItemFactura"), btDetailData);
    // The band covers 260 to 276 and its memos 261 to 275, so moving the band means moving them as
    // well.
    items->setBounds(0, 260, ancho, 16);
    items->dataSetName = QStringLiteral("[ItemFactura]");
    memo("ICantidad", 0, 261, 70, 14, "[ItemFactura.Query.\"cantidad\"]", 9, false, TfrHAlign::Center)->format =
        QStringLiteral("########0.###");
    memo("IArticulo", 75, 261, ancho - 275, 14, "[ItemFactura.Query.\"articulo\"]", 9);
    memo("IPrecio", ancho - 195, 261, 95, 14, "[ItemFactura.Query.\"precio\"]", 9, false, TfrHAlign::Right)->format =
        QStringLiteral("#,##0.00");
    memo("IMonto", ancho - 95, 261, 95, 14, "[ItemFactura.Query.\"monto\"]", 9, false, TfrHAlign::Right)->format =
        QStringLiteral("#,##0.00");

    auto* totales = page->create<TfrBandView>(QStringLiteral("Totales"), btDetailFooter);
    totales->setBounds(0, 290, ancho, 80);
    totales->dataSetName = QStringLiteral("[None]");
    // Rows print in this order. nombre names the value's memo, and with an "R" added the label's;
    // campo is the invoice field, so the line labelled Subtotal prints monto.
    const struct {
        const char* nombre;
        const char* rotulo;
        const char* campo;
    } filas[] = {{"TSubtotal", "Subtotal", "monto"},
                 {"TImpuestos", "Impuestos", "impuestos"},
                 {"TDescargo", "Descuento / Recargo", "descargo"},
                 {"TTotal", "Total", "total"}};
    // The four rows start at 294, 310, 326 and 342; the last ends at 356, within the band's end at
    // 370. A fifth row would end at 372 and need a taller band.
    double top = 294;
    for (const auto& f : filas) {
        const bool total = QByteArray(f.nombre) == "TTotal";
        // The temporary byte arrays live until the end of the statement, and memo turns the text
        // into QString within the call, so no pointer to them is kept.
        memo((QByteArray(f.nombre) + "R").constData(), ancho - 295, top, 195, 14, f.rotulo, 10, total, TfrHAlign::Right);
        memo(f.nombre, ancho - 95, top, 95, 14, (QByteArray("[Factura.Query.\"") + f.campo + "\"]").constData(), 10, total,
             TfrHAlign::Right)
            ->format = QStringLiteral("#,##0.00");
        top += 16;
    }
    Reporte->OnGetValue = [this](const QString& name, Variant& value) { ReporteGetValue(name, value); };
}

void TREmisionFactura::SetEntity(TDataEntity* Value)
{
    // The items and the customer are printed from the invoice's own child and lookup.
    FClientes = nullptr;
    // For an entity that is not an invoice, FClientes stays null and the customer dataset ends up
    // without data.
    if (auto* factura = dynamic_cast<TEntidadFactura*>(Value)) {
        if (TDataEntity* items = factura->getSubordinateEntity(QStringLiteral("ItemFactura"))) {
            // Only a negative sort group is replaced, so an order already chosen for the items is
            // kept.
            if (items->SortGroup() < 0) items->SetSortGroup(0);
            if (!items->Active() && factura->Active()) items->Open();
        }
        // Stops at the first lookup whose child class is Cliente and that yields an entity.
        for (int i = 0; i < factura->EntityLookupCount() && !FClientes; ++i)
            if (TEntityLookup* l = factura->getLData(i); l && l->getClase(TLookupMember::lmChild) == QLatin1String("Cliente"))
                FClientes = l->getEntity(TLookupMember::lmChild);
        if (FClientes && !FClientes->Active()) FClientes->Open();
    }
    TFRTemplateReport::SetEntity(Value);
    TfrDBDataSet* ds = Reporte->findDataSet(QStringLiteral("Cliente"));
    // The dataset lets go of the old data before that data is destroyed; the other way round it
    // would hold a dangling pointer.
    if (ds) ds->setData(nullptr);
    FDatosCliente.reset();
    if (FClientes && ds) {
        FDatosCliente = std::make_unique<DataSetReportData>(QStringLiteral("Cliente.Query"), FClientes->Query.get());
        ds->setData(FDatosCliente.get());
    }
}

void TREmisionFactura::ReporteBeginDoc()
{
    bool ok = false;
    const int copias = dato(QStringLiteral("Copias")).trimmed().toInt(&ok);
    // Read on each run: "2" gives 2 copies, while an empty text, "abc", "0" or "-1" gives 3.
    FCopias = ok && copias > 0 ? copias : 3;
    // The dataset keeps its own count from initialize, so changing FCopias alone would not alter
    // the number of passes.
    if (TfrDBDataSet* ds = Reporte->findDataSet(QStringLiteral("Factura"))) ds->rangeEndCount = FCopias;
    TFRTemplateReport::ReporteBeginDoc();

    TDataEntity* factura = GetEntity();
    TEntityBroker* broker = factura && factura->MyEntityBroker() ? factura->MyEntityBroker() : EntityBroker();
    TfrView* consumidor = Reporte->findObject(QStringLiteral("ConsumidorFinal"));
    TfrView* cliente = Reporte->findObject(QStringLiteral("Cliente"));
    if (consumidor) {
        // With no broker, no customer class or no invoice there is nobody to look up, so the
        // invoice prints as for a final consumer.
        if (!broker || !broker->EntityExists(QStringLiteral("Cliente")) || !factura) {
            consumidor->visible = true;
            if (cliente) cliente->visible = false;
        } else {
            const Field* numero = factura->Query->FindField(QStringLiteral("cliente"));
            // A missing or null customer field counts as 0, which means no customer.
            const int n = numero && !numero->IsNull() ? numero->AsInteger() : 0;
            consumidor->visible = n == 0;
            if (cliente) cliente->visible = n != 0;
            if (n != 0) {
                // Locate also moves the customers to the row found, and that is the row the
                // Cliente dataset prints.
                const bool hallado = FClientes && FClientes->Active() && FClientes->Query->Locate(QStringLiteral("numero"), n);
                // A customer no longer listed prints no other customer's data.
                if (cliente) cliente->visible = hallado;
                if (!hallado) consumidor->visible = true;
            }
        }
    }
    // An unreadable logo prints as no logo.
    const QImage logo = ConfiguracionFacturas() ? ConfiguracionFacturas()->getLogo() : QImage();
    FLogo = logo;
    if (TfrView* memo8 = Reporte->findObject(QStringLiteral("Memo8"))) memo8->visible = logo.isNull();
    if (auto* picture = dynamic_cast<TfrPictureView*>(Reporte->findObject(QStringLiteral("Picture1")))) {
        // Cleared first, so the logo of an earlier run does not remain when there is none now.
        picture->clear();
        if (!logo.isNull()) picture->setImage(logo);
        picture->visible = !logo.isNull();
    }
}

void TREmisionFactura::ReporteGetValue(const QString& Name, Variant& Value)
{
    // Answered before the pattern below, which "Copia" would match too. The dataset's record
    // number is taken as the pass from 0, so the third pass has 2 and prints TRIPLICADO.
    if (Name.compare(QLatin1String("Copia"), Qt::CaseInsensitive) == 0) {
        const TfrDBDataSet* ds = Reporte->findDataSet(QStringLiteral("Factura"));
        Value = Variant(EtiquetaCopia(ds ? ds->RecNo() : 0));
        return;
    }
    // Issuer values are plain names; references to fields are the report's own business.
    static const QRegularExpression nombre(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    // RazonSocial passes and is looked up in the settings; Factura.Query."tipo" has dots and
    // quotes, so it is left to the report.
    if (!nombre.match(Name).hasMatch()) return;
    const QString v = dato(Name);
    // An empty setting leaves Value as it came.
    if (!v.isEmpty()) Value = Variant(v);
}
