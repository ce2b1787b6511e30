/*
 * Prints one chart under the patient's sheet. A hidden chart control follows the entity's current
 * row; when the engine enters the picture view, the loaded chart is copied and a painter over the
 * copy goes into the view, so the page can be rendered later. State colours come from a hidden
 * colour group and are applied as operations load. The chart control is made in initialize and the
 * colour group in FormCreate, so the entity is set after both.
 */
#include "dental/odontogramas/UROdontograma.h"

#include "dental/charts/PanelOperaciones.h"
#include "dental/charts/UCuspelConfig.h"
#include "dental/charts/UDBOdontograma.h"

#include "dental/odontogramas/UEOdontograma.h"

#include "platform/report/Report.h"
#include "platform/report/ReportObjects.h"

#include <QBuffer>
#include <QPainter>
#include <memory>

using namespace qx;

QX_DEFINE_REPORT_CLASS(TROdontograma)

TROdontograma::TROdontograma() = default;
TROdontograma::~TROdontograma() = default;

void TROdontograma::initialize()
{
    TRPacienteBase::initialize();
    TfrPage* page = Reporte->page(0);
    const double width = page->printableWidth();
    frDBOdontogramas = Reporte->addDataSet(QStringLiteral("Odontograma"));
    // Begin and end are both the current row, so one chart is printed however many the patient
    // has.
    frDBOdontogramas->rangeBegin = RangeBegin::rbCurrent;
    frDBOdontogramas->rangeEnd = RangeEnd::reCurrent;

    auto* band = page->create<TfrBandView>(QStringLiteral("Odontograma"), btDetailData);
    // The views below lie inside this band's 215 to 515: the picture covers 251 to 451 and the
    // notes start at 455.
    band->setBounds(0, 215, width, 300);
    band->dataSetName = QStringLiteral("[Odontograma]");
    auto line = [&](const QString& name, double top, const QString& text, bool bold = false) {
        auto* memo = page->create<TfrMemoView>(name);
        memo->setBounds(20, top, width - 40, 14);
        memo->font.family = QStringLiteral("Arial");
        memo->font.size = 10;
        memo->font.bold = bold;
        memo->setText(text);
        return memo;
    };
    line(QStringLiteral("MFecha"), 217, QStringLiteral("Odontograma del [Odontograma.Query.\"FECHA\"]"), true);
    line(QStringLiteral("MPrestador"), 233,
         QStringLiteral("Prestador: [Odontograma.Query.\"NombreMedico\"]    Obra Social: [Odontograma.Query.\"ObraSocial\"]"));
    auto* picture = page->create<TfrPictureView>(QStringLiteral("PictOdontograma"));
    picture->setBounds(20, 251, 380, 200);
    // The painter lays the chart out for the full rectangle, whose 380 by 200 matches the hidden
    // chart's bounds.
    picture->keepAspect = false;
    line(QStringLiteral("MObs"), 455, QStringLiteral("[Odontograma.Query.\"OBS\"]"));

    // The chart of the current row, never shown: the picture is painted from it.
    DBOdontograma1 = new TDBOdontograma(this);
    DBOdontograma1->setObjectName(QStringLiteral("DBOdontograma1"));
    DBOdontograma1->hide();
    DBOdontograma1->SetBounds(0, 0, 380, 200);
    DBOdontograma1->SetLineColor(clBlack);
    DBOdontograma1->SetPartesLateral(2);
    DBOdontograma1->SetPartesCentro(3);
    DBOdontograma1->SetDistanciaEntreDiagramas(4);
    DBOdontograma1->SetColor(clWhite);
    DBOdontograma1->AfterOperationLoad = [this](TOperacion& op) { DBOdontograma1AfterOperationLoad(op); };
}

void TROdontograma::FormCreate()
{
    TRPacienteBase::FormCreate();
    // The registry holds the group weakly: freeing the report leaves nothing behind.
    FColores = new TColoresOperacion(this);
    FColores->hide();
    RegisterColoresOperacion(FColores);
}

// Null or an entity of another class returns before the base call, so an earlier binding stays in
// place.
void TROdontograma::SetEntity(TDataEntity* Value)
{
    if (!Value || !Value->ClassType()->InheritsFrom(TEntidadOdontograma::StaticClass())) return;
    TRPacienteBase::SetEntity(Value);
    DBOdontograma1->SetDataSource(Value->Source.get());
    DBOdontograma1->SetDataField(QStringLiteral("EstadoPrevio"));
}

// The group is null until FormCreate has run. States other than planned and done keep the colours
// of their record.
void TROdontograma::DBOdontograma1AfterOperationLoad(TOperacion& Sender)
{
    if (!FColores || (Sender.Estado() != eoActiva && Sender.Estado() != eoPrevia)) return;
    Sender.SetOpColor(FColores->GetColor(Sender.Estado(), 0));
    Sender.SetExtraColor(FColores->GetColor(Sender.Estado(), 1));
}

void TROdontograma::ReporteEnterRect(QStringList& memo, TfrView& view)
{
    TRPacienteBase::ReporteEnterRect(memo, view);
    // Kind and name are both checked: other pictures print unchanged, and the cast to
    // TfrPictureView below depends on the kind.
    if (view.kind() != TfrViewKind::Picture || view.Name() != QLatin1String("PictOdontograma")) return;
    // A copy of the chart as loaded for this row: the engine may paint the page later, when
    // the hidden chart already shows another row.
    QBuffer blob;
    blob.open(QIODevice::ReadWrite);
    DBOdontograma1->SaveToStream(&blob);
    auto copy = std::make_shared<TOdontograma>();
    copy->hide();
    // The drawing settings are carried over one by one, so the copy is drawn the way the hidden
    // chart is set up.
    copy->SetColor(DBOdontograma1->Color());
    copy->SetLineColor(DBOdontograma1->LineColor());
    copy->SetPartesLateral(DBOdontograma1->PartesLateral());
    copy->SetPartesCentro(DBOdontograma1->PartesCentro());
    copy->SetDistanciaEntreDiagramas(DBOdontograma1->DistanciaEntreDiagramas());
    copy->SetLineWidth(DBOdontograma1->LineWidth());
    // Writing left the buffer at its end; Load has to start at the first byte.
    blob.seek(0);
    copy->Load(&blob);
    // The lambda holds the copy by shared pointer, so the chart lives as long as a painter that
    // refers to it.
    static_cast<TfrPictureView&>(view).setPainter([copy](QPainter& painter, const QRectF& target, double scale) {
        // Laid out in device pixels: only line widths, gaps and labels follow the scale.
        const QRect r = target.toAlignedRect();
        copy->SetBounds(0, 0, std::max(1, r.width()), std::max(1, r.height()));
        // The labels at the size they have on screen, in the painter's pixels.
        QFont font = copy->font();
        const double px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * qx::dental::ScreenDpi() / 72.0;
        font.setPixelSize(std::max(1, qx::dental::Round(px * scale)));
        copy->setFont(font);
        // The chart paints from (0, 0), so the origin moves to the view's corner and is put back
        // for whatever is drawn next.
        painter.save();
        painter.translate(r.topLeft());
        copy->PaintIn(painter, QPoint(0, 0), scale, true, false);
        painter.restore();
    });
}

// Null before FormCreate has run.
TColoresOperacion* TROdontograma::Colores() const
{
    return FColores;
}
