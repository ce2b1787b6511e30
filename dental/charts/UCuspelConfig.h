#pragma once
// The state colours of dental operations, one user setting for every window of the process:
// the settings page "Odontogramas" that edits and stores them, and the registry of the state
// groups (TColoresOperacion) that show them. The dental modules create the page through
// CreateConfig and register their palettes' groups through RegisterColoresOperacion.

#include "dentalcharts_export.h"
#include "dental/charts/Operacion.h"

#include "framework/views/UModuloConfig.h"

#include <array>

class QButtonGroup;
class QGroupBox;
class TColoresOperacion;
class TSelColorFrame;

class DENTALCHARTS_EXPORT TConfigCuspelForm : public TConfiguracionModuloForm {
    Q_OBJECT
public:
    explicit TConfigCuspelForm(QWidget* owner = nullptr);
    ~TConfigCuspelForm() override;

    // Reads "Principal" and "Secundario" of every state (a value that is no number keeps the
    // colour), then gives every registered state group the three states' colours.
    void LoadConfig() override;
    void SaveConfig() override;
    void DoDockConfig(QWidget* DockS) override;
    void DoUnDockConfig() override;

    void FormShow();
    // Shows the selected state's colours in the frame.
    void RadioGroup1Click();
    // Stores the frame's two colours for the selected state.
    void SelColorFrame1Button2Click();
    // The inherited accept, the frame's colours stored, SaveConfig, then LoadConfig.
    void AceptarExecute();

    // The state of radio item i: 0 "Realizada", 1 "A Realizar", anything else "Otra".
    static TEstadoOperacion ItemState(int i);
    static int StateItem(TEstadoOperacion state);
    int ItemIndex() const;
    void SetItemIndex(int i);

    qx::TColor Principal(TEstadoOperacion state) const { return FActuales[state].second; }
    qx::TColor Secundario(TEstadoOperacion state) const { return FActuales[state].first; }

    TSelColorFrame* SelColorFrame1 = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    QButtonGroup* RadioItems = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    // Per state (extra colour, main colour).
    std::array<std::pair<qx::TColor, qx::TColor>, 3> FActuales;
};

// The page, created by the first call and answered only then; a later call answers nullptr
// and, with the caption "Odontogramas", gives the existing page that caption.
DENTALCHARTS_EXPORT TConfigCuspelForm* CreateConfig(const QString& Caption);
// The process's page, nullptr while none exists.
DENTALCHARTS_EXPORT TConfigCuspelForm* ConfigCuspelForm();
// Registers a state group: its swatches ask the page for colours, and it shows the page's
// colours at once when the page exists. A destroyed group leaves the registry by itself.
DENTALCHARTS_EXPORT void RegisterColoresOperacion(TColoresOperacion* Colores);
