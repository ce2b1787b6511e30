/*
 * Builds the movements report in code over the base template and feeds it from the bound movement
 * entity. initialize lays out the bands and installs the callbacks; binding an entity and starting
 * a run both pass through bindInsurer, which sets what is visible and attaches the current row for
 * the insurer band. While printing, ReporteGetValue answers the names that are not plain dataset
 * fields: sums, formatted amounts and the insurer's name. Insurer names are cached by code and the
 * cache is emptied when a run begins.
 */
#include "billing/cuentas/URMovimientoCuenta.h"

#include "billing/cuentas/UEMovimientoCuenta.h"

#include "framework/core/UEntityBroker.h"

#include "platform/core/Exceptions.h"
#include "platform/core/NumberFormat.h"
#include "platform/report/DataSetReportData.h"
#include "platform/report/Report.h"
#include "platform/report/ReportObjects.h"

using namespace qx;

QX_DEFINE_REPORT_CLASS(TRMovimientoCuenta)

const char* const TRMovimientoCuenta::kClaseEquivocada = "Clase equivocada";

namespace {

// Shared by the sums and the row amounts, so that both print as currency with two decimals.
QString moneda(double v) { return FloatToStrF(v, TFloatFormat::ffCurrency, 8, 2); }

// The current row of a dataset the master band walks, printed once: stepping it would move
// the master's rows.
class TFilaActual : public IReportData {
public:
    TFilaActual(QString name, DataSet* ds) : FDatos(std::move(name), ds) {}
    QString name() const override { return FDatos.name(); }
    bool active() const override { return FDatos.active(); }
    void first() override {}
    void next() override {}
    // Never at the end, even when the dataset is: what limits the band to one row is the
    // rbCurrent/reCurrent range that initialize gives ObraSocialPaciente.
    bool eof() const override { return false; }
    int recordCount() const override { return FDatos.recordCount(); }
    bool hasField(const QString& f) const override { return FDatos.hasField(f); }
    Variant fieldValue(const QString& f) const override { return FDatos.fieldValue(f); }
    QString fieldText(const QString& f) const override { return FDatos.fieldText(f); }
    // An empty bookmark, paired with a gotoBookmark that does nothing, keeps a save and restore of
    // position from moving the master's dataset.
    QByteArray bookmark() const override { return {}; }
    void gotoBookmark(const QByteArray&) override {}

private:
    DataSetReportData FDatos;
};

}  // namespace

TRMovimientoCuenta::TRMovimientoCuenta() = default;
TRMovimientoCuenta::~TRMovimientoCuenta() = default;

void TRMovimientoCuenta::initialize()
{
    // Must come first: the page and the two objects removed below are the base template's.
    TFRTemplateReport::initialize();
    Reporte->Title = QStringLiteral("Movimientos Cuenta");
    TfrPage* page = Reporte->page(0);
    page->remove(page->findObject(QStringLiteral("Campo")));
    page->remove(page->findObject(QStringLiteral("MasterData1")));
    const double ancho = page->printableWidth();

    Reporte->addDataSet(QStringLiteral("MovimientoCuenta"));
    TfrDBDataSet* elPaciente = Reporte->addDataSet(QStringLiteral("Paciente"));
    // The patient dataset is read where it stands, as one row, instead of being walked from its
    // first record.
    elPaciente->rangeBegin = RangeBegin::rbCurrent;
    elPaciente->rangeEnd = RangeEnd::reCurrent;
    TfrDBDataSet* obras = Reporte->addDataSet(QStringLiteral("ObraSocialPaciente"));
    obras->rangeBegin = RangeBegin::rbCurrent;
    obras->rangeEnd = RangeEnd::reCurrent;

    // Places one line of text in page coordinates and returns it, so that a caller can still set a
    // display format.
    const auto memo = [&](const char* nombre, double x, double top, double w, const char* texto, bool bold = false,
                          TfrHAlign align = TfrHAlign::Left) {
        auto* m = page->create<TfrMemoView>(QString::fromLatin1(nombre));
        m->setBounds(x, top, w, 14);
        m->font.family = QStringLiteral("Arial");
        m->font.size = 9;
        m->font.bold = bold;
        m->align = align;
        m->setText(QString::fromUtf8(texto));
        return m;
    };
    // The patient (only under one) and the columns, above the movements.
    auto* paciente = page->create<TfrBandView>(QStringLiteral("Paciente"), btMasterHeader);
    paciente->setBounds(0, 60, ancho, 40);
    paciente->dataSetName = QStringLiteral("[Paciente]");
    memo("NombrePaciente", 20, 62, ancho - 40, "Paciente: [Paciente.Query.\"NombreCompleto\"]", true);
    memo("TFecha", 20, 82, 90, "Fecha", true);
    // Concepto ends where Débito begins: 110 + (ancho - 380) = ancho - 270. The amount columns are
    // 80 wide with gaps of 5, and the last ends 20 short of the right edge. The row memos below
    // repeat the same positions and must move together with these titles.
    memo("TConcepto", 110, 82, ancho - 380, "Concepto", true);
    memo("TDebito", ancho - 270, 82, 80, "Débito", true, TfrHAlign::Right);
    memo("TCredito", ancho - 185, 82, 80, "Crédito", true, TfrHAlign::Right);
    memo("TCobrado", ancho - 100, 82, 80, "Cobrado", true, TfrHAlign::Right);

    auto* movs = page->create<TfrBandView>(QStringLiteral("MovimientoCuenta"), btMasterData);
    movs->setBounds(0, 110, ancho, 16);
    movs->dataSetName = QStringLiteral("[MovimientoCuenta]");
    memo("MFecha", 20, 111, 90, "[MovimientoCuenta.Query.\"Fecha\"]")->format = QStringLiteral("dd/mm/yyyy");
    memo("MConcepto", 110, 111, ancho - 380, "[MovimientoCuenta.Query.\"Concepto\"]");
    memo("MDebito", ancho - 270, 111, 80, "[Debito]", false, TfrHAlign::Right);
    memo("MCredito", ancho - 185, 111, 80, "[Credito]", false, TfrHAlign::Right);
    // The quoted field expression is needed because the bare name Cobrado stands for the sum. It
    // is therefore not formatted by ReporteGetValue and carries its own number format.
    memo("MCobrado", ancho - 100, 111, 80, "[MovimientoCuenta.Query.\"Cobrado\"]", false, TfrHAlign::Right)->format =
        QStringLiteral("#,##0.00");

    // Named after the movements, so that it follows them; it prints the current one's insurer.
    auto* obra = page->create<TfrBandView>(QStringLiteral("MovimientoCuenta_2"), btDetailData);
    obra->setBounds(0, 130, ancho, 14);
    obra->dataSetName = QStringLiteral("ObraSocialPaciente");
    memo("ObraSocialPaciente", 110, 131, ancho - 130, "Obra social: [NombreObraSocial]");

    auto* resumen = page->create<TfrBandView>(QStringLiteral("Situacion"), btReportSummary);
    resumen->setBounds(0, 150, ancho, 90);
    double top = 154;
    for (const auto& [rotulo, valor] : {std::pair{"Debitado:", "[Debitado]"}, std::pair{"Acreditado:", "[Acreditado]"},
                                        std::pair{"Cobrado:", "[Cobrado]"}, std::pair{"A cobrar:", "[ACobrar]"},
                                        std::pair{"Saldo:", "[Saldo]"}}) {
        // The names come from the expression, as in "R[Saldo]" for the label and "V[Saldo]" for
        // the value, which keeps them distinct. Tops run 154, 170, 186, 202 and 218; the last row
        // ends at 232, inside the band that ends at 240.
        memo((QByteArray("R") + valor).constData(), ancho - 270, top, 160, rotulo, true, TfrHAlign::Right);
        memo((QByteArray("V") + valor).constData(), ancho - 100, top, 80, valor, false, TfrHAlign::Right);
        top += 16;
    }
    // Goes through the virtual method, so a derived report can answer further names without
    // replacing the callback.
    Reporte->OnGetValue = [this](const QString& name, Variant& value) { ReporteGetValue(name, value); };
    // Returning false skips the band. Only the insurer band is ever skipped, when the current
    // movement's OSocial is missing, null, zero or negative; nombreObraSocial applies the same
    // test.
    Reporte->OnBeginBand = [this](TfrBandView& band) {
        if (band.Name() != QLatin1String("MovimientoCuenta_2")) return true;
        const TEntidadMovimientoCuenta* m = Movimientos();
        const Field* os = m ? m->Query->FindField(QStringLiteral("OSocial")) : nullptr;
        return os && !os->IsNull() && os->AsInteger() > 0;
    };
}

TEntidadMovimientoCuenta* TRMovimientoCuenta::Movimientos() const
{
    return dynamic_cast<TEntidadMovimientoCuenta*>(GetEntity());
}

void TRMovimientoCuenta::SetEntity(TDataEntity* Value)
{
    if (!Value) return;
    if (!dynamic_cast<TEntidadMovimientoCuenta*>(Value)) throw Exception(QString::fromUtf8(kClaseEquivocada));
    TFRTemplateReport::SetEntity(Value);
    // Follows the base call because it finds the entity through GetEntity.
    bindInsurer();
}

void TRMovimientoCuenta::ReporteBeginDoc()
{
    // Names are read afresh in each run, so an insurer renamed between two printings shows its new
    // name.
    FObras.clear();
    TFRTemplateReport::ReporteBeginDoc();
    // Repeated here so that visibility follows the parent and the registered classes as they are
    // when the run starts.
    bindInsurer();
}

void TRMovimientoCuenta::bindInsurer()
{
    TEntidadMovimientoCuenta* m = Movimientos();
    if (!m) return;
    auto* related = qobject_cast<TRelatedDataEntity*>(m);
    const bool conPadre = related && related->ParentEntity();
    // Without a parent the name would be that of whichever patient a lookup stands on.
    if (TfrView* v = Reporte->findObject(QStringLiteral("NombrePaciente"))) v->visible = conPadre;
    TEntityBroker* broker = m->MyEntityBroker() ? m->MyEntityBroker() : EntityBroker();
    const bool conObras = broker && broker->EntityExists(QStringLiteral("ObraSocialPaciente"));
    if (TfrView* v = Reporte->findObject(QStringLiteral("ObraSocialPaciente"))) v->visible = conObras;
    // This can only turn the band off: one that is already hidden stays hidden even when insurers
    // are available.
    if (TfrBandView* b = dynamic_cast<TfrBandView*>(Reporte->findObject(QStringLiteral("MovimientoCuenta_2"))))
        b->visible = b->visible && conObras;
    if (TfrDBDataSet* ds = Reporte->findDataSet(QStringLiteral("ObraSocialPaciente"))) {
        // Made once per entity: a run under way keeps the one it started with.
        if (!FFilaActual || FFilaDe != m)
            FFilaActual = std::make_unique<TFilaActual>(m->objectName() + QStringLiteral(".") + m->Query->Name(), m->Query.get());
        // Kept for comparing addresses and never dereferenced.
        FFilaDe = m;
        // The report receives a plain pointer while FFilaActual keeps ownership, so the adapter
        // has to live as long as the report may read it.
        ds->setData(FFilaActual.get());
    }
}

// Answers names without regard to case. A name it does not know, or a missing field, leaves Value
// as it came.
void TRMovimientoCuenta::ReporteGetValue(const QString& Name, Variant& Value)
{
    TEntidadMovimientoCuenta* m = Movimientos();
    if (!m) return;
    static const struct {
        const char* nombre;
        int indice;
    } kSumas[] = {{"Acreditado", TEntidadMovimientoCuenta::Acreditado},
                  {"Debitado", TEntidadMovimientoCuenta::Debitado},
                  {"Saldo", TEntidadMovimientoCuenta::Saldo},
                  {"ACobrar", TEntidadMovimientoCuenta::ACobrar},
                  {"Cobrado", TEntidadMovimientoCuenta::Cobrado}};
    for (const auto& s : kSumas)
        if (Name.compare(QLatin1String(s.nombre), Qt::CaseInsensitive) == 0) {
            Value = Variant(moneda(m->Acumulado(s.indice)));
            return;
        }
    // A null amount prints as zero in currency, so a movement with only a debit still shows a zero
    // credit.
    const auto campo = [&](const QString& n) {
        const Field* f = m->Query->FindField(n);
        if (f) Value = Variant(moneda(f->IsNull() ? 0.0 : f->AsFloat()));
    };
    // Debito and Credito are matched whole, which keeps them apart from the sums Debitado and
    // Acreditado. AbsMonto is matched anywhere in the name, so a qualified expression containing
    // it is answered too.
    if (Name.compare(QLatin1String("Debito"), Qt::CaseInsensitive) == 0 ||
        Name.compare(QLatin1String("Credito"), Qt::CaseInsensitive) == 0)
        campo(Name);
    else if (Name.contains(QLatin1String("AbsMonto"), Qt::CaseInsensitive))
        campo(QStringLiteral("AbsMonto"));
    else if (Name.compare(QLatin1String("NombreObraSocial"), Qt::CaseInsensitive) == 0)
        Value = Variant(nombreObraSocial());
}

QString TRMovimientoCuenta::nombreObraSocial()
{
    TEntidadMovimientoCuenta* m = Movimientos();
    const Field* os = m ? m->Query->FindField(QStringLiteral("OSocial")) : nullptr;
    if (!os || os->IsNull() || os->AsInteger() <= 0) return {};
    const int codigo = os->AsInteger();
    // Empty names are cached as well: a code that was not found, or whose lookup failed, is not
    // looked up again during the run.
    if (const auto it = FObras.constFind(codigo); it != FObras.constEnd()) return *it;
    // The insurers' own entity names the code: the link's lookup names it only while it stands
    // on that patient.
    TEntityBroker* broker = m->MyEntityBroker() ? m->MyEntityBroker() : EntityBroker();
    QString nombre;
    if (broker && broker->EntityExists(QStringLiteral("ObraSocial")))
        if (TDataEntity* obras = broker->getEntity(QStringLiteral("ObraSocial"), TEntityType::etLookup)) {
            // A failing lookup is logged and costs the name, not the report. The catch also lets
            // control reach releaseEntity below, so the entity is given back on both paths.
            try {
                if (!obras->Active()) obras->Open();
                TFieldMatchList criterio;
                criterio.Add(QStringLiteral("Codigo"), Variant(codigo));
                TFieldMatchList resultado;
                resultado.Add(QStringLiteral("Descripcion"));
                if (obras->Lookup(criterio, resultado)) nombre = resultado.getValue(0).toString();
            } catch (const std::exception& e) {
                EntityLog(QStringLiteral("[MovimientoCuenta] obra social %1: %2").arg(codigo).arg(QString::fromUtf8(e.what())));
            }
            broker->releaseEntity(obras);
        }
    FObras.insert(codigo, nombre);
    return nombre;
}
