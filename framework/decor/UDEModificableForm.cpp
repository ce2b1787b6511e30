/*
 * Extends the base form so that decorator objects take part in its operations. FormCreate fetches
 * the decorators for this form's Clase() into FModificadores, and from then on each override pairs
 * the base call with a pass of forEachDecorator over that list. Usually the base goes first, so
 * decorators see its finished work; FormCreate, SetUpDBControls and filterEntity let them go ahead
 * of it. A decorator's exception is stopped inside the pass, while one from the base reaches the
 * caller and, where the base goes first, the decorators are not told.
 */
#include "framework/decor/UDEModificableForm.h"

#include "framework/core/EntityClass.h"
#include "framework/core/URelatedDataEntity.h"
#include "framework/views/ViewsSupport.h"

#include "platform/core/Exceptions.h"
#include "platform/ui/Guard.h"

using namespace qx;

QX_DEFINE_FORM_CLASS(TDEBaseModificableForm)

TDEBaseModificableForm::TDEBaseModificableForm() = default;

// Within a destructor the virtual SetDataEntity resolves to this class's override, not to one in a
// derived form, whose part is already gone. The release comes last because the unbinding still
// walks FModificadores.
TDEBaseModificableForm::~TDEBaseModificableForm()
{
    // Unbinding while the decorators are still there lets them see it.
    Guarded([this] { SetDataEntity(nullptr); });
    FormDecoratorBroker().releaseDecorators(FModificadores);
}

// An index out of range gives null rather than failing: with two decorators, 0 and 1 answer while
// -1 and 2 give null.
QObject* TDEBaseModificableForm::getDecorator(int Index) const
{
    return Index >= 0 && Index < getDCount() ? FModificadores[static_cast<std::size_t>(Index)].get() : nullptr;
}

// Calls fn on each decorator in list order, keeping one decorator's failure from the others and
// from the form. What is only the operation's name for the log.
void TDEBaseModificableForm::forEachDecorator(const char* What, const std::function<void(IDEFormDecorator&)>& fn)
{
    // Walking by index and reading the size anew each turn keeps the loop valid if a call makes
    // the list grow; a range-based loop would hold stale iterators.
    for (std::size_t i = 0; i < FModificadores.size(); ++i) {
        auto* d = qobject_cast<IDEFormDecorator*>(FModificadores[i].get());
        // An object that does not offer the interface is passed over without a log entry.
        if (!d) continue;
        try {
            // Abort counts as a quiet stop: it ends this decorator's call unlogged, and the next
            // decorator still gets its turn. Its handler must stay ahead of the general one, or it
            // could be logged as an error.
            fn(*d);
        } catch (const Abort&) {
        } catch (const std::exception& e) {
            EntityLog(QStringLiteral("[%1] decorador de pantalla %2, %3: %4")
                          .arg(objectName(), QString::fromLatin1(FModificadores[i]->metaObject()->className()),
                               QString::fromLatin1(What), views::errorText(e)));
        } catch (...) {
            // Reached by thrown values that are not std::exception, so there is no message text to
            // add.
            EntityLog(QStringLiteral("[%1] decorador de pantalla %2, %3")
                          .arg(objectName(), QString::fromLatin1(FModificadores[i]->metaObject()->className()),
                               QString::fromLatin1(What)));
        }
    }
}

// The list is filled and introduced before the base creation runs, so operations the base triggers
// meanwhile already reach the decorators. In setForm, therefore, a decorator meets a form whose
// base FormCreate has not yet run.
void TDEBaseModificableForm::FormCreate()
{
    FormDecoratorBroker().getDecorators(Clase(), FModificadores);
    forEachDecorator("setForm", [this](IDEFormDecorator& d) { d.setForm(this); });
    TDEBaseForm::FormCreate();
}

// An unknown child is ignored quietly. One already visible is only brought to the front, whatever
// modal says; the flag matters just for a hidden child.
void TDEBaseModificableForm::ShowChildForm(const QString& ChildClass, bool modal)
{
    TDEBaseForm* child = getChildForm(ChildClass);
    if (!child) return;
    if (child->isVisible()) {
        child->raise();
        child->activateWindow();
    } else if (modal) {
        child->ShowModal();
    } else {
        child->show();
    }
}

void TDEBaseModificableForm::SavePrefs()
{
    TDEBaseForm::SavePrefs();
    forEachDecorator("SavePrefs", [](IDEFormDecorator& d) { d.SavePrefs(); });
}

// Decorators load after the base, so what they set stands over the form's own preferences.
void TDEBaseModificableForm::LoadPrefs()
{
    TDEBaseForm::LoadPrefs();
    forEachDecorator("LoadPrefs", [](IDEFormDecorator& d) { d.LoadPrefs(); });
}

void TDEBaseModificableForm::SetDEGridColumns(TDataEntity* Entity)
{
    TDEBaseForm::SetDEGridColumns(Entity);
    forEachDecorator("SetDEGridColumns", [Entity](IDEFormDecorator& d) { d.SetDEGridColumns(Entity); });
}

// Value is null when the form is being unbound, as in the destructor, so decorators must accept
// null here.
void TDEBaseModificableForm::SetDataEntity(TDataEntity* Value)
{
    TDEBaseForm::SetDataEntity(Value);
    forEachDecorator("SetDataEntity", [Value](IDEFormDecorator& d) { d.SetDataEntity(Value); });
}

void TDEBaseModificableForm::SetControlColor(QWidget* Control, TColor Color)
{
    TDEBaseForm::SetControlColor(Control, Color);
    forEachDecorator("SetControlColor", [=](IDEFormDecorator& d) { d.SetControlColor(Control, Color); });
}

void TDEBaseModificableForm::OrdenarExecute(TAction* Sender)
{
    TDEBaseForm::OrdenarExecute(Sender);
    forEachDecorator("OrdenarExecute", [Sender](IDEFormDecorator& d) { d.OrdenarExecute(Sender); });
}

void TDEBaseModificableForm::DoFiltrar(QObject* Sender)
{
    TDEBaseForm::DoFiltrar(Sender);
    forEachDecorator("DoFiltrar", [Sender](IDEFormDecorator& d) { d.DoFiltrar(Sender); });
}

void TDEBaseModificableForm::DoBuscar(QObject* Sender)
{
    TDEBaseForm::DoBuscar(Sender);
    forEachDecorator("DoBuscar", [Sender](IDEFormDecorator& d) { d.DoBuscar(Sender); });
}

// Reversed order: a decorator cannot count on controls the base is about to build. If it throws,
// the failure is logged and the base still builds them.
void TDEBaseModificableForm::SetUpDBControls()
{
    forEachDecorator("SetUpDBControls", [](IDEFormDecorator& d) { d.SetUpDBControls(); });
    TDEBaseForm::SetUpDBControls();
}

void TDEBaseModificableForm::SortChanged(TDataEntity* Sender)
{
    TDEBaseForm::SortChanged(Sender);
    forEachDecorator("SortChanged", [Sender](IDEFormDecorator& d) { d.SortChanged(Sender); });
}

void TDEBaseModificableForm::Imprimir(TDataEntity* Sender)
{
    TDEBaseForm::Imprimir(Sender);
    forEachDecorator("Imprimir", [Sender](IDEFormDecorator& d) { d.Imprimir(Sender); });
}

void TDEBaseModificableForm::SetUpReport()
{
    TDEBaseForm::SetUpReport();
    forEachDecorator("SetUpReport", [](IDEFormDecorator& d) { d.SetUpReport(); });
}

void TDEBaseModificableForm::ArrangeControls()
{
    TDEBaseForm::ArrangeControls();
    forEachDecorator("ArrangeControls", [](IDEFormDecorator& d) { d.ArrangeControls(); });
}

void TDEBaseModificableForm::HideFilter(const QString& Field)
{
    TDEBaseForm::HideFilter(Field);
    // Capturing by reference is enough, since forEachDecorator runs the lambda before it returns.
    forEachDecorator("HideFilter", [&Field](IDEFormDecorator& d) { d.HideFilter(Field); });
}

void TDEBaseModificableForm::HideSearcher(const QString& Field)
{
    TDEBaseForm::HideSearcher(Field);
    forEachDecorator("HideSearcher", [&Field](IDEFormDecorator& d) { d.HideSearcher(Field); });
}

// No early exit: decorators get the key even when the base or an earlier one has handled it. Base
// false, then decorators true and false, gives true; one that throws leaves the answer as it was.
bool TDEBaseModificableForm::ExpandCollapse(const QKeySequence& ShortCut)
{
    bool handled = TDEBaseForm::ExpandCollapse(ShortCut);
    forEachDecorator("ExpandCollapse", [&](IDEFormDecorator& d) {
        if (d.ExpandCollapse(ShortCut)) handled = true;
    });
    return handled;
}

void TDEBaseModificableForm::DoReturn(TDEFrame* Sender)
{
    TDEBaseForm::DoReturn(Sender);
    forEachDecorator("DoReturn", [Sender](IDEFormDecorator& d) { d.DoReturn(Sender); });
}

void TDEBaseModificableForm::DoEscape(TDEFrame* Sender)
{
    TDEBaseForm::DoEscape(Sender);
    forEachDecorator("DoEscape", [Sender](IDEFormDecorator& d) { d.DoEscape(Sender); });
}

void TDEBaseModificableForm::SetMTBVisible(int Kind, bool Visible)
{
    TDEBaseForm::SetMTBVisible(Kind, Visible);
    forEachDecorator("SetMTBVisible", [=](IDEFormDecorator& d) { d.SetMTBVisible(Kind, Visible); });
}

void TDEBaseModificableForm::setGridColor(TColor Color)
{
    TDEBaseForm::setGridColor(Color);
    forEachDecorator("setGridColor", [Color](IDEFormDecorator& d) { d.setGridColor(Color); });
}

void TDEBaseModificableForm::setBackColor(TColor Color)
{
    TDEBaseForm::setBackColor(Color);
    forEachDecorator("setBackColor", [Color](IDEFormDecorator& d) { d.setBackColor(Color); });
}

void TDEBaseModificableForm::setFontColor(TColor Color)
{
    TDEBaseForm::setFontColor(Color);
    forEachDecorator("setFontColor", [Color](IDEFormDecorator& d) { d.setFontColor(Color); });
}

void TDEBaseModificableForm::SetFieldFocus(const QString& AFieldName)
{
    TDEBaseForm::SetFieldFocus(AFieldName);
    forEachDecorator("SetFieldFocus", [&AFieldName](IDEFormDecorator& d) { d.SetFieldFocus(AFieldName); });
}

// Decorators go first so that the entries they add to Criteria are part of this same filtering.
// The caller's own list is changed: its "SQL" entries are gone afterwards.
void TDEBaseModificableForm::filterEntity(TFieldMatchList* Criteria)
{
    forEachDecorator("filterEntity", [Criteria](IDEFormDecorator& d) { d.filterEntity(Criteria); });
    QStringList conditions;
    if (Criteria) {
        // The index moves on only when nothing was deleted, because Delete brings the next entry
        // into the current slot. With SQL "A=1", a field entry and SQL "B=2", the index runs 0, 0,
        // 1; the field entry stays and the conditions become "A=1 AND B=2".
        for (int i = 0; i < Criteria->Count();) {
            if (Criteria->Strings(i) == QLatin1String("SQL")) {
                conditions << Criteria->getValue(i).toString();
                Criteria->Delete(i);
            } else {
                ++i;
            }
        }
    }
    // A list left empty once the conditions are out is passed as null, the same as having no
    // criteria.
    TDEBaseForm::filterEntity(Criteria && Criteria->Count() > 0 ? Criteria : nullptr);
    // The cast also gives null when no entity is bound. ComplexFilter is called even with no
    // conditions, then with an empty string, and joins them as they stand, without adding
    // parentheses.
    if (auto* related = qobject_cast<TRelatedDataEntity*>(DataEntity()))
        related->ComplexFilter(conditions.join(QStringLiteral(" AND ")));
}
