/*
 * Builds, shows, remembers and closes the child windows that hang from a base window. The main
 * window of a related entity gets one record per usable child class, and the record owns both the
 * window made by the form broker and the action that raises it. setUpChildForms fills
 * FFormsActions during binding, the search, frame and preference methods read that list, and
 * removeChildForms empties it on unbinding. A failure while a child is being made goes to the
 * entity log, so the parent window still opens.
 */
#include "framework/views/UChildFormData.h"

#include "framework/views/UDEBaseForm.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/ViewsSupport.h"

#include "framework/core/UDataEntity.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/URelatedDataEntity.h"
#include "framework/core/EntityClass.h"
#include "framework/core/Udialogo.h"
#include "framework/frames/UDEFrame.h"

#include "platform/ui/Actions.h"

#include <QCoreApplication>
#include <QMenu>

using namespace qx;

namespace {

constexpr const char* kChildHint = "Muestra la pantalla correspondiente a %1";
constexpr const char* kCloseChildren = "¿Desea cerrar las pantallas relacionadas?";

// Keeps the children's visibility apart from the window's own preferences, which use the bare
// object name as owner: a window called "Clientes" stores it under "Clientes/ChildVisible".
QString childVisibleOwner(const TDEBaseForm* form) { return form->objectName() + QStringLiteral("/ChildVisible"); }

void bringToFront(QWidget* w)
{
    // show() alone would leave a minimised window minimised, so it is restored first.
    if (w->isMinimized()) w->showNormal();
    w->show();
    w->raise();
    w->activateWindow();
}

// Runs fn; a failure goes to the entity log only.
template <class Fn>
void swallowed(const QString& clase, Fn&& fn)
{
    // Abort means a silent cancel and leaves no log line. No exception thrown by fn gets past
    // here, which is why a destructor can use this helper.
    try {
        fn();
    } catch (const Abort&) {
    } catch (const std::exception& e) {
        EntityLog(QStringLiteral("[%1] pantalla relacionada: %2").arg(clase, views::errorText(e)));
    } catch (...) {
        EntityLog(QStringLiteral("[%1] pantalla relacionada").arg(clase));
    }
}

}  // namespace

QString ChildFormHint(const QString& Caption) { return QString::fromUtf8(kChildHint).arg(Caption); }

QKeySequence ChildFormShortCut(const QString& Clase, const QStringList& Taken)
{
    const QString upper = Clase.toUpper();
    QKeySequence last;
    for (const Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::AltModifier), Qt::ShiftModifier | Qt::AltModifier}) {
        for (const QChar c : upper) {
            // An upper-case Latin letter has the same number as its Qt key, so the character
            // serves as the key code. With Clase "Cliente" and "Alt+C" in Taken, the first round
            // rejects C and returns Alt+L. Taken must hold portable texts, or the comparison finds
            // nothing.
            const QKeySequence key(mods | Qt::Key(c.unicode()));
            last = key;
            if (!Taken.contains(key.toString(QKeySequence::PortableText))) return key;
        }
    }
    return last;
}

bool ChildFormActionEnabled(TDataEntity* ChildEntity)
{
    // A null ChildEntity casts to null and gives false, so the action's update needs no test of
    // its own once the entity is gone.
    auto* related = qobject_cast<TRelatedDataEntity*>(ChildEntity);
    TRelatedDataEntity* parent = related ? related->ParentEntity() : nullptr;
    if (!parent || !parent->Query) return false;
    const DataSetState s = parent->Query->State();
    if (s == DataSetState::Edit || s == DataSetState::Insert) return false;
    return parent->Query->Active() && !parent->Query->IsEmpty();
}

// ---------------------------------------------------------------------------------------------
// TChildFormData

TChildFormData::TChildFormData(TDEBaseForm* ParentForm, int Numero, TDataEntity* Entidad) : FEntity(Entidad)
{
    const QString clase = Entidad->ClaseEntidad();
    // No owner is passed because FAction owns the action; for class "Cliente" its name is
    // "ACliente".
    FAction = std::make_unique<TAction>(nullptr, QStringLiteral("A") + clase, ParentForm->ActionList1);
    FForm = FormBroker()->getForm(clase, TEntityType::etMain);
    // The parent goes in before the entity because binding runs setUpChildForms, which builds the
    // action leading back to the parent from FParentForm.
    FForm->SetParentForm(ParentForm);
    FForm->SetDataEntity(Entidad);
    FForm->SetPrefSave(ParentForm->PrefStore());

    // Read after binding, since SetDataEntity may replace a provisional title with the entity's
    // name.
    const QString caption = FForm->GetShortCaption();
    FAction->setCaption(caption);
    FAction->setHint(ChildFormHint(caption));
    const QKeySequence key = ChildFormShortCut(clase, ParentForm->FShortCutTexts);
    FAction->setShortCut(key);
    // Registering the text makes the next sibling skip this key.
    ParentForm->FShortCutTexts << key.toString(QKeySequence::PortableText);
    FAction->setProperty("Tag", Numero);
    QPointer<TDataEntity> entity = Entidad;
    FAction->OnUpdate = [entity](TAction* a) { a->setEnabled(ChildFormActionEnabled(entity)); };
    // Capturing this requires the record to keep its address; it cannot be copied, and the list
    // holds it through a unique_ptr.
    FAction->OnExecute = [this](TAction*) { ShowForm(); };
    FAction->Update();
}

TChildFormData::~TChildFormData()
{
    if (QCoreApplication::closingDown()) {
        // The application frees what is left.
        (void)FForm.release();
        (void)FAction.release();
        return;
    }
    // The window goes first because its destructor still unbinds and closes the entity. Only then
    // may the broker take the entity back, and the action that pointed at both goes last.
    FForm.reset();
    if (TDataEntity* e = FEntity)
        if (TEntityBroker* b = e->MyEntityBroker()) swallowed(e->ClaseEntidad(), [b, e] { b->releaseEntity(e); });
    FAction.reset();
}

void TChildFormData::ShowForm()
{
    if (TDEBaseForm* f = FForm.get()) bringToFront(f);
}

// ---------------------------------------------------------------------------------------------
// The child windows of TDEBaseForm

TDEBaseForm* TDEBaseForm::getChildForm(const QString& ClaseName) const
{
    for (const auto& c : FFormsActions)
        if (c->Pantalla() && c->Pantalla()->Clase() == ClaseName) return c->Pantalla();
    return nullptr;
}

TAction* TDEBaseForm::getChildFormAction(const QString& ClaseName) const
{
    for (const auto& c : FFormsActions)
        if (c->Pantalla() && c->Pantalla()->Clase() == ClaseName) return c->Accion();
    return nullptr;
}

TChildFormData* TDEBaseForm::getChildFormData(int i) const
{
    // The range test comes before the cast, so a negative index gives null instead of turning into
    // a huge one.
    return i >= 0 && i < ChildFormCount() ? FFormsActions[static_cast<std::size_t>(i)].get() : nullptr;
}

void TDEBaseForm::setUpChildForms()
{
    TDataEntity* entity = FDataEntity;
    if (FParentForm) {
        FParentAction = new TAction(this, QStringLiteral("APantallaPadre"), ActionList1);
        FParentAction->setCaption(QStringLiteral("Pantalla padre"));
        FParentAction->setShortCut(QKeySequence(Qt::CTRL | Qt::Key_F3));
        // The parent names itself only once its own binding gave it its caption, so the hint
        // follows the parent's caption rather than reading it now.
        QPointer<TDEBaseForm> parent = FParentForm.data();
        FParentAction->setHint(ChildFormHint(parent->windowTitle()));
        // The action is the context of this connection, so deleting it in removeChildForms also
        // ends the updates from the parent's title.
        connect(parent, &QWidget::windowTitleChanged, FParentAction,
                [a = FParentAction](const QString& title) { a->setHint(ChildFormHint(title)); });
        // Seleccionar is visible while DoSelect runs this window modally, when the parent cannot
        // take input, so the way back is disabled.
        FParentAction->OnUpdate = [this](TAction* a) { a->setEnabled(!ASeleccionar->isVisible()); };
        FParentAction->OnExecute = [parent](TAction*) {
            if (parent) bringToFront(parent);
        };
        FChildItems << PMFilBus->addSeparator();
        PMFilBus->addAction(FParentAction);
        FChildItems << FParentAction;
    }

    auto* related = qobject_cast<TRelatedDataEntity*>(entity);
    // Other kinds of window, and entities without relations, keep just the parent action added
    // above.
    if (FFormKind != TEntityType::etMain || !related) return;
    int i = 0;
    while (i < related->GetChildCount(TEntityType::etChild)) {
        TRelatedDataEntity* child = related->GetChild(TEntityType::etChild, i);
        // An early return inside the lambda leaves this false, and the loop then moves on to the
        // next child.
        bool added = false;
        // A child class whose instance or window cannot be made is skipped.
        swallowed(child->ClaseEntidad(), [&] {
            if (!child->ValidFilterParent(entity->ClassType())) return;
            const QString clase = child->ClaseEntidad();
            for (auto it = FFormsActions.rbegin(); it != FFormsActions.rend(); ++it)
                if ((*it)->Pantalla() && (*it)->Pantalla()->DataEntity() &&
                    (*it)->Pantalla()->DataEntity()->ClaseEntidad() == clase)
                    return;
            TEntityBroker* broker = child->MyEntityBroker();
            if (!broker) return;
            auto* instance = qobject_cast<TRelatedDataEntity*>(broker->getEntity(clase, TEntityType::etMain, entity, nullptr));
            if (!instance) return;
            try {
                // The filter parent is set before the window exists, because binding the window
                // opens the instance and it should open already filtered.
                instance->SetFilterParent(related);
                // The count is taken before the push, so it equals the new record's index: 0 for
                // the first child.
                FFormsActions.push_back(std::make_unique<TChildFormData>(this, ChildFormCount(), instance));
            } catch (...) {
                // A constructor that throws never runs its destructor, so the instance is handed
                // back here; the rethrow then reaches the log through the outer call.
                swallowed(clase, [broker, instance] { broker->releaseEntity(instance); });
                throw;
            }
            added = true;
        });
        // After an addition the same child is looked at again (and then found to have its window).
        if (!added) ++i;
    }
    // SetDataEntity copies PMFilBus into the sort menu right after this method, so the items must
    // be in place by then.
    if (!FFormsActions.empty()) {
        FChildItems << PMFilBus->addSeparator();
        for (const auto& c : FFormsActions) {
            PMFilBus->addAction(c->Accion());
            FChildItems << c->Accion();
        }
    }
}

void TDEBaseForm::removeChildForms()
{
    for (QAction* item : FChildItems)
        if (item) PMFilBus->removeAction(item);
    // Just the separators are deleted here: the child actions belong to their records, and
    // FParentAction is deleted below.
    for (QAction* item : FChildItems)
        if (item && item->isSeparator()) delete item;
    FChildItems.clear();
    FFormsActions.clear();
    FShortCutTexts.clear();
    delete FParentAction;
    FParentAction = nullptr;
}

void TDEBaseForm::showRememberedChildForms()
{
    if (!FPrefStore) return;
    const QString owner = childVisibleOwner(this);
    for (const auto& c : FFormsActions) {
        TDEBaseForm* f = c->Pantalla();
        TDataEntity* e = f ? f->DataEntity() : nullptr;
        if (!e || e->ReadOnly()) continue;
        QString v;
        if (FPrefStore->Load(owner, e->ClaseEntidad(), v) && v == QLatin1String("1")) c->ShowForm();
    }
}

void TDEBaseForm::closeChildForms()
{
    bool anyVisible = false;
    for (const auto& c : FFormsActions)
        if (c->Pantalla() && c->Pantalla()->isVisible()) anyVisible = true;
    bool closeThem = true;
    // Only leaving through ASalir sets FInClose and asks; any other way of closing takes the
    // children along without a question.
    if (FInClose && anyVisible)
        closeThem = MessageDlg(QString::fromUtf8(kCloseChildren), TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrNo;
    // Visibility is stored before anything closes; afterwards the children closed below would be
    // remembered as "0" and would not come back at the next show.
    if (FPrefStore) {
        const QString owner = childVisibleOwner(this);
        for (const auto& c : FFormsActions)
            if (TDEBaseForm* f = c->Pantalla())
                FPrefStore->Save(owner, f->Clase(), f->isVisible() ? QStringLiteral("1") : QStringLiteral("0"));
    }
    if (!closeThem) return;
    for (const auto& c : FFormsActions)
        if (TDEBaseForm* f = c->Pantalla(); f && f->isVisible()) f->close();
}

void TDEBaseForm::giveChildActionsToFrames()
{
    if (FFormsActions.empty()) return;
    for (TDEFrame* frame : EditArea()->findChildren<TDEFrame*>()) {
        // Frames that already have an action, or name no child entity, are left alone. For the
        // rest the first record with the same entity class wins.
        if (frame->FormAction() || frame->ChildEntity().isEmpty()) continue;
        for (const auto& c : FFormsActions) {
            TDataEntity* e = c->Pantalla() ? c->Pantalla()->DataEntity() : nullptr;
            if (e && e->ClaseEntidad() == frame->ChildEntity()) {
                frame->SetFormAction(c->Accion());
                break;
            }
        }
    }
}
