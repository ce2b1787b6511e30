#pragma once
// TConfiguracionForm: the configuration window "Configuración". Its page "&General" edits the
// host's own settings (how windows show their commands, colours, data fields, the database,
// the Internet access and the installation's name); accepting stores them and runs
// OnConfChange, which the main window binds to ApplyConfig, so they apply at once. The
// window keeps its bounds under its component name.

#include "platform/core/Color.h"

#include <QDialog>
#include <QFrame>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class IConfigManager;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QButtonGroup;
class QTabWidget;
class QGroupBox;
class QMenu;
class QTextEdit;
class QToolButton;
class TConfigInformeFrame;
class TConfiguracionModuloForm;
class TModuleData;

// A colour sample: clicking it opens the colour dialog on its colour.
class TColorSwatch : public QFrame {
    Q_OBJECT
public:
    TColorSwatch(QWidget* parent, qx::TColor defaultColor);
    qx::TColor Color() const { return FColor; }
    void SetColor(qx::TColor c);
    qx::TColor DefaultColor() const { return FDefault; }
    void ResetColor() { SetColor(FDefault); }
    // Opens the colour dialog; true when a colour was taken.
    bool PickColor();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    qx::TColor FColor;
    qx::TColor FDefault;
};

class TConfiguracionForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfiguracionForm(QWidget* owner = nullptr);
    ~TConfiguracionForm() override;

    // Keeps the manager and loads every control from it, then the window's bounds.
    void SetConfigManager(IConfigManager* Manager);
    IConfigManager* ConfigManager() const { return FConfig; }

    // Accept: stores every setting, then runs OnConfChange. Cancel stores nothing.
    void AAceptarExecute();
    void ACancelarExecute();
    // "&Seleccionar..": a database file chosen in the file dialog, as its bare name.
    void ASelDBExecute();

    // Docks the settings page of every module that offers one, after undocking the pages
    // docked before; then makes the report frames of the entities with several reports.
    void AddModules(const std::vector<std::pair<QString, std::unique_ptr<TModuleData>>>& Modulos);
    // Undocks every module page (before the modules go).
    void RemoveModules();
    // The module pages docked now, in tab order.
    QList<TConfiguracionModuloForm*> ModulePages() const;
    // A page asked to be shown: the window opens modally on its tab.
    void ShowPage(TConfiguracionModuloForm* Page);
    // The report frames (page "&Informes"), in entity order.
    QList<TConfigInformeFrame*> ReportFrames() const { return FFrames; }
    // Reads the default reports into the report broker and the frames, then the header.
    void LoadReportDefaults();

    // The name kept in "DB" for what Edit1 holds: a server's name ("host:alias",
    // "host:/path/file.fdb") as typed, else the file name without folder and last extension.
    static QString NombreBaseDatos(const QString& Text);

    std::function<void()> OnConfChange;
    // Where a failing module page's error goes (the main window's log).
    std::function<void(const QString& Message)> OnLogError;
    // The file dialog; tests put their own choice in.
    std::function<QString(QWidget* parent, const QString& folder)> PickDatabaseFile;

    QTabWidget* PageControl1 = nullptr;
    QWidget* GeneralTS = nullptr;
    QCheckBox* CBMenu = nullptr;
    QCheckBox* CBToolbar = nullptr;
    QCheckBox* CBButton = nullptr;
    TColorSwatch* Panel3 = nullptr;
    TColorSwatch* Panel4 = nullptr;
    TColorSwatch* Panel5 = nullptr;
    QCheckBox* CBMostrarTB = nullptr;
    QCheckBox* REFontCB = nullptr;
    QCheckBox* CBHighlight = nullptr;
    TColorSwatch* Panel2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* ASelDB = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* MaskEdit1 = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    QButtonGroup* RadioGroup1Buttons = nullptr;
    QLineEdit* Edit3 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QWidget* InformesTS = nullptr;
    QGroupBox* GBCabecera = nullptr;
    QTextEdit* RichEdit1 = nullptr;
    QMenu* PopupMenu1 = nullptr;

    // The index of "Acceso": 0 direct, 1 through the proxy.
    int AccesoIndex() const;
    void SetAccesoIndex(int Index);
    // Whether Edit1 was typed into or picked since the settings were loaded.
    bool DBEdited() const { return FDBEdited; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadControls();
    void saveBounds();
    void loadBounds();
    void visibilityClicked();
    void pickFont();
    void pickHighlight();
    QLabel* resetLabel(const QString& text, TColorSwatch* swatch, QWidget* parent);

    void buildInformes();
    void buildReportFrames();
    void toggleFormat(int Which);
    void setAlignment(Qt::Alignment Alignment);
    void chooseHeaderFont();
    void showHeaderMenu();
    void forEachPage(const char* What, const std::function<void(TConfiguracionModuloForm*)>& Step);

    IConfigManager* FConfig = nullptr;
    bool FDBEdited = false;
    std::vector<void*> FModules;
    QList<TConfigInformeFrame*> FFrames;
    QRect FDesignBounds;
};
