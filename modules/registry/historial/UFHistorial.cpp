/*
 * Turns the inherited entity window into a bare list of visits: a double click on the grid, or
 * Enter caught by the event filter, leads to Elegir, which hands the current row to the history
 * entity's GoToEntity and then closes the window. The hiding of the other controls runs again
 * after the base class's own initialization, entity change and show handling.
 */
#include "modules/registry/historial/UFHistorial.h"

#include "modules/registry/historial/UEHistorial.h"

#include "framework/core/UDEGrid.h"
#include "framework/core/Udialogo.h"
#include "platform/ui/Actions.h"

#include <QFrame>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScrollArea>
#include <QToolBar>

using namespace qx;

QX_DEFINE_FORM_CLASS(TFormHistorial)

void TFormHistorial::initialize()
{
    TDEBaseForm::initialize();
    setWindowTitle(GetShortCaption());
    DEGrid1->AddColumn(QStringLiteral("nombre")).SetTitleCaption(QStringLiteral("Referencia"));
    DEGrid1->AddColumn(QStringLiteral("dia")).SetTitleCaption(QStringLiteral("Momento"));
    DEGrid1->setContextMenuPolicy(Qt::NoContextMenu);
    DEGrid1->OnDblClick = [this](TDBGrid&) { Elegir(); };
    DEGrid1->installEventFilter(this);
    hideAllButGrid();
}

void TFormHistorial::hideAllButGrid()
{
    MainMenu1->hide();
    ToolBar1->hide();
    StatusBar1->hide();
    Panel1->hide();
    ControlBox->hide();
    Splitter2->hide();
    PanelFiltrado->hide();
    PanelBusqueda->hide();
}

QString TFormHistorial::GetShortCaption() const { return QStringLiteral("Historial"); }

// Ignores its arguments, so ToolBar1 stays hidden even when a caller asks for it.
void TFormHistorial::SetMTBVisible(int, bool) {}

void TFormHistorial::SetDataEntity(TDataEntity* Value)
{
    TDEBaseForm::SetDataEntity(Value);
    if (auto* h = dynamic_cast<TEntidadHistorial*>(Value)) setWindowTitle(QStringLiteral("Historial %1").arg(h->Entidad()));
    hideAllButGrid();
}

void TFormHistorial::showEvent(QShowEvent* e)
{
    TDEBaseForm::showEvent(e);
    hideAllButGrid();
    // The rows are ordered by numero, so the last one is the newest visit; a missing or closed
    // entity is skipped.
    if (TDataEntity* ent = DataEntity(); ent && ent->Active()) ent->Query->Last();
}

void TFormHistorial::resizeEvent(QResizeEvent* e)
{
    TDEBaseForm::resizeEvent(e);
    setMinimumSize(DEGrid1->minimumSize());
    setMaximumSize(DEGrid1->maximumSize());
}

bool TFormHistorial::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == DEGrid1 && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // The keypad's Enter carries KeypadModifier, which is left out of the mask, so it chooses
        // a row too.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
            (k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0) {
            Elegir();
            return true;
        }
    }
    return TDEBaseForm::eventFilter(watched, event);
}

void TFormHistorial::Elegir()
{
    if (auto* h = dynamic_cast<TEntidadHistorial*>(DataEntity())) {
        // An Abort ends silently and other standard exceptions show their text; the window closes
        // afterwards in both cases.
        try {
            h->GoToEntity();
        } catch (const Abort&) {
        } catch (const std::exception& e) {
            ShowMessage(QString::fromUtf8(e.what()));
        }
    }
    close();
}
