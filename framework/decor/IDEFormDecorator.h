#pragma once
// IDEFormDecorator: what a module's decorator of another module's window receives. A
// decorable window (TDEBaseModificableForm) makes one decorator object per class registered
// under its Clase and passes its window operations on, each call guarded; decorators are found
// on their objects with qobject_cast<IDEFormDecorator*>, so the test holds across separately
// built modules.

#include "platform/core/Color.h"

#include <QKeySequence>
#include <QObject>
#include <QString>

class QWidget;
class TDataEntity;
class TDEBaseModificableForm;
class TDEFrame;
class TFieldMatchList;

namespace qx {
class TAction;
}  // namespace qx

class IDEFormDecorator {
public:
    virtual ~IDEFormDecorator() = default;

    // The decorated window introduces itself right after the decorator was made.
    virtual void setForm(TDEBaseModificableForm* Form) = 0;
    virtual void ArrangeControls() = 0;
    virtual void DoBuscar(QObject* Sender) = 0;
    virtual void DoEscape(TDEFrame* Sender) = 0;
    virtual void DoFiltrar(QObject* Sender) = 0;
    // Part of the contract; no window operation calls it.
    virtual void DoEnter(QObject* Sender) = 0;
    virtual void SavePrefs() = 0;
    virtual void LoadPrefs() = 0;
    virtual void SetDEGridColumns(TDataEntity* Entity) = 0;
    virtual void SetDataEntity(TDataEntity* Entity) = 0;
    virtual void SetControlColor(QWidget* Sender, qx::TColor Color) = 0;
    virtual void OrdenarExecute(qx::TAction* Sender) = 0;
    // Runs before the window builds its own edit area.
    virtual void SetUpDBControls() = 0;
    virtual void SortChanged(TDataEntity* Sender) = 0;
    virtual void Imprimir(TDataEntity* Sender) = 0;
    virtual void SetUpReport() = 0;
    virtual void HideFilter(const QString& Field) = 0;
    virtual void HideSearcher(const QString& Field) = 0;
    // True when the decorator handled the key; OR-ed with the window's own answer.
    virtual bool ExpandCollapse(const QKeySequence& Value) = 0;
    virtual void DoReturn(TDEFrame* Sender) = 0;
    virtual void SetMTBVisible(int Index, bool Visible) = 0;
    virtual void setGridColor(qx::TColor Color) = 0;
    virtual void setBackColor(qx::TColor Color) = 0;
    virtual void setFontColor(qx::TColor Color) = 0;
    virtual void SetFieldFocus(const QString& AFieldName) = 0;
    // The decorator's own name; of two decorators of one name under one window class the
    // higher Version stays registered.
    virtual QString Clase() = 0;
    virtual double Version() = 0;
    // Runs before the window filters; an entry whose text is "SQL" carries a condition for the
    // entity's complex filter.
    virtual void filterEntity(TFieldMatchList* Criteria) = 0;
};

#define IDEFormDecorator_iid "org.quelvix.entitydecor.IDEFormDecorator/{3923AE4A-EC4B-4691-9124-0F4375446E99}"
Q_DECLARE_INTERFACE(IDEFormDecorator, IDEFormDecorator_iid)
