/*
 * Connects an entity's lookups to the windows that show the looked-up records.
 * TDEBaseForm::setUpLookups makes one link per lookup; ShowSelect gets the window from getForm,
 * settles the parent lookup's key if there is one, moves to the current key, and then browses or
 * writes back the selection. The main entity's edit state decides between the two.
 */
#include "framework/views/UFormLookup.h"

#include "framework/views/UDEBaseForm.h"
#include "framework/views/UDEFormBroker.h"

#include "framework/core/UDEGrid.h"
#include "framework/core/URelatedDataEntity.h"

#include "platform/db/DataSet.h"
#include "platform/ui/Guard.h"

#include <QCoreApplication>
#include <QWidget>

using namespace qx;

namespace {

// The value indexes FForms, which has two places, so a member must be 0 or 1.
constexpr std::size_t at(TLookupMember m) { return static_cast<std::size_t>(m); }

// An entity that is missing or has no query counts as not being edited.
bool editing(TDataEntity* e)
{
    if (!e || !e->Query) return false;
    const DataSetState s = e->Query->State();
    return s == DataSetState::Edit || s == DataSetState::Insert;
}

bool locateKey(TDataEntity* e, Field* key, const Variant& value)
{
    if (!e || !key) return false;
    TFieldMatchList criteria;
    criteria.Add(key, value);
    return e->Locate(criteria);
}

// The next tab stop of the window after its focused control.
void focusNext(QWidget* window)
{
    QWidget* current = window->focusWidget();
    if (!current) return;
    // The focus chain is a ring, so coming back to the current control means that no other one
    // qualifies, and the focus stays.
    for (QWidget* w = current->nextInFocusChain(); w && w != current; w = w->nextInFocusChain())
        if (w->window() == window && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
}

}  // namespace

TFormLookup::TFormLookup(TDEBaseForm* AOwner, TEntityLookup* EntityData) : FLookupData(EntityData)
{
    FForms[at(TLookupMember::lmMain)] = AOwner;
}

TFormLookup::~TFormLookup()
{
    // release() gives up the window without deleting it, so the member's own destructor has
    // nothing left to free.
    if (QCoreApplication::closingDown()) (void)FOwnForm.release();
}

TDEBaseForm* TFormLookup::findOpenForm(TDEBaseForm* Owner, const QString& Clase) const
{
    // Goes from the owner outwards, so the nearest window with such a child wins.
    for (TDEBaseForm* f = Owner; f; f = f->ParentForm())
        if (TDEBaseForm* child = f->getChildForm(Clase)) return child;
    return nullptr;
}

TDEBaseForm* TFormLookup::getForm(TLookupMember Member)
{
    // The entries are QPointers: one whose window has been destroyed reads as null, and the search
    // below runs again.
    if (TDEBaseForm* f = FForms[at(Member)]) return f;
    if (Member != TLookupMember::lmChild || !FLookupData) return nullptr;
    const QString clase = FLookupData->getClase(TLookupMember::lmChild);
    if (TDEBaseForm* open = findOpenForm(FForms[at(TLookupMember::lmMain)], clase)) {
        FForms[at(Member)] = open;
        // The lookup takes over the open window's entity, so the key is located and read on the
        // rows that window shows.
        FLookupData->setEntity(Member, open->DataEntity());
        return open;
    }
    TDataEntity* entity = FLookupData->getEntity(Member);
    if (!entity) return nullptr;
    FOwnForm = FormBroker()->getForm(clase, TEntityType::etLookup);
    FOwnForm->SetDataEntity(entity);
    FForms[at(Member)] = FOwnForm.get();
    return FOwnForm.get();
}

void TFormLookup::ShowSelect(QWidget*)
{
    // Must come before the lookup's entity and fields are read below, because getForm may replace
    // that entity.
    TDEBaseForm* form = getForm(TLookupMember::lmChild);
    if (!form || !FLookupData) return;
    TDEBaseForm* owner = FForms[at(TLookupMember::lmMain)];
    TDataEntity* main = FLookupData->Owner();

    // A dependent lookup needs its parent's key first.
    if (auto* related = dynamic_cast<TRelatedLookup*>(FLookupData))
        if (TRelatedLookup* parent = related->GetParent()) {
            Field* parentKey = parent->getField(TLookupMember::lmMain, TLookupMember::lmMain);
            if (parentKey && parentKey->IsNull()) {
                if (editing(main) && owner) {
                    for (int i = 0; i < owner->getLFCount(); ++i) {
                        TFormLookup* link = owner->getLForm(i);
                        // The parent's link is recognised by its lookup pointer. Its window is
                        // offered at once, and the key picked there goes into the main row before
                        // the dependent lookup continues.
                        if (!link || link->LookupData() != parent) continue;
                        TDEBaseForm* parentForm = link->getForm(TLookupMember::lmChild);
                        if (parentForm && parentForm->DoSelect())
                            if (Field* chosen = parent->getField(TLookupMember::lmChild, TLookupMember::lmMain))
                                parentKey->SetValue(chosen->Value());
                        break;
                    }
                }
                // Checked again after the attempt: if the parent selection was cancelled the key
                // is still null, and the dependent window is not shown.
                if (!editing(main) || parentKey->IsNull()) return;
            } else if (parentKey) {
                // With the key already set, the parent's lookup entity is moved to that row first.
                locateKey(parent->getEntity(TLookupMember::lmChild),
                          parent->getField(TLookupMember::lmChild, TLookupMember::lmMain), parentKey->Value());
            }
        }

    TDataEntity* lookupEntity = FLookupData->getEntity(TLookupMember::lmChild);
    Field* key = FLookupData->getField(TLookupMember::lmChild, TLookupMember::lmMain);
    Field* mainKey = FLookupData->getField(TLookupMember::lmMain, TLookupMember::lmMain);
    if (lookupEntity && key && mainKey) {
        // Sorted before locating, so the row is found in the order the grid will show.
        lookupEntity->SortWithField(key);
        if (locateKey(lookupEntity, key, mainKey->Value())) form->DEGrid1->CurrentToFirstVisible();
    }
    if (!editing(main)) {
        form->ShowModal();
        return;
    }
    // The key is written only after a confirmed selection; the focus then moves on as if the user
    // had pressed Tab.
    if (form->DoSelect() && key && mainKey) {
        mainKey->SetValue(key->Value());
        if (owner) focusNext(owner);
    }
}

// ---------------------------------------------------------------------------------------------
// The lookup links of TDEBaseForm

TFormLookup* TDEBaseForm::getLForm(int i) const
{
    return i >= 0 && i < getLFCount() ? FLookups[static_cast<std::size_t>(i)].get() : nullptr;
}

void TDEBaseForm::setUpLookups()
{
    // The old links point at lookups of the former entity, and destroying them also closes the
    // lookup windows they own.
    FLookups.clear();
    TDataEntity* e = FDataEntity;
    if (!e) return;
    for (int i = 0; i < e->getLCount(); ++i)
        if (TEntityLookup* l = e->getLData(i)) FLookups.push_back(std::make_unique<TFormLookup>(this, l));
}

// Searches by pointer because positions can differ: setUpLookups skips null lookups, so with a
// null at 1, the entity's lookup 2 becomes link 1.
TFormLookup* TDEBaseForm::formLookupOf(TEntityLookup* Lookup) const
{
    for (const auto& l : FLookups)
        if (l->LookupData() == Lookup) return l.get();
    return nullptr;
}
