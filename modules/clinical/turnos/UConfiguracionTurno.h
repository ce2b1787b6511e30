#pragma once
// TConfiguracionTurnosForm: the appointments' settings page "Turnos": the default length, the
// practice's weekly hours (availability without work-schedule classes), how long availability
// is kept and how far ahead it is generated, background generation, the availability window's
// colours and the contact data of the printed notice.
//
// The page keeps one copy of the values (qx::turnos::Ajustes) behind a mutex and refreshes it
// on load, on every edit and on accept; it installs that copy as the module's settings, so
// any thread reads a copy and never the widgets.

#include "framework/views/UModuloConfig.h"

#include "modules/clinical/turnos/UETurno.h"

#include "platform/core/Color.h"
#include "platform/ui/EditMask.h"

#include <QColor>
#include <QLineEdit>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTabWidget;

// A line edit with an edit mask; the stored text is what the settings keep.
class TMaskedEdit : public QLineEdit {
    Q_OBJECT
public:
    TMaskedEdit(const QString& mask, QWidget* parent);
    QString stored() const { return mask_.storedText(displayText()); }
    void setStored(const QString& text) { setText(mask_.editText(text)); }

private:
    qx::EditMask mask_;
};

class TConfiguracionTurnosForm : public TConfiguracionModuloForm {
    Q_OBJECT
public:
    explicit TConfiguracionTurnosForm(QWidget* owner = nullptr);
    ~TConfiguracionTurnosForm() override;

    void LoadConfig() override;
    void SaveConfig() override;

    // The values as the settings hold them now.
    qx::turnos::Ajustes Valores() const;
    int DurTurno() const { return Valores().DurTurno; }
    int MaxDispAge() const { return Valores().MaxDispAge; }
    int MaxFutureGen() const { return Valores().MaxFutureGen; }
    bool DoFutureGen() const { return Valores().DoFutureGen; }
    QString Telephone() const { return Valores().Telephone; }
    QString Email() const { return Valores().Email; }
    QString Address() const { return Valores().Address; }
    int Entrada(bool tarde, int dia) const { return Valores().Entrada(tarde, dia); }
    int Salida(bool tarde, int dia) const { return Valores().Salida(tarde, dia); }

    // The fixed owner of a weekday's hours: "Turnos/" + "dom", "lun", ... (1 = Sunday).
    static QString DiaOwner(int dia);
    // The stored length text as minutes: a positive whole number, else 30.
    static int DuracionDe(const QString& text);

    // The colour dialog; tests put their own answer in (nullopt: cancelled).
    static std::function<std::optional<QColor>(const QColor& inicial)>& ColorDialog();

    void AEliminarExecute();

    QTabWidget* PageControl1 = nullptr;
    QTableWidget* SGHorario = nullptr;
    QLabel* LError = nullptr;
    TMaskedEdit* EDuracion = nullptr;
    QLineEdit* ETelefono = nullptr;
    QLineEdit* ECorreo = nullptr;
    QLineEdit* EDireccion = nullptr;
    TMaskedEdit* EAntiguedad = nullptr;
    TMaskedEdit* EAnticipacion = nullptr;
    QCheckBox* CBGenerar = nullptr;
    QPushButton* BEliminar = nullptr;
    qx::TAction* AEliminar = nullptr;
    std::array<QLabel*, 5> Paneles{};
    std::array<QPushButton*, 5> Botones{};

    qx::TColor PanelColor(int tag) const;
    void SetPanelColor(int tag, qx::TColor color);

private:
    struct Shared;
    void refresh();
    void cellChanged(int row, int col);
    void colorClicked(int tag);

    std::shared_ptr<Shared> FShared;
    bool FLoading = false;
};

// The process-wide page, while the module keeps one.
extern TConfiguracionTurnosForm* ConfiguracionTurnosForm;
