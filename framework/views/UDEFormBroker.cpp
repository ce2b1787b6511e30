/*
 * Keeps one window class per entity class and creates windows from it with a shared look.
 * getForm() picks the class, creates the window and copies the broker's settings into it. The
 * colour and visibility setters store a new value first and then pass it to the windows in
 * TDEBaseForm::OpenForms(), so open and future windows agree. One broker serves the process: the
 * installed one, or a default made on demand.
 */
#include "framework/views/UDEFormBroker.h"

#include "platform/ui/Guard.h"

using namespace qx;

namespace {

TDEFormBroker*& installed()
{
    static TDEFormBroker* broker = nullptr;
    return broker;
}

}  // namespace

TDEFormBroker* FormBroker()
{
    if (TDEFormBroker* b = installed()) return b;
    static TDEFormBroker* fallback = new TDEFormBroker;  // lives as long as the process
    return fallback;
}

TDEFormBroker* SetFormBroker(TDEFormBroker* Broker)
{
    // Asking FormBroker() instead of installed() means the answer is never null: with nothing
    // installed it is the default broker, created now if need be.
    TDEFormBroker* previous = FormBroker();
    installed() = Broker;
    return previous;
}

TDEFormBroker::TDEFormBroker() = default;
TDEFormBroker::~TDEFormBroker() = default;

void TDEFormBroker::addClass(TDEFormClass NuevaClase)
{
    if (!NuevaClase) return;
    for (TDEFormClass& c : FClases) {
        if (c->ClaseEntidad() != NuevaClase->ClaseEntidad()) continue;
        // The newer class takes over the slot, so the index GetClass() uses for this entity stays
        // the same. An equal or lower version is ignored.
        if (NuevaClase->Version() > c->Version()) c = NuevaClase;
        return;
    }
    FClases.push_back(NuevaClase);
}

void TDEFormBroker::removeClass(TDEFormClass ClaseABorrar)
{
    if (!ClaseABorrar) return;
    for (auto it = FClases.begin(); it != FClases.end(); ++it) {
        if ((*it)->ClaseEntidad() != ClaseABorrar->ClaseEntidad()) continue;
        // Only the version that is registered is erased, so removing an older class that lost to a
        // newer one leaves the newer in place. The iterator is invalid after erase(), hence the
        // return straight after it.
        if ((*it)->Version() == ClaseABorrar->Version()) FClases.erase(it);
        return;
    }
}

TDEFormClass TDEFormBroker::GetClass(int i) const
{
    return i >= 0 && i < ClassCount() ? FClases[static_cast<size_t>(i)] : nullptr;
}

std::unique_ptr<TDEBaseForm> TDEFormBroker::getForm(const QString& Entidad, TEntityType Uso)
{
    TDEFormClass clazz = TDEBaseForm::StaticClass();
    for (TDEFormClass c : FClases)
        if (c->ClaseEntidad() == Entidad) {
            // The first match is enough, because addClass() keeps a single class for each entity.
            clazz = c;
            break;
        }
    std::unique_ptr<TDEBaseForm> form = clazz->CreateInstance();
    if (!form) return nullptr;
    form->SetFormType(Uso);
    if (FImgs) form->SetImages(FImgs);
    form->SetPrefSave(FPrefStore);
    form->SetHighlighting(FHighlights);
    form->setBackColor(FBkColor);
    form->setFontColor(FTxtColor);
    form->setGridColor(FGridColor);
    SetMTBVisible(form.get());
    return form;
}

void TDEFormBroker::SetMTBVisible(TDEBaseForm* Form) const
{
    // Part 1 is the menu, 2 the toolbar and 3 the buttons.
    Form->SetMTBVisible(1, FMVisible);
    Form->SetMTBVisible(2, FTVisible);
    Form->SetMTBVisible(3, FBVisible);
}

void TDEFormBroker::SetBkColor(TColor Value)
{
    if (Value == FBkColor) return;
    FBkColor = Value;
    for (TDEBaseForm* f : TDEBaseForm::OpenForms()) Guarded([f, Value] { f->setBackColor(Value); });
}

void TDEFormBroker::SetTxtColor(TColor Value)
{
    if (Value == FTxtColor) return;
    FTxtColor = Value;
    for (TDEBaseForm* f : TDEBaseForm::OpenForms()) Guarded([f, Value] { f->setFontColor(Value); });
}

void TDEFormBroker::SetGridColor(TColor Value)
{
    if (Value == FGridColor) return;
    FGridColor = Value;
    for (TDEBaseForm* f : TDEBaseForm::OpenForms()) Guarded([f, Value] { f->setGridColor(Value); });
}

void TDEFormBroker::SetHighlights(TColor Value)
{
    if (Value == FHighlights) return;
    FHighlights = Value;
    for (TDEBaseForm* f : TDEBaseForm::OpenForms()) Guarded([f, Value] { f->SetHighlighting(Value); });
}

void TDEFormBroker::pushVisibility()
{
    for (TDEBaseForm* f : TDEBaseForm::OpenForms())
        Guarded([this, f] {
            // The visibilities are set before SavePrefs() runs, so that the window saves with the
            // new ones in place.
            SetMTBVisible(f);
            f->SavePrefs();
        });
}

void TDEFormBroker::SetMVisible(bool Value)
{
    if (Value == FMVisible) return;
    FMVisible = Value;
    pushVisibility();
}

void TDEFormBroker::SetTVisible(bool Value)
{
    if (Value == FTVisible) return;
    FTVisible = Value;
    pushVisibility();
}

void TDEFormBroker::SetBVisible(bool Value)
{
    if (Value == FBVisible) return;
    FBVisible = Value;
    pushVisibility();
}

void TDEFormBroker::SetPrefStore(IPrefStore* Store)
{
    FPrefStore = Store;
    for (TDEBaseForm* f : TDEBaseForm::OpenForms())
        Guarded([f] {
            f->SetPrefSave(f->PrefStore());
            f->SavePrefs();
        });
}
