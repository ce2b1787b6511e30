#pragma once
// TTurnoForm: the appointments' window. The grid shows provider, patient, start and end; the
// edit area starts with start and end (date and time pickers) and the state; the filter strip
// narrows by patient, state, provider and day. Ctrl+D shows the availability window beside
// it, and Ctrl+R issues a receipt for the current appointment while a module gives receipts.

#include "framework/views/UDEBaseForm.h"

#include <QPointer>
#include <functional>
#include <memory>

class QLabel;
class TDEDateTimeFrame;
class TDEDBComboValueFrame;
class TDEDateTimeSearch;
class TDERadioSearch;
class TDESearchLookupFrame;
class TTurnoForm;

namespace qx::turnos {

// Makes the availability window for an appointments' window (no parent: the application
// keeps it); set by the unit that provides it, nullptr while none does.
using DisponibilidadFactory = std::function<QWidget*(TTurnoForm* OwnerForm)>;
void SetDisponibilidadFactory(DisponibilidadFactory factory);

}  // namespace qx::turnos

class TTurnoForm : public TDEBaseForm {
    Q_OBJECT
    QX_FORM_CLASS(TTurnoForm, TDEBaseForm)

public:
    TTurnoForm();
    ~TTurnoForm() override;

    static QString ClaseEntidad() { return QStringLiteral("Turno"); }

    void SetDataEntity(TDataEntity* Value) override;

    // The availability window, made on first use; nullptr while no unit provides it.
    QWidget* Disponibilidad();
    // The receipts' window bound to a main-use receipt entity, asked once; nullptr when no
    // module registers receipts or their window.
    TDEBaseForm* FormReciboS();

    TDEDateTimeFrame* DEFInicio = nullptr;
    TDEDateTimeFrame* DEFFin = nullptr;
    TDEDBComboValueFrame* DEFEstado = nullptr;
    TDESearchLookupFrame* FiltrarPaciente = nullptr;
    QLabel* LEstado = nullptr;
    TDERadioSearch* FiltrarEstado = nullptr;
    TDESearchLookupFrame* FiltrarPrestador = nullptr;
    QLabel* LDia = nullptr;
    TDEDateTimeSearch* DTDesde = nullptr;
    TDEDateTimeSearch* DTHasta = nullptr;
    qx::TAction* ADisponibilidad = nullptr;
    qx::TAction* ARecibir = nullptr;

    void ADisponibilidadExecute();
    void ARecibirUpdate();
    void ARecibirExecute();
    // The state list and radio items from the states query as it stands.
    void LlenarEstados();

protected:
    void initialize() override;
    void FormCreate() override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QString childVisibleOwner() const;
    void addPopupEntries();

    QPointer<QWidget> FDisponF;
    std::unique_ptr<TDEBaseForm> FFRecibo;
    QPointer<TDataEntity> FRecibo;
    bool FReciboAsked = false;
};
