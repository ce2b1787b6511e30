/*
 * Shows a requested study, with fields that appear or hide by dataset state and study type, above
 * a grid of its lines. SetDataEntity chains stateChanged and scrolled to the entity's events under
 * this window as key, and unbind takes them off by the same key. Both handlers work on FBound, a
 * QPointer that becomes null if the entity is destroyed first.
 */
#include "modules/clinical/estudios/UFEstudioHC.h"

#include "modules/clinical/estudios/UEEstudioHC.h"
#include "modules/clinical/estudios/UModificadorBaseHCForm.h"

#include "framework/core/UDEGrid.h"
#include "framework/frames/UDEDBEditFrame.h"

#include "platform/ui/AlignLayout.h"

#include <QFrame>

using namespace qx;

QX_DEFINE_FORM_CLASS(TEstudioHCForm)

TEstudioHCForm::TEstudioHCForm() = default;

// The base's own unbinding cannot reach this class any more: the handlers go back here.
TEstudioHCForm::~TEstudioHCForm() { unbind(); }

void TEstudioHCForm::initialize()
{
    TDEBaseForm::initialize();
    setWindowTitle(QStringLiteral("Estudios"));
    DEGrid1->AddColumn(QStringLiteral("Nombre")).SetTitleCaption(QStringLiteral("Estudio"));
    QWidget* area = EditArea();
    FrameRecibido = new TDEDBEditFrame(area);
    FrameRecibido->setObjectName(QStringLiteral("DEFrameRecibido"));
    FrameRecibido->SetDataField(0, QStringLiteral("Recibido"));
    AlignLayout::SetAlign(FrameRecibido, TAlign::alTop);
    FrameResultado = new TDEDBEditFrame(area);
    FrameResultado->setObjectName(QStringLiteral("DEFrameResultado"));
    FrameResultado->SetDataField(0, QStringLiteral("Resultado"));
    AlignLayout::SetAlign(FrameResultado, TAlign::alTop);
    // Hidden until scrolled finds a type that has a single result.
    FrameResultado->hide();
    PanelSolicitados = new QFrame(area);
    PanelSolicitados->setObjectName(QStringLiteral("PanelSolicitados"));
    PanelSolicitados->setMinimumHeight(110);
    AlignLayout::SetAlign(PanelSolicitados, TAlign::alBottom);
    GrillaSolicitados = new TDEGrid(PanelSolicitados);
    GrillaSolicitados->setObjectName(QStringLiteral("DEGridSolicitados"));
    AlignLayout::SetAlign(GrillaSolicitados, TAlign::alClient);
    GrillaSolicitados->AddColumn(QStringLiteral("Nombre")).SetTitleCaption(QStringLiteral("Solicitado"));
}

void TEstudioHCForm::unbind()
{
    // Makes a repeated call harmless, as when the destructor follows a SetDataEntity with null.
    if (!FBound) return;
    if (FBound->Source) estudios::Desencadenar(FBound->Source->OnStateChange, this);
    estudios::Desencadenar(FBound->Query->AfterScroll, this);
    FBound = nullptr;
}

void TEstudioHCForm::SetDataEntity(TDataEntity* Value)
{
    // Runs first, while FBound still points to the old entity whose handlers must come off.
    unbind();
    TDEBaseForm::SetDataEntity(Value);
    auto* estudio = dynamic_cast<TEntidadEstudioHC*>(Value);
    // An entity of another class stays unbound, and the lower grid lets go of its earlier lines
    // and action.
    if (!Value || !estudio) {
        PanelSolicitados->hide();
        GrillaSolicitados->SetDataEntity(nullptr);
        GrillaSolicitados->SetAction(nullptr);
        return;
    }
    FBound = Value;
    estudios::Encadenar(Value->Source->OnStateChange, this, [this](DataSource&) { stateChanged(); });
    estudios::Encadenar(Value->Query->AfterScroll, this, [this](DataSet&) { scrolled(); });
    TRelatedDataEntity* lineas = estudio->Solicitados();
    PanelSolicitados->setVisible(lineas != nullptr);
    GrillaSolicitados->SetDataEntity(lineas);
    GrillaSolicitados->SetAction(lineas ? getChildFormAction(lineas->ClaseEntidad()) : nullptr);
    // The lines are opened here only if the study itself is already open.
    if (lineas && !lineas->Active() && Value->Active()) lineas->Open();
    // The entity may already be open and positioned, so no event would announce its present state;
    // both handlers are run once by hand.
    stateChanged();
    scrolled();
}

void TEstudioHCForm::stateChanged()
{
    if (!FBound) return;
    FrameRecibido->setVisible(FBound->Query->State() != DataSetState::Insert);
}

void TEstudioHCForm::scrolled()
{
    if (!FBound || !FBound->Query->Active()) return;
    const Field* tipo = FBound->Query->FindField(QStringLiteral("TipoEstudio"));
    // A missing or null type becomes -1 so that it is not taken for type 0. Types 0 and 3 show the
    // result; 1 and -1 hide it.
    const int t = tipo && !tipo->IsNull() ? tipo->AsInteger() : -1;
    FrameResultado->setVisible(t == 0 || t == 3);
}

void TEstudioHCForm::showEvent(QShowEvent* e)
{
    TDEBaseForm::showEvent(e);
    // If the query was closed at binding, scrolled returned early, so the result's visibility is
    // worked out again on showing.
    scrolled();
}
