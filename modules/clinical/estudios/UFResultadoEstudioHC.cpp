/*
 * Shows a study's results as a column of frames and takes over the bound entity's add, delete,
 * modify, accept and cancel actions. SetDataEntity saves the old handlers, installs its own and
 * gets the catalogue entities; ArmarFrames then builds the frames, again on each showing and each
 * scroll of the parent. Typed text stays in the frames until Guardar writes it to the dataset, and
 * FInEdit decides which actions are enabled. unbind undoes all the wiring and runs before a new
 * binding and on destruction.
 */
#include "modules/clinical/estudios/UFResultadoEstudioHC.h"

#include "modules/clinical/estudios/UEResultadoEstudio.h"
#include "modules/clinical/estudios/UFrameResultado.h"
#include "modules/clinical/estudios/UModificadorBaseHCForm.h"

#include "framework/core/UDEGrid.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"

#include "platform/ui/Actions.h"
#include "platform/ui/AlignLayout.h"

#include <QLabel>
#include <QScrollArea>
#include <QLineEdit>

using namespace qx;

QX_DEFINE_FORM_CLASS(TResultadoEstudioForm)

const char* const TResultadoEstudioForm::kBorrarTodos = "¿Desea borrar todos los resultados para el estudio?";

TResultadoEstudioForm::TResultadoEstudioForm() = default;

// The base's own unbinding cannot reach this class any more: the handlers go back here.
TResultadoEstudioForm::~TResultadoEstudioForm() { unbind(); }

void TResultadoEstudioForm::initialize()
{
    TDEBaseForm::initialize();
    setWindowTitle(QStringLiteral("Resultados Estudio"));
    DEGrid1->hide();
    Splitter2->hide();
    // Without the grid the results take the whole window.
    AlignLayout::SetAlign(ControlBox, TAlign::alClient);
}

// Gives null when nothing is bound or when the bound entity has no parent by its class; callers
// must test for it.
TDataEntity* TResultadoEstudioForm::parentEntity() const
{
    auto* related = dynamic_cast<TRelatedDataEntity*>(FBound.data());
    return related ? related->ParentEntity() : nullptr;
}

// Cuts the entity from its filter parent before giving it back to the broker, so it no longer
// depends on a parent that is released next. The pointer ends up null even if the entity was
// already gone or has no broker.
void TResultadoEstudioForm::release(QPointer<TDataEntity>& Entity)
{
    if (Entity)
        if (TEntityBroker* broker = Entity->MyEntityBroker()) {
            if (auto* related = dynamic_cast<TRelatedDataEntity*>(Entity.data())) related->SetFilterParent(nullptr);
            broker->releaseEntity(Entity);
        }
    Entity = nullptr;
}

// Puts back the saved handlers and releases the catalogue entities from the innermost level
// outwards, because each one filters by the level above it. Calling it with nothing bound does no
// harm, since the pointers are null and the list is empty.
void TResultadoEstudioForm::unbind()
{
    if (FParentBound) estudios::Desencadenar(FParentBound->Query->AfterScroll, this);
    FParentBound = nullptr;
    // An action destroyed in the meantime leaves a null pointer here and is skipped.
    for (TAccionPrevia& p : FPrevias)
        if (p.Accion) {
            p.Accion->OnExecute = p.Execute;
            p.Accion->OnUpdate = p.Update;
        }
    FPrevias.clear();
    release(FNietos);
    release(FHijos);
    release(FEstudio);
    FBound = nullptr;
}

// Saves the action's current handlers before replacing them, so unbind can restore them. The
// enabled state is worked out afresh at each update of the action.
void TResultadoEstudioForm::rewire(TAction* Action, std::function<void(TAction*)> Execute, std::function<bool()> Enabled)
{
    if (!Action) return;
    FPrevias.push_back({Action, Action->OnExecute, Action->OnUpdate});
    Action->OnExecute = std::move(Execute);
    Action->OnUpdate = [Enabled](TAction* a) { a->setEnabled(Enabled()); };
}

void TResultadoEstudioForm::SetDataEntity(TDataEntity* Value)
{
    // Must come before the new wiring: binding the same entity twice would otherwise save this
    // form's own lambdas as the handlers to restore.
    unbind();
    TDEBaseForm::SetDataEntity(Value);
    if (!Value) return;
    FBound = Value;
    if (TDataEntity* parent = parentEntity()) {
        FParentBound = parent;
        // The form itself is the key of this chained handler, and unbind removes it with the same
        // key.
        estudios::Encadenar(parent->Query->AfterScroll, this, [this](DataSet&) { ArmarFrames(); });
    }
    if (TEntityBroker* broker = Value->MyEntityBroker(); broker && broker->EntityExists(QStringLiteral("Estudio"))) {
        // Three linked levels: the study, its elements, and the elements of a grouping element.
        // Each filters by the one before, so moving the cursor of one level selects the rows of
        // the next.
        FEstudio = broker->getEntity(QStringLiteral("Estudio"), TEntityType::etOther);
        FHijos = broker->getEntity(QStringLiteral("HijoEstudio"), TEntityType::etMain, FEstudio, nullptr);
        if (auto* hijos = dynamic_cast<TRelatedDataEntity*>(FHijos.data()))
            hijos->SetFilterParent(dynamic_cast<TRelatedDataEntity*>(FEstudio.data()));
        FNietos = broker->getEntity(QStringLiteral("NietoEstudio"), TEntityType::etMain, FHijos, nullptr);
        if (auto* nietos = dynamic_cast<TRelatedDataEntity*>(FNietos.data()))
            nietos->SetFilterParent(dynamic_cast<TRelatedDataEntity*>(FHijos.data()));
    }
    // Adding is switched off for good, as Guardar creates the missing rows itself.
    rewire(Value->AAgregar, [](TAction*) {}, [] { return false; });
    // Deleting and modifying need frames and no edit in progress; accepting and cancelling need an
    // edit in progress.
    rewire(Value->ABorrar, [this](TAction*) { Limpiar(); }, [this] { return !FInEdit && !FFrames.empty(); });
    rewire(Value->AModificar, [this](TAction*) { Modificar(); }, [this] { return !FInEdit && !FFrames.empty(); });
    rewire(Value->AAceptar, [this](TAction*) { Guardar(); }, [this] { return FInEdit; });
    rewire(Value->ACancelar, [this](TAction*) { Recargar(); }, [this] { return FInEdit; });
    ArmarFrames();
}

void TResultadoEstudioForm::showEvent(QShowEvent* e)
{
    TDEBaseForm::showEvent(e);
    // ArmarFrames returns at once while the window is hidden, so whatever changed meanwhile is
    // built here.
    ArmarFrames();
}

// Looks up the stored result by element number without relying on the current row. A closed
// dataset, a missing row and a null result all give an empty text.
QString TResultadoEstudioForm::resultadoDe(int Hijo) const
{
    if (!FBound || !FBound->Query->Active()) return {};
    const Variant found = FBound->Query->Lookup(QStringLiteral("Hijo"), Variant(Hijo), QStringLiteral("Resultado"));
    return found.isEmptyOrNull() ? QString() : found.toString();
}

// Rebuilds everything from the parent's current row, so text typed but not accepted is dropped and
// the edit ends. If the study cannot be found, the area stays empty.
void TResultadoEstudioForm::ArmarFrames()
{
    if (!isVisible()) return;
    QWidget* area = EditArea();
    // Deleted at once, not later, so the old frames no longer take part in the layout when the new
    // ones are aligned.
    for (QWidget* w : area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete w;
    FFrames.clear();
    FInEdit = false;
    TDataEntity* parent = parentEntity();
    if (!FEstudio || !FHijos || !parent || !parent->Query->Active()) return;
    if (!FEstudio->Active()) FEstudio->Open();
    // Moves the catalogue to the requested study; the element rows follow through the filter
    // parents.
    if (!FEstudio->Query->Locate(QStringLiteral("numero"), parent->Query->FieldByName(QStringLiteral("Estudio")).Value())) return;
    if (FBound && !FBound->Active()) FBound->Open();
    if (!FHijos->Active()) FHijos->Open();
    int y = 0;
    // No longer than the stored result: a longer one would not be stored.
    const Field* columna = FBound ? FBound->Query->FindField(QStringLiteral("Resultado")) : nullptr;
    // 0 stands for no known size, and then the edit keeps its own limit.
    const int largo = columna && columna->Size() > 0 ? columna->Size() : 0;
    const auto frame = [&](TDataEntity* e, int margen, bool negrita) {
        auto* f = new TFrameResultado(area);
        // Below the previous frame: the top alignment keeps the order of the positions.
        f->move(0, y);
        // With frames 30 high, the tops would be 0, 30, 60, which keeps them in creation order.
        y += f->height();
        const int numero = e->Query->FieldByName(QStringLiteral("numero")).AsInteger();
        f->setObjectName(QStringLiteral("FR_%1").arg(numero));
        // Guardar and Recargar read this number back to find the row of the frame.
        f->setProperty("Tag", numero);
        f->Rotulo->setText(e->Query->FieldByName(QStringLiteral("nombre")).AsString());
        f->Rotulo->setContentsMargins(margen, 0, 0, 0);
        QFont font = f->Rotulo->font();
        font.setBold(negrita);
        f->Rotulo->setFont(font);
        f->SetCuantitativo(e->Query->FieldByName(QStringLiteral("tipo")).AsInteger() == 3);
        if (largo) f->Edit1->setMaxLength(largo);
        f->Edit1->setText(resultadoDe(numero));
        f->Edit1->setEnabled(false);
        AlignLayout::SetAlign(f, TAlign::alTop);
        f->show();
        FFrames.push_back(f);
    };
    // The outer cursor must stay on the grouping element while its own elements are read, since
    // they are filtered by it. With A of kind 0 and B of kind 2 holding B1 and B2, the frames are
    // A, B, B1, B2, the last two indented by 40.
    for (FHijos->Query->First(); !FHijos->Query->Eof(); FHijos->Query->Next()) {
        const bool agrupador = FHijos->Query->FieldByName(QStringLiteral("tipo")).AsInteger() == 2;
        frame(FHijos, 3, agrupador);
        if (!agrupador || !FNietos) continue;
        if (!FNietos->Active()) FNietos->Open();
        for (FNietos->Query->First(); !FNietos->Query->Eof(); FNietos->Query->Next()) frame(FNietos, 40, false);
    }
}

// Any answer but Yes leaves everything as it was. Otherwise the bound entity clears its results,
// the edits are emptied to match, and the rows are read again.
void TResultadoEstudioForm::Limpiar()
{
    if (MessageDlg(QString::fromUtf8(kBorrarTodos), TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes) return;
    if (auto* resultados = dynamic_cast<TEntidadResultadoEstudio*>(FBound.data())) resultados->Limpiar();
    for (const auto& f : FFrames)
        if (f) f->Edit1->clear();
    if (auto* related = dynamic_cast<TRelatedDataEntity*>(FBound.data())) related->Refresh();
}

void TResultadoEstudioForm::Modificar()
{
    if (!FBound || FFrames.empty()) return;
    // Puts the current row in edit state; an empty dataset has no row to edit. Guardar and
    // Recargar both cancel this state.
    if (!FBound->Query->IsEmpty()) FBound->Query->Edit();
    for (const auto& f : FFrames)
        if (f) f->Edit1->setEnabled(true);
    FInEdit = true;
    if (FFrames.front()) FFrames.front()->Edit1->setFocus();
}

// Writes each live frame to the row of its element, adding the row if there is none. A frame left
// blank is written as well, with an empty text.
void TResultadoEstudioForm::Guardar()
{
    FInEdit = false;
    if (!FBound) return;
    DataSet& q = *FBound->Query;
    // Ends the edit begun in Modificar before the loop moves to other rows; the typed values are
    // in the frames, so none is lost.
    if (q.State() == DataSetState::Edit || q.State() == DataSetState::Insert) q.Cancel();
    const bool was = FBound->segundoPlano();
    FBound->setSegundoPlano(true);
    // The destructor puts the flag back on leaving the function, even if a post throws.
    struct Restore {
        TDataEntity* e;
        bool was;
        ~Restore() { e->setSegundoPlano(was); }
    } restore{FBound, was};
    for (const auto& f : FFrames) {
        if (!f) continue;
        const int hijo = f->property("Tag").toInt();
        // For element 7, an existing row with Hijo 7 is edited; otherwise a new row gets Hijo 7
        // before its result.
        if (q.Locate(QStringLiteral("Hijo"), Variant(hijo))) {
            q.Edit();
        } else {
            q.Append();
            q.FieldByName(QStringLiteral("Hijo")).SetAsInteger(hijo);
        }
        q.FieldByName(QStringLiteral("Resultado")).SetAsString(f->Edit1->text());
        q.Post();
        f->Edit1->setEnabled(false);
    }
}

void TResultadoEstudioForm::Recargar()
{
    FInEdit = false;
    if (!FBound) return;
    DataSet& q = *FBound->Query;
    // The pending edit is dropped first, so the lookups below read the stored results.
    if (q.State() == DataSetState::Edit || q.State() == DataSetState::Insert) q.Cancel();
    for (const auto& f : FFrames)
        if (f) {
            f->Edit1->setText(resultadoDe(f->property("Tag").toInt()));
            f->Edit1->setEnabled(false);
        }
}
