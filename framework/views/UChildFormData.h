#pragma once
// TChildFormData: one child window of a base window and the action that shows it. The main
// window of a related entity opens one child window per child entity class, bound to a child
// instance filtered by its own entity, and offers each in its strip popup with an Alt shortcut
// of its own. The record owns the window and the action and gives the child instance back to
// its broker; while the application is terminating it frees nothing.

#include "entityviews_export.h"

#include <QKeySequence>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class TDataEntity;
class TDEBaseForm;

namespace qx {
class TAction;
}  // namespace qx

// The shortcut of a child window's action: the upper-cased Clase tried letter by letter with
// Alt, then again from the first letter with Shift+Alt; the first whose text is not in Taken
// (when all are taken, the last one tried). Non-letters are tried like letters.
ENTITYVIEWS_EXPORT QKeySequence ChildFormShortCut(const QString& Clase, const QStringList& Taken);

// A child window's action is enabled only when the window's entity is a related entity whose
// parent exists, is neither inserting nor editing, and has rows.
ENTITYVIEWS_EXPORT bool ChildFormActionEnabled(TDataEntity* ChildEntity);

// "Muestra la pantalla correspondiente a %s" for a caption.
ENTITYVIEWS_EXPORT QString ChildFormHint(const QString& Caption);

class ENTITYVIEWS_EXPORT TChildFormData {
public:
    // Makes the child window for Entidad (form broker, etMain) with ParentForm as its parent
    // window and the parent's preference store, and its action in the parent's ActionList1.
    TChildFormData(TDEBaseForm* ParentForm, int Numero, TDataEntity* Entidad);
    ~TChildFormData();
    TChildFormData(const TChildFormData&) = delete;
    TChildFormData& operator=(const TChildFormData&) = delete;

    TDEBaseForm* Pantalla() const { return FForm.get(); }
    qx::TAction* Accion() const { return FAction.get(); }
    // Shows the child window; a visible one is restored from minimised and brought to the front.
    void ShowForm();

private:
    std::unique_ptr<qx::TAction> FAction;
    std::unique_ptr<TDEBaseForm> FForm;
    QPointer<TDataEntity> FEntity;
};
