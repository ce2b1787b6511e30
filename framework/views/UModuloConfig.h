#pragma once
// TConfiguracionModuloForm: the base of a module's settings page. Floating it is an ordinary
// modal dialog with its own "&Aceptar" and "&Cancelar"; docked it is a tab of the host's
// configuration window, which runs the page's accept or cancel action when its own window is
// accepted or cancelled. The base knows nothing of the settings: descendants read them from
// the preference store in LoadConfig (run as soon as a store is given) and write them in
// SaveConfig (run by the accept action), and put their controls in the client area left of
// Panel1.

#include "entityviews_export.h"

#include "framework/core/IPrefStore.h"

#include "platform/core/ModalResult.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QFrame;
class QKeyEvent;
class QPushButton;

namespace qx {
class TAction;
class TActionList;
}  // namespace qx

class TConfiguracionModuloForm;
using TConfigNotify = std::function<void(TConfiguracionModuloForm* Sender)>;

class ENTITYVIEWS_EXPORT TConfiguracionModuloForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfiguracionModuloForm(QWidget* owner = nullptr);
    ~TConfiguracionModuloForm() override;

    // Every descendant reads its settings from FPrefS into its controls, and writes them back.
    virtual void LoadConfig() = 0;
    virtual void SaveConfig() = 0;
    virtual double GetVersion() const { return 1.0; }
    // Hides the page's own buttons and shows the page inside DockS: as a new last tab, titled
    // with the page's caption, when DockS is a tab widget, else as a plain child at its place.
    virtual void DoDockConfig(QWidget* DockS);
    // Shows the page's buttons again and takes the page out of its dock host, hidden and
    // floating, so a later dock places it once.
    virtual void DoUnDockConfig();
    // For a module whose user must see or complete its settings. Floating: the page modally,
    // answering its modal result. Docked: NeedToShow when bound (the host shows its window at
    // this page), else the window that holds the page, modally; answers mrOk only when the
    // page's accept action ran meanwhile.
    virtual qx::TModalResult ShowMe();

    // Gives the store; with one, LoadConfig runs at once.
    void setPrefs(IPrefStore* Store);
    IPrefStore* PrefStore() const { return FPrefS; }
    bool GetDocked() const { return !FDockHost.isNull(); }
    bool Docked() const { return GetDocked(); }
    double Version() const { return GetVersion(); }
    // The answer of the last showing while docked.
    qx::TModalResult ShowResult() const { return FShowResult; }

    // Accept: the answer becomes mrOk, then SaveConfig. Cancel: the answer becomes mrCancel.
    // Neither closes anything.
    void AAceptarExecute();
    // A page with something to undo on cancel does it here, after the base step.
    virtual void ACancelarExecute();

    TConfigNotify NeedToShow;

    QFrame* Panel1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    qx::TActionList* ActionList1 = nullptr;
    qx::TAction* AAceptar = nullptr;
    qx::TAction* ACancelar = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Esc and the window's close box cancel like the "&Cancelar" button.
    void reject() override;

    qx::TModalResult FShowResult = qx::mrNone;
    IPrefStore* FPrefS = nullptr;

private:
    // Runs the action; the dialog closes with Result only when it finished without an error.
    void buttonClicked(qx::TAction* Action, qx::TModalResult Result);

    QPointer<QWidget> FOwner;
    Qt::WindowFlags FFloatingFlags;
    QPointer<QWidget> FDockHost;
};
