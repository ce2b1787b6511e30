/*
 * Extends the patient sheet with a detail band that prints one block per history entry. initialize
 * lays out the band and registers the entries' dataset, whose range SetSoloActual then sets to the
 * whole history or to the current entry.
 */
#include "modules/registry/charts/URHistoriaClinica.h"

#include "platform/report/Report.h"
#include "platform/report/ReportObjects.h"

using namespace qx;

QX_DEFINE_REPORT_CLASS(TRHistoriaClinica)

TRHistoriaClinica::TRHistoriaClinica() = default;
TRHistoriaClinica::~TRHistoriaClinica() = default;

void TRHistoriaClinica::initialize()
{
    // The base must run first: the page taken below is one it has prepared.
    TRPacienteBase::initialize();
    TfrPage* page = Reporte->page(0);
    const double width = page->printableWidth();
    // This name is repeated in the band's dataSetName and in the bracketed expressions below;
    // change them together.
    FEntradas = Reporte->addDataSet(QStringLiteral("HistoriaClinica"));

    // One band per entry below the patient's insurers: date, type and provider, then the body.
    auto* entradas = page->create<TfrBandView>(QStringLiteral("HistoriaClinica"), btDetailData);
    // The band spans 215 to 259. The heading (217 to 231) and the body (233 to 257) must stay
    // inside it to be printed with each entry.
    entradas->setBounds(0, 215, width, 44);
    entradas->dataSetName = QStringLiteral("[HistoriaClinica]");
    auto* titulo = page->create<TfrMemoView>(QStringLiteral("MEntrada"));
    titulo->setBounds(20, 217, width - 40, 14);
    titulo->font.family = QStringLiteral("Arial");
    titulo->font.size = 10;
    titulo->font.bold = true;
    titulo->setText(QStringLiteral("[HistoriaClinica.Query.\"FECHA\"]    [HistoriaClinica.Query.\"NombreTipo\"]    "
                                   "Médico: [HistoriaClinica.Query.\"NombreMedico\"]"));
    auto* datos = page->create<TfrRichView>(QStringLiteral("RDatos"));
    datos->setBounds(20, 233, width - 40, 24);
    datos->setText(QStringLiteral("[HistoriaClinica.Query.\"DATOS\"]"));
}

// Reading the start is enough, since SetSoloActual moves both ends together. Before initialize the
// answer is false.
bool TRHistoriaClinica::SoloActual() const { return FEntradas && FEntradas->rangeBegin == RangeBegin::rbCurrent; }

void TRHistoriaClinica::SetSoloActual(bool Value)
{
    if (!FEntradas) return;
    // Both ends must change: with the start alone at the current entry, the ones after it would
    // print too.
    FEntradas->rangeBegin = Value ? RangeBegin::rbCurrent : RangeBegin::rbFirst;
    FEntradas->rangeEnd = Value ? RangeEnd::reCurrent : RangeEnd::reLast;
}
