#pragma once
// TDisponibilidadForm: the availability window beside an appointments' window. A start date,
// a number of days and a provider search drive the grid; a cell shows its moment and its
// providers; double click, "&Entregar" or Ctrl+T fill the appointment being edited (or a new
// one) with that date, time, provider and length, and bring the appointments' window forward
// with the focus on the patient. Days, start date, window state and geometry are remembered;
// the colours come from the appointments' settings.

#include "modules/clinical/turnos/DisponibilidadGrid.h"

#include "framework/core/UDataEntity.h"

#include <QPointer>
#include <QWidget>

class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class TDESearchLookupFrame;
class TTurnoForm;
namespace qx {
class ShortcutDispatcher;
class TAction;
class TActionList;
}  // namespace qx

class TDisponibilidadForm : public QWidget {
    Q_OBJECT
public:
    TDisponibilidadForm();
    ~TDisponibilidadForm() override;

    TTurnoForm* OwnerForm() const { return FOwner; }
    // Restores the former owner's hooks, then chains the new owner's and loads the
    // preferences through its store.
    void SetOwnerForm(TTurnoForm* Owner);

    // The start date, the days and the provider search applied to the grid.
    void AplicarControles();
    // Fills the owner's appointment from the selected cell.
    void AsignarTurno();
    void LoadPrefs();
    void SavePrefs();

    TDisponibilidadGrid* Grid = nullptr;
    QDateEdit* DTPDesde = nullptr;
    QLineEdit* EDias = nullptr;
    TDESearchLookupFrame* BuscarPrestador = nullptr;
    QLabel* LFechaHora = nullptr;
    QLabel* LPrestadores = nullptr;
    QPushButton* BEntregar = nullptr;
    QMenu* PopupMenu1 = nullptr;
    qx::TActionList* ActionList1 = nullptr;
    qx::TAction* ASalir = nullptr;
    qx::TAction* AActualizar = nullptr;
    qx::TAction* AMostrarPrincipal = nullptr;
    qx::TAction* AAsignarTurno = nullptr;
    qx::TAction* AMostrarPopUp = nullptr;

    // The module-wide appointment instance whose changes reset the grid; nullptr while no
    // owner is set.
    TDataEntity* TurnoGlobal() const { return FTurno; }

protected:
    void hideEvent(QHideEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void gridClicked();
    void unhook();
    TDataEntity* ownerEntity() const;

    QPointer<TTurnoForm> FOwner;
    QPointer<TDataEntity> FOwnerEntity;
    TEntityNotify FOldDataSetChange;
    QPointer<TDataEntity> FTurno;
    TEntityNotify FOldTurnoChanged;
    QPointer<TDataEntity> FLookupPrestador;
    qx::ShortcutDispatcher* FShortCuts = nullptr;
    int FFiltroPrestador = 0;
    bool FDestroying = false;
};

namespace qx::turnos {
// The appointments' windows make this window through the factory these install and remove;
// removing it also frees every availability window left.
void InstallDisponibilidadForms();
void RemoveDisponibilidadForms();
}  // namespace qx::turnos
