/*
 * Lays out and prints the request of a study. initialize turns the base's patient sheet into the
 * request's page and names the bands that construir later shows by name. SetEntity obtains the
 * print lines before the base takes the entity, ReporteBeginDoc puts the insurers' query on the
 * record to print, and the manual-build handler runs construir. There UbicarSolicitados computes
 * the positions of the lines and the diagnosis before either is drawn, so the diagnosis can go
 * first.
 */
#include "modules/clinical/estudios/UREstudio.h"

#include "modules/clinical/estudios/UEEstudioHC.h"

#include "framework/core/URelatedDataEntity.h"

#include "platform/report/Report.h"
#include "platform/report/ReportObjects.h"

#include <cmath>

using namespace qx;

QX_DEFINE_REPORT_CLASS(TREstudioHistoriaClinica)

namespace qx::estudios {

// With y0 100, h 10, B 400 and D 40, 3 lines end at 130 and the diagnosis goes to 130 + (400 - 130
// - 40) / 2 = 245. 40 lines would end at 500, past 400 - 40 = 360, so they are split: L becomes 10
// + 400 / 2 = 210, the break is 310 and the diagnosis 335.
TUbicacion UbicarSolicitados(int y0, int h, int n, int B, int D)
{
    TUbicacion u;
    int L = h * n;
    if (B - D < y0 + L) L = h + L / 2;  // two columns
    u.e = y0 + L;
    u.diagnostico = u.e + (B - u.e - D) / 2;
    int column = 0;
    int y = y0;
    for (int i = 0; i < n; ++i) {
        // A line that would start at or past the break goes to the top of the next column: with y0
        // 100, h 10 and a break at 135, four lines start at 100 to 130 and the fifth, due at 140,
        // goes back to 100.
        if (y >= u.e) {
            ++column;
            y = y0;
        }
        u.lineas.emplace_back(column, y);
        y += h;
    }
    return u;
}

}  // namespace qx::estudios

TREstudioHistoriaClinica::TREstudioHistoriaClinica() = default;
TREstudioHistoriaClinica::~TREstudioHistoriaClinica() = default;

namespace {

TfrMemoView* memo(TfrPage* page, const char* name, double x, double y, double w, const QString& text, bool bold = false,
                  int size = 10)
{
    auto* m = page->create<TfrMemoView>(QString::fromLatin1(name));
    m->setBounds(x, y, w, size + 4);
    m->font.family = QStringLiteral("Arial");
    m->font.size = size;
    m->font.bold = bold;
    m->setText(text);
    return m;
}

TfrBandView* band(TfrPage* page, const char* name, int type, double y, double h, const char* dataSet = nullptr)
{
    auto* b = page->create<TfrBandView>(QString::fromLatin1(name), type);
    b->setBounds(0, y, page->printableWidth(), h);
    if (dataSet) b->dataSetName = QStringLiteral("[%1]").arg(QString::fromLatin1(dataSet));
    return b;
}

}  // namespace

void TREstudioHistoriaClinica::initialize()
{
    // The base goes first: its objects are removed and its data sets looked up below.
    TRPacienteBase::initialize();
    TfrPage* page = Reporte->page(0);
    page->setPaper(QStringLiteral("A5"));
    page->landscape = false;
    page->columns = 2;
    // The base's patient sheet gives way to the request's bands; its data sets stay.
    for (const char* name : {"Paciente", "ObraSocialPaciente", "MNombre", "MDNI", "MNacimiento", "MDomicilio", "MTelefono",
                             "MMedico", "MObraSocial"})
        if (TfrView* v = page->findObject(QString::fromLatin1(name))) page->remove(v);
    // Beginning and ending at the current record keeps the report to the patient the query stands
    // on instead of running through all its rows.
    if (TfrDBDataSet* paciente = Reporte->findDataSet(QStringLiteral("Paciente"))) {
        paciente->rangeBegin = RangeBegin::rbCurrent;
        paciente->rangeEnd = RangeEnd::reCurrent;
    }
    if (TfrDBDataSet* obras = Reporte->findDataSet(QStringLiteral("ObraSocialPaciente"))) {
        obras->rangeBegin = RangeBegin::rbCurrent;
        obras->rangeEnd = RangeEnd::reCurrent;
    }
    frDBEstudioHistoriaClinica = Reporte->addDataSet(QStringLiteral("EstudioHistoriaClinica"));
    frDBEstudioHistoriaClinica->rangeBegin = RangeBegin::rbCurrent;
    frDBEstudioHistoriaClinica->rangeEnd = RangeEnd::reCurrent;
    // Given no range here, since construir walks these lines itself.
    frDBSolicitados = Reporte->addDataSet(QStringLiteral("ImpresionEstudioHistoriaClinica"));

    const double width = page->printableWidth();
    band(page, "CabeceraMaestra1", btMasterHeader, 70, 22);
    memo(page, "MRp", 10, 72, 80, QStringLiteral("Rp/"), true, 14);
    band(page, "Paciente", btMasterData, 100, 18, "Paciente");
    memo(page, "MPaciente", 10, 102, width - 20, QStringLiteral("Paciente: [Paciente.Query.\"NombreCompleto\"]"), true);
    band(page, "ObraSocialPaciente", btDetailData, 124, 34, "ObraSocialPaciente");
    memo(page, "MLObraSocial", 10, 126, 80, QStringLiteral("Obra Social:"));
    memo(page, "MObraSocialNombre", 95, 126, width - 105, QStringLiteral("[ObraSocialPaciente.Query.\"Descripcion\"]"));
    memo(page, "MLSocio", 10, 142, 80, QStringLiteral("Socio - Plan:"));
    memo(page, "MSocio", 95, 142, width - 105,
         QStringLiteral("[ObraSocialPaciente.Query.\"Socio\"] - [ObraSocialPaciente.Query.\"Prestacion\"]"));
    band(page, "EstudioHistoriaClinica", btDetailData, 164, 38, "EstudioHistoriaClinica");
    memo(page, "MSolicito", 10, 166, 100, QStringLiteral("Solicito:"), true);
    memo(page, "MEstudio", 20, 182, width - 30, QStringLiteral("[EstudioHistoriaClinica.Query.\"Nombre\"]"));
    band(page, "ImpresionEstudioHistoriaClinica", btSubDetailData, 208, 16, "ImpresionEstudioHistoriaClinica");
    memo(page, "MSolicitado", 20, 209, width / 3, QStringLiteral("[NombreEstudioSolicitado]"));
    band(page, "Diagnostico", btDetailFooter, 230, 38);
    memo(page, "MLDiagnostico", 10, 232, 100, QStringLiteral("Diagnóstico:"), true);
    memo(page, "MDiagnostico", 20, 248, width - 30, QStringLiteral("[EstudioHistoriaClinica.Query.\"Diagnostico\"]"));
    // The foot: the request date and the page.
    TfrBandView* pie = nullptr;
    // A footer the page already has is used again; otherwise one 24 units high is made at the
    // bottom.
    for (TfrBandView* b : page->bands())
        if (b->bandType == btPageFooter) pie = b;
    if (!pie) pie = band(page, "PageFooter1", btPageFooter, page->printableHeight() - 24, 24);
    // Whatever starts within the footer's height is collected first and removed afterwards, since
    // removing objects while walking their list would upset the loop.
    std::vector<TfrView*> antes;
    for (const auto& v : page->objects())
        if (v.get() != pie && v->top >= pie->top && v->top < pie->top + pie->height) antes.push_back(v.get());
    for (TfrView* v : antes) page->remove(v);
    auto* fecha = memo(page, "MFecha", 10, pie->top + 4, 120, QStringLiteral("[EstudioHistoriaClinica.Query.\"Solicitado\"]"));
    fecha->format = QStringLiteral("dd/mm/yyyy");
    memo(page, "MPagina", width - 110, pie->top + 4, 100, QStringLiteral("Página [PAGE#]"));

    Reporte->OnManualBuild = [this](TfrReport& r, TfrPage& p) { construir(r, p); };
}

void TREstudioHistoriaClinica::SetEntity(TDataEntity* Value)
{
    if (auto* pedido = dynamic_cast<TEntidadEstudioHC*>(Value)) pedido->Solicitados();
    TRPacienteBase::SetEntity(Value);
}

void TREstudioHistoriaClinica::ReporteBeginDoc()
{
    TRPacienteBase::ReporteBeginDoc();
    // The insurer named in the request, else the patient's first.
    TDataEntity* estudio = GetEntity();
    auto* related = dynamic_cast<TRelatedDataEntity*>(estudio);
    if (!related) return;
    // Climbs to the nearest "Paciente" above the request; the break after its children ends the
    // climb there.
    for (TRelatedDataEntity* p = related->ParentEntity(); p; p = p->ParentEntity()) {
        if (p->ClaseEntidad() != QLatin1String("Paciente")) continue;
        for (int i = 0; i < p->GetChildCount(TEntityType::etMain); ++i) {
            TRelatedDataEntity* c = p->GetChild(TEntityType::etMain, i);
            if (!c || c->ClaseEntidad() != QLatin1String("ObraSocialPaciente") || !c->Active()) continue;
            const Field& os = estudio->Query->FieldByName(QStringLiteral("OSocial"));
            // The tests run left to right: Locate moves to the named insurer, and First is called
            // when the field is null, not positive or not found among the patient's. The record
            // left current here is the one printed.
            if (os.IsNull() || os.AsInteger() <= 0 || !c->Query->Locate(QStringLiteral("OSOCIAL"), os.Value())) c->Query->First();
        }
        break;
    }
}

void TREstudioHistoriaClinica::construir(TfrReport& r, TfrPage& p)
{
    TDataEntity* estudio = GetEntity();
    r.ShowBandType(btMasterHeader);
    r.ShowBand(QStringLiteral("Paciente"));
    TfrDBDataSet* obras = r.findDataSet(QStringLiteral("ObraSocialPaciente"));
    // A patient without insurers gets no band at all, so the "Obra Social:" label is not printed
    // with nothing beside it.
    if (obras && obras->data() && obras->data()->active() && obras->data()->recordCount() > 0) r.ShowBand(QStringLiteral("ObraSocialPaciente"));
    r.ShowBand(QStringLiteral("EstudioHistoriaClinica"));
    TfrBandView* linea = r.findBand(QStringLiteral("ImpresionEstudioHistoriaClinica"));
    TfrBandView* diagnostico = r.findBand(QStringLiteral("Diagnostico"));
    auto* pedido = dynamic_cast<TEntidadEstudioHC*>(estudio);
    TDataEntity* lineas = pedido ? pedido->Solicitados() : nullptr;
    if (lineas && !lineas->Active()) lineas->Open();
    // The count sizes u.lineas, which the loop below indexes row by row, so it has to match the
    // rows walked.
    const int n = lineas ? lineas->Query->RecordCount() : 0;
    const int y0 = int(std::lround(r.CurY()));
    const int h = linea ? int(std::lround(linea->height)) : 0;
    const int D = diagnostico ? int(std::lround(diagnostico->height)) : 0;
    const estudios::TUbicacion u = estudios::UbicarSolicitados(y0, h, n, int(std::lround(r.CurBottomY())), D);
    // Diagnosis and foot are drawn while the report is still in the first column; the lines come
    // last because they may end in the second.
    r.SetCurY(u.diagnostico);
    if (diagnostico) r.ShowBand(diagnostico);
    r.ShowBandType(btPageFooter);
    r.SetCurY(y0);
    // Tested only now, so that a request without print lines still gets its diagnosis and foot.
    if (!lineas || !linea) return;
    int column = 0;
    int i = 0;
    for (lineas->Query->First(); !lineas->Query->Eof(); lineas->Query->Next(), ++i) {
        if (u.lineas[std::size_t(i)].first != column) {
            r.NewColumn(linea->Name());
            column = u.lineas[std::size_t(i)].first;
        }
        r.SetCurY(u.lineas[std::size_t(i)].second);
        const Field& nivel = lineas->Query->FieldByName(QStringLiteral("NivelYTipo"));
        const bool nieto = !nivel.IsNull() && nivel.AsInteger() == int(3);
        // Set before the band is shown, because the band's memo prints this variable; a line of
        // level 3 is set in by six blanks.
        r.setVariable(QStringLiteral("NombreEstudioSolicitado"),
                      (nieto ? QStringLiteral("      ") : QString()) + lineas->Query->FieldByName(QStringLiteral("Nombre")).AsString());
        r.ShowBand(linea);
    }
    Q_UNUSED(p);
}
