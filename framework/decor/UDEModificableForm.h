#pragma once
// TDEBaseModificableForm: the base edit window made decorable. At creation it makes one
// decorator object per class registered with FormDecoratorBroker() under its Clase and
// introduces itself (setForm); afterwards it passes its window operations on to every
// decorator, one guarded call each: a decorator that fails is skipped for that call and its
// error logged (qx::EntityLog) with its name; qx::Abort is swallowed silently.
//
// Order: SetUpDBControls runs the decorators first (they place their controls before the
// window lays out its frames); filterEntity runs the decorators first, then takes every
// criterion whose text is "SQL" out of the list into one complex condition (joined with
// " AND ") for the entity's ComplexFilter beside the ordinary filter; ExpandCollapse OR-s the
// answers; every other operation runs the window's own step first.

#include "entitydecor_export.h"

#include "framework/decor/UFormDecoratorBroker.h"
#include "framework/views/UDEBaseForm.h"

#include <functional>

class ENTITYDECOR_EXPORT TDEBaseModificableForm : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TDEBaseModificableForm, TDEBaseForm)

public:
    TDEBaseModificableForm();
    ~TDEBaseModificableForm() override;

    // The decorator objects of this window, in registration order.
    int getDCount() const { return static_cast<int>(FModificadores.size()); }
    QObject* getDecorator(int Index) const;

    // The child window of that class: brought to the front when visible, else shown (modally
    // when asked).
    void ShowChildForm(const QString& ChildClass, bool modal);

    void SavePrefs() override;
    void LoadPrefs() override;
    void SetDEGridColumns(TDataEntity* Entity) override;
    void SetDataEntity(TDataEntity* Value) override;
    void SetControlColor(QWidget* Control, qx::TColor Color) override;
    void OrdenarExecute(qx::TAction* Sender) override;
    void DoFiltrar(QObject* Sender) override;
    void DoBuscar(QObject* Sender) override;
    void SetUpDBControls() override;
    void SortChanged(TDataEntity* Sender) override;
    void Imprimir(TDataEntity* Sender) override;
    void SetUpReport() override;
    void ArrangeControls() override;
    void HideFilter(const QString& Field) override;
    void HideSearcher(const QString& Field) override;
    bool ExpandCollapse(const QKeySequence& ShortCut) override;
    void DoReturn(TDEFrame* Sender) override;
    void DoEscape(TDEFrame* Sender) override;
    void SetMTBVisible(int Kind, bool Visible) override;
    void setGridColor(qx::TColor Color) override;
    void setBackColor(qx::TColor Color) override;
    void setFontColor(qx::TColor Color) override;
    void filterEntity(TFieldMatchList* Criteria) override;
    void SetFieldFocus(const QString& AFieldName) override;

protected:
    void FormCreate() override;

private:
    // Calls fn on every decorator, each call in its own guard.
    void forEachDecorator(const char* What, const std::function<void(IDEFormDecorator&)>& fn);

    TFormDecoratorList FModificadores;
};
