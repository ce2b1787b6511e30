/*
 * Runs a settings form that either floats as a dialog with its own buttons or sits docked in a
 * host window. FShowResult carries the answer: the actions set it, buttonClicked closes the dialog
 * only if it matches the button, and ShowMe returns it when docked. Docking hides the button panel
 * and moves the form into the host; undocking returns it to its first owner.
 */
#include "framework/views/UModuloConfig.h"

#include "platform/ui/Actions.h"
#include "platform/ui/AlignLayout.h"

#include <QFrame>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>

using namespace qx;

TConfiguracionModuloForm::TConfiguracionModuloForm(QWidget* owner) : QDialog(owner), FOwner(owner)
{
    setObjectName(QStringLiteral("ConfiguracionModuloForm"));
    setWindowTitle(QStringLiteral("Configuración"));
    resize(331, 271);
    // Taken before any docking, which strips the window flags; DoUnDockConfig needs them to make
    // the form a dialog again.
    FFloatingFlags = windowFlags();

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->resize(89, height());
    AlignLayout::SetAlign(Panel1, TAlign::alRight);

    ActionList1 = new TActionList(this, QStringLiteral("ActionList1"));
    AAceptar = new TAction(this, QStringLiteral("AAceptar"), ActionList1);
    AAceptar->setCaption(QStringLiteral("&Aceptar"));
    AAceptar->OnExecute = [this](TAction*) { AAceptarExecute(); };
    ACancelar = new TAction(this, QStringLiteral("ACancelar"), ActionList1);
    ACancelar->setCaption(QStringLiteral("&Cancelar"));
    ACancelar->OnExecute = [this](TAction*) { ACancelarExecute(); };

    const auto makeButton = [this](const char* name, TAction* action, int top, TModalResult result) {
        auto* b = new QPushButton(action->Caption(), Panel1);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(8, top, 75, 25);
        connect(b, &QPushButton::clicked, this, [this, action, result] { buttonClicked(action, result); });
        connect(action, &QAction::changed, b, [b, action] { b->setEnabled(action->isEnabled()); });
        return b;
    };
    Button1 = makeButton("Button1", AAceptar, 6, mrOk);
    Button1->setDefault(true);
    Button2 = makeButton("Button2", ACancelar, 38, mrCancel);
}

TConfiguracionModuloForm::~TConfiguracionModuloForm() = default;

void TConfiguracionModuloForm::setPrefs(IPrefStore* Store)
{
    FPrefS = Store;
    if (Store) LoadConfig();
}

void TConfiguracionModuloForm::AAceptarExecute()
{
    FShowResult = mrOk;
    try {
        SaveConfig();
    } catch (...) {
        // Settings that were not stored are no accepted answer.
        FShowResult = mrCancel;
        throw;
    }
}

void TConfiguracionModuloForm::ACancelarExecute() { FShowResult = mrCancel; }

void TConfiguracionModuloForm::buttonClicked(TAction* Action, TModalResult Result)
{
    // The action shows its own error; a page whose settings could not be saved stays open.
    FShowResult = mrNone;
    Action->Execute();
    if (FShowResult == Result) done(Result);
}

void TConfiguracionModuloForm::reject()
{
    if (GetDocked()) return;  // the host's window decides
    ACancelar->Execute();
    done(mrCancel);
}

void TConfiguracionModuloForm::keyPressEvent(QKeyEvent* event)
{
    // Docked, Enter and Esc belong to the host's window.
    if (GetDocked())
        QWidget::keyPressEvent(event);
    else
        QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Docking

void TConfiguracionModuloForm::DoDockConfig(QWidget* DockS)
{
    if (!DockS) return;
    if (FDockHost && FDockHost != DockS) DoUnDockConfig();
    // Must follow the undocking above, which shows the panel again.
    Panel1->hide();
    FDockHost = DockS;
    if (auto* tabs = qobject_cast<QTabWidget*>(DockS)) {
        // Docking twice in the same tab widget shows the existing tab instead of adding a second
        // one.
        const int index = tabs->indexOf(this);
        if (index < 0)
            tabs->addTab(this, windowTitle());
        else
            tabs->setTabVisible(index, true);
        return;  // the tab widget shows its current page
    }
    // Changing the parent hides the widget and resets its position, so the position is saved here
    // and the form is shown again afterwards.
    const QPoint at = pos();
    setParent(DockS, Qt::Widget);
    move(at);
    show();
}

void TConfiguracionModuloForm::DoUnDockConfig()
{
    Panel1->show();
    hide();
    if (!FDockHost) return;
    if (auto* tabs = qobject_cast<QTabWidget*>(FDockHost.data())) {
        const int index = tabs->indexOf(this);
        if (index >= 0) tabs->removeTab(index);
    }
    FDockHost = nullptr;
    // removeTab does not delete the page or free it from the tab widget; this call takes it out.
    setParent(FOwner, FFloatingFlags);
}

TModalResult TConfiguracionModuloForm::ShowMe()
{
    if (!GetDocked()) return TModalResult(exec());
    // The answer stays a cancel if the host's window closes without running either action.
    FShowResult = mrCancel;
    if (NeedToShow) {
        NeedToShow(this);
    } else {
        // Climbs to the nearest enclosing window and stops there.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (!w->isWindow()) continue;
            if (auto* form = qobject_cast<QDialog*>(w))
                form->exec();
            else
                w->show();  // not a dialog: it cannot wait for an answer, it is only brought up
            break;
        }
    }
    return FShowResult;
}
