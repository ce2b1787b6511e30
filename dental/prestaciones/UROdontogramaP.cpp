/*
 * Adds a band of services to the odontogram report's page and decides which of its parts print.
 * initialize places text views whose bracketed expressions name fields of the service rows, after
 * the base class has built its own page. The two setters show or hide views by name, while
 * FindEntity and ReporteEnterRect act during lookups and drawing. View names tie these steps
 * together, so renaming a view in initialize means changing the method that looks for it.
 */
#include "dental/prestaciones/UROdontogramaP.h"

#include "framework/core/UDataEntity.h"

#include "platform/report/Report.h"
#include "platform/report/ReportObjects.h"

using namespace qx;

QX_DEFINE_REPORT_CLASS(TROdontogramaPrestacion)

TROdontogramaPrestacion::TROdontogramaPrestacion() = default;
TROdontogramaPrestacion::~TROdontogramaPrestacion() = default;

void TROdontogramaPrestacion::initialize()
{
    // Must come first, since page 0 is fetched and used right after it.
    TROdontograma::initialize();
    TfrPage* page = Reporte->page(0);
    const double width = page->printableWidth();
    frDBPrestaciones = Reporte->addDataSet(QStringLiteral("PrestacionOdontograma"));

    auto memo = [&](const QString& name, double left, double top, double w, const QString& text, bool bold = false) {
        auto* m = page->create<TfrMemoView>(name);
        m->setBounds(left, top, w, 14);
        m->font.family = QStringLiteral("Arial");
        m->font.size = 9;
        m->font.bold = bold;
        m->setText(text);
        return m;
    };
    // Under the chart's notes, still in the odontogram's band.
    memo(QStringLiteral("MTituloPrestaciones"), 20, 490, width - 40, QStringLiteral("Prestaciones"), true);

    auto* band = page->create<TfrBandView>(QStringLiteral("PrestacionOdontograma"), btSubDetailData);
    // The band runs from 545 to 579. Its two lines of views, 14 high at 547 and 563, end at 561
    // and 577 and so stay inside it.
    band->setBounds(0, 545, width, 34);
    band->dataSetName = QStringLiteral("[PrestacionOdontograma]");
    const QString row = QStringLiteral("PrestacionOdontograma.Query.");
    memo(QStringLiteral("MPlanificada"), 20, 547, 70, QStringLiteral("[%1\"FECHA\"]").arg(row));
    memo(QStringLiteral("MPrestacion"), 95, 547, 200, QStringLiteral("[%1\"Prestacion\"]").arg(row));
    memo(QStringLiteral("Diente"), 300, 547, 70, QStringLiteral("Diente [%1\"DIENTE\"]").arg(row));
    memo(QStringLiteral("ObraSocialPaciente"), 375, 547, 180, QStringLiteral("[%1\"ObraSocial\"]").arg(row));
    // Leaves 20 free at the right edge: a width of 700 gives 120, ending at 680. Below 620 the
    // width stays at 40.
    memo(QStringLiteral("MRealizada"), 560, 547, std::max(40.0, width - 580),
         QStringLiteral("[%1\"REALIZADA\"]").arg(row));
    memo(QStringLiteral("Observaciones"), 95, 563, width - 115, QStringLiteral("[%1\"OBS\"]").arg(row));
}

void TROdontogramaPrestacion::showViews(const QString& Name, bool Visible)
{
    TfrPage* page = Reporte->page(0);
    if (!page) return;
    for (const auto& v : page->objects())
        if (NameMatches(Name, v->Name())) v->visible = Visible;
}

void TROdontogramaPrestacion::SetPrintOSocial(bool Value)
{
    // The flag also matters to FindEntity, which stops resolving the insurer while it is off.
    FPrintOS = Value;
    showViews(QStringLiteral("ObraSocialPaciente"), Value);
}

void TROdontogramaPrestacion::SetPrintObservaciones(bool Value)
{
    FPrintObs = Value;
    showViews(QStringLiteral("Observaciones"), Value);
}

TDataEntity* TROdontogramaPrestacion::FindEntity(TDataEntity* Entity, const QString& Name, TDataEntity* Exclude,
                                                 bool Children, TDataEntity* From)
{
    if (!FPrintOS && NameMatches(QStringLiteral("ObraSocialPaciente"), Name)) return nullptr;
    return TROdontograma::FindEntity(Entity, Name, Exclude, Children, From);
}

void TROdontogramaPrestacion::ReporteEnterRect(QStringList& memo, TfrView& view)
{
    TROdontograma::ReporteEnterRect(memo, view);
    if (view.Name() != QLatin1String("Diente")) return;
    // Only a real tooth: 0 or none is a service of the whole mouth.
    TDataEntity* rows = FindEntity(FEntity, QStringLiteral("PrestacionOdontograma"), nullptr, true, nullptr);
    Field* diente = rows && rows->Query ? rows->Query->FindField(QStringLiteral("DIENTE")) : nullptr;
    // Set again on each drawing, so a tooth hidden for one row can reappear for the next. Tooth 36
    // shows; null, 0 and 10 do not.
    view.visible = diente && !diente->IsNull() && diente->AsInteger() > 10;
}
