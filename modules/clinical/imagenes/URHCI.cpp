/*
 * Extends the clinical history report with a section of the patient's images. initialize adds the
 * band, title and picture views; SetEntity looks up the patient above the history, gets that
 * patient's images entity and opens it; ReporteEnterRect then decodes one row's image as its view
 * comes up. FImagenes holds the entity and FPropias whether the report has to give it back, which
 * releaseImagenes does before each new binding and on destruction.
 */
#include "modules/clinical/imagenes/URHCI.h"

#include "modules/clinical/imagenes/UEImagenes.h"

#include "framework/core/UEntityBroker.h"
#include "framework/decor/UEDecorableEntity.h"

#include "platform/report/Report.h"
#include "platform/report/ReportObjects.h"

using namespace qx;

QX_DEFINE_REPORT_CLASS(TRHistoriaClinicaImagenes)

TRHistoriaClinicaImagenes::TRHistoriaClinicaImagenes() = default;
TRHistoriaClinicaImagenes::~TRHistoriaClinicaImagenes() { releaseImagenes(); }

void TRHistoriaClinicaImagenes::releaseImagenes()
{
    // Only an instance obtained with getSubordinateEntity goes back to the broker; one found
    // already in use stays with its owner. FImagenes is a QPointer, so it reads null once the
    // entity is destroyed and nothing is released twice.
    if (FPropias && FImagenes)
        if (TEntityBroker* broker = FImagenes->MyEntityBroker()) broker->releaseEntity(FImagenes);
    FImagenes = nullptr;
    FPropias = false;
}

void TRHistoriaClinicaImagenes::initialize()
{
    TRHistoriaClinica::initialize();
    TfrPage* page = Reporte->page(0);
    const double width = page->printableWidth();
    FImagenesDS = Reporte->addDataSet(QStringLiteral("Imagenes"));
    auto* band = page->create<TfrBandView>(QStringLiteral("Imagenes"), btDetailData);
    band->setBounds(0, 270, width, 250);
    band->dataSetName = QStringLiteral("[Imagenes]");
    auto* titulo = page->create<TfrMemoView>(QStringLiteral("MImagen"));
    titulo->setBounds(20, 272, width - 40, 14);
    titulo->font.family = QStringLiteral("Arial");
    titulo->font.size = 10;
    titulo->font.bold = true;
    titulo->setText(QStringLiteral("Imagen [Imagenes.Query.\"NUMERO\"]: [Imagenes.Query.\"FECHA\"]    "
                                   "[Imagenes.Query.\"NOMBRE\"]"));
    auto* picture = page->create<TfrPictureView>(QStringLiteral("PImagen"));
    picture->setBounds(20, 288, width - 40, 228);
    picture->keepAspect = true;
    picture->stretch = true;
}

void TRHistoriaClinicaImagenes::SetEntity(TDataEntity* Value)
{
    // The patient's images join the entities the bands are bound to.
    releaseImagenes();
    if (auto* historia = dynamic_cast<TRelatedDataEntity*>(Value))
        if (auto* paciente = dynamic_cast<TDecorableDataEntity*>(historia->ParentEntity())) {
            // The images window's instance when it is open, else one of the report's own.
            FImagenes = paciente->getChildEntity(QStringLiteral("Imagenes"));
            if (!FImagenes) {
                FImagenes = paciente->getSubordinateEntity(QStringLiteral("Imagenes"));
                FPropias = FImagenes != nullptr;
            }
            if (FImagenes && !FImagenes->Active()) FImagenes->Open();
        }
    TRHistoriaClinica::SetEntity(Value);
}

void TRHistoriaClinicaImagenes::ReporteEnterRect(QStringList& memo, TfrView& view)
{
    TRHistoriaClinica::ReporteEnterRect(memo, view);
    if (view.Name() != QLatin1String("PImagen")) return;
    auto& picture = static_cast<TfrPictureView&>(view);
    // Cleared before the checks below, so a row that returns early or fails to decode does not
    // show the previous row's picture.
    picture.clear();
    auto* e = dynamic_cast<TEntidadImagenes*>(FImagenes.data());
    if (!e || !e->Active() || e->Query->IsEmpty()) return;
    const QString nombre = e->Source->GetDataSet()->FieldByName(QStringLiteral("NOMBRE")).AsString();
    QImage img;
    try {
        img = imagenes::LeerImagen(e->GetImageStream(0), nombre);
    } catch (...) {
    }
    // Reached after a failed decode too, because the catch swallows the exception; the null stream
    // lets the entity drop the one handed out.
    e->SetImageStream(0, nullptr);
    // An image that cannot be shown leaves its place empty below its title.
    if (!img.isNull()) picture.setImage(img);
}
