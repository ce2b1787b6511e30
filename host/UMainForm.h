#pragma once
// TMainForm: the program's main window and its set-up. setUpApplication opens the logger and
// the database, gives the entity broker the connection and the table-creation handler, loads
// the modules, validates the registered entity classes in passes that create missing tables,
// and builds the menus. Module loading, menus, configuration, help, news and the about box
// are virtual steps with harmless defaults here; the program's descendant and later layers
// fill them in.

#include "host/Estatus.h"
#include "host/UServerNews.h"

#include "moduleruntime/ModuleInterface.h"
#include "platform/sys/Library.h"

#include "platform/ui/Actions.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

class QLabel;
class QMenu;
class QStatusBar;
class QTextCharFormat;
class QTextEdit;
class QTimer;
class TDataEntity;
class THostDataModule;
class TOrvConfigManager;
class EntityClass;
class TFormDescargAyuda;
class TDEFormBroker;
class TDEReportBroker;
class TEntityBroker;
class TMainForm;
class TConfiguracionForm;
namespace qx {
class HttpGet;
class TLibraryPreload;
}

enum class TApplicationStatus { asOk, asDemo, asClosing };

// One loaded module file: its library, the address of its Attach, and the brokers it
// registered into when the host keeps them. Constructing loads the library and raises
// qx::Exception ("No se puede cargar el módulo " + file name) when it cannot be loaded or has
// no Attach, after logging why; the library is then unloaded again. Destroying detaches the
// module, frees its brokers and only then unloads the library.
class TModuleData {
public:
    TModuleData(TMainForm* Owner, const QString& ModName);
    virtual ~TModuleData();
    TModuleData(const TModuleData&) = delete;
    TModuleData& operator=(const TModuleData&) = delete;

    const QString& ModName() const { return FModName; }
    void* ModHandle() const { return FModH.Handle(); }

    // Attach with the host's brokers, status window and preference store, then the logging
    // and module-existence callbacks when exported.
    virtual void SetUp(TEntityBroker* EBroker, TDEFormBroker* FBroker, TDEReportBroker* RBroker);
    // The module's appClose, when exported.
    virtual void AppClose();
    // The module's "ejecutar", when exported.
    virtual void Ejecutar();
    // The module's usaPeTE; false when not exported.
    bool UsaPeTE(TEntityBroker* Broker) const;

    // The probe brokers the module registered into, kept for it until it is unloaded.
    void KeepBrokers(std::unique_ptr<TEntityBroker> E, std::unique_ptr<TDEFormBroker> F,
                     std::unique_ptr<TDEReportBroker> R);
    bool HasBrokers() const { return FModBrokers.E != nullptr; }
    TEntityBroker* ModEntityBroker() const { return FModBrokers.E.get(); }
    // Frees every instance the module's own entity broker handed out.
    void ReleaseInstances();

    // The address of an export; nullptr when the module does not offer it.
    template <class Fn>
    Fn Export(const char* name) const
    {
        return reinterpret_cast<Fn>(FModH.Symbol(name));
    }

protected:
    TMainForm* FOwner;
    QString FModName;
    qx::TLibrary FModH;
    struct Brokers {
        std::unique_ptr<TEntityBroker> E;
        std::unique_ptr<TDEFormBroker> F;
        std::unique_ptr<TDEReportBroker> R;
    } FModBrokers;
    qx::module::AttachFn FSetUp = nullptr;
};

// What the main menu asks of a module: its entries and where they go. TModuleData answers
// through the module's exports; a module that does not export MenuCount offers no menu.
class TModuleMenuSource {
public:
    virtual ~TModuleMenuSource() = default;
    virtual bool HasMenu() const = 0;
    virtual int MenuCount() const = 0;
    // The module's answer for a path ("raiz" asks whether the module places its entries by path).
    virtual QString MenuPath(const QString& path) const = 0;
    virtual QString ModuleName() const = 0;
    virtual void SetMenuAction(int index, qx::TAction* action) const = 0;
};

class TModuleData;
class TFormDescargAyuda;

// The module's menu through its exports.
class TModuleDataMenu : public TModuleMenuSource {
public:
    explicit TModuleDataMenu(const TModuleData& module) : FModule(module) {}
    bool HasMenu() const override;
    int MenuCount() const override;
    QString MenuPath(const QString& path) const override;
    QString ModuleName() const override;
    void SetMenuAction(int index, qx::TAction* action) const override;

private:
    const TModuleData& FModule;
};

// Menu caption rules: a caption without its first "&", and a module name's title (the text
// before the blank nearest to the left of the first "."; before the "." when no blank is
// there; empty without a ".").
QString WithoutAccel(const QString& caption);
QString ModuleTitle(const QString& moduleName);

// The module files of a folder by absolute path, in file-name order: what LoadModules loads.
QStringList ModuleFiles(const QString& folder);

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* owner = nullptr);
    ~TMainForm() override;

    // Runs FormCreate; factories call it right after construction.
    void Construct();
    // Runs FormDestroy (FreeModules) once; the program calls it before deleting the window.
    void Destroy();

    // The window's collaborators, set by the program before set-up.
    void SetStatusWindow(TEstatus* status) { FStatus = status; }
    TEstatus* StatusWindow() const { return FStatus; }
    void SetDataModule(THostDataModule* dm) { FDataModule = dm; }
    THostDataModule* DataModule() const { return FDataModule; }
    void SetConfigManager(TOrvConfigManager* cm) { FConfig = cm; }
    TOrvConfigManager* ConfigManager() const { return FConfig; }

    void setUpApplication();

    void logError(const QString& error);
    void logError(const QString& error, const std::exception* excepcion);

    TApplicationStatus ApplicationStatus() const { return FAppStatus; }
    void SetApplicationStatus(TApplicationStatus value);

    // The virtual operations of the main window, in their order.
    virtual void LoadModules();
    virtual std::unique_ptr<TModuleData> CreateModuleData(const QString& modulePath);
    virtual void ModuleLoaded(TModuleData* module);
    virtual void OnCreateTable(TDataEntity* entity);
    virtual void BuildMenus();
    // One module's entries into the main menu; T holds the captions of the single top-level
    // entries of every module so far.
    void AddModuleMenu(const TModuleMenuSource& source, QStringList& T);
    // The OnExecute of every entity entry: opens (or brings forward) the entity's window.
    void ShowEntityForm(qx::TAction* action);
    // The entity entries of the menu (leaves under every top-level entry but the system menu).
    QList<qx::TAction*> EntityActions() const;
    // The submenu of that caption under parent, found or inserted in sorted position.
    QMenu* FindOrAddSubmenu(QWidget* parent, const QString& caption);
    virtual void GetHelpFile(const QString& fileName, QString& path);
    virtual void FreeModules();
    virtual void ejecutarModulo(const QString& parametro);
    virtual QString getAppName() const;
    virtual QString getDemoDBName() const;
    virtual QString getDBName() const;
    virtual QString getAcercaName() const;
    virtual int getAppId() const;
    virtual void ShowInfo(const QString& Modulo, const QString& informacion);
    virtual bool moduleExists(const QString& mname) const;

    // The folder the modules are loaded from: the program's own unless one was set.
    virtual QString ModulesFolder() const;
    void SetModulesFolder(const QString& Folder) { FModulesFolder = Folder; }
    // The modules of ModulesFolder being loaded ahead; LoadModules lets it finish first and
    // releases it when done, FreeModules at the latest.
    void SetModulePreload(std::unique_ptr<qx::TLibraryPreload> preload);
    // The loaded modules in load order, and the file names with library handles that the
    // about box lists.
    const std::vector<std::pair<QString, std::unique_ptr<TModuleData>>>& Modulos() const { return FModulos; }
    const QList<QPair<QString, void*>>& ModuleVersions() const { return FModuleVersions; }
    // The entity windows; the menus add to it.
    QList<QPointer<QWidget>>& Forms() { return FForms; }
    // "¿Desea salir de %s?" with the program's name.
    QString ExitQuestion() const;

    // Validation passes over the registered entity classes (set-up's last step before the
    // menus): each pass opens and closes an instance of every validated class, which creates
    // missing tables; a pass repeats only when a table was really created, and at most
    // MaxValidationPasses passes run. Answers the number of passes run.
    int ValidateEntityClasses();
    int MaxValidationPasses() const;
    bool TableCreated() const { return FTableCreated; }
    const QString& CurrModule() const { return FCurrModule; }

    // The window bounds as "left,top,width,height", and their restoring: each value up to
    // the next comma, the last one the rest; a value that is not a number keeps the current
    // one, an empty text changes nothing.
    QString SizePosText() const;
    void ApplySizePos(const QString& text);

    // Components, by the names the window gives them.
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StaticText1 = nullptr;
    QTextEdit* ServerInfo = nullptr;
    qx::TActionList* ActionList1 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* Sistema1 = nullptr;
    QMenu* Ayuda1 = nullptr;
    QList<QIcon> Images;  // handed to the form broker
    QTimer* CloseTimer = nullptr;
    qx::TAction* AAbout = nullptr;
    qx::TAction* AAyudaGeneral = nullptr;
    qx::TAction* AInforme = nullptr;
    qx::TAction* AConfiguracion = nullptr;
    qx::TAction* ASalir = nullptr;

    // The status bar's simple text.
    QString SimpleText() const;
    void SetSimpleText(const QString& text);

protected:
    virtual void FormCreate();
    virtual void FormShow();
    virtual void FormClose();
    virtual void FormResize();

    // Steps that later layers fill in; here they do nothing.
    // The report broker's settings (before the database opens).
    virtual void SetUpReports() {}
    // The form broker receives the manager as the windows' preference store, and the windows'
    // menu, toolbar and buttons follow "General/MenuVisible", "General/BarraVisible" and
    // "General/BotonVisible" (buttons when neither of the others, unless stored).
    virtual void SetUpWindows();
    // Reopen the entity windows open at the last closing ("General/Visible/" + class).
    virtual void ReopenEntityForms();
    // Asks the information servers ("General/Internet/ServidorNoticias0", then "...1" when the
    // first gives no answer) for the notices, without waiting; they are shown when they come.
    virtual void StartServerNews();
    // Adds the notices to the news pane after an empty line: the general one in green, the
    // installation's in red, as plain text; the caret goes back to the start.
    virtual void ShowServerNews(const TServerNotice& Notice);
    // Whether the window may close: the exit question, then every entity window is closed;
    // when one refuses, the program returns to running as it was.
    virtual bool CloseQuery();
    // Closes the entity windows, disabling their entries and recording which were open;
    // false when one refused.
    virtual bool CloseEntityForms();
    // The modules' closing steps, after the bounds are saved: appClose of every module, then
    // the wait for the close timer while messages and cross-thread calls are served.
    virtual void CloseModules();
    // The system menu's entries.
    // The about box, with the loaded modules.
    virtual void ShowAbout();
    // The help file of the program (-1) or of a loaded module, opened when installed, else
    // offered for download.
    virtual void ShowHelp(int moduleIndex);
    // The download window for a help file, on the server of "General/Internet/ServidorAyuda".
    virtual void StartHelpDownload(const QString& AppName, const QString& Target);
public:
    TFormDescargAyuda* HelpDownload() const { return FDescarga; }
    // The windows the program makes at start, before the database: the help download and the
    // configuration window (made here when missing, kept for the program's life).
    void CreateHelpDownload();
    void CreateConfiguration();
    const QString& HelpFile() const { return FHelpFile; }
protected:
    virtual void OpenReport() {}
    // The configuration window, modally; accepting it applies the settings at once.
    virtual void ShowConfiguration();
public:
    // Applies the configuration window's settings to the running program: the windows' bars,
    // highlight and colours, the rich-text frames' toolbar and font, the database, the caption.
    virtual void ApplyConfig();
    TConfiguracionForm* Configuracion() const { return FConfiguracion; }
protected:

    // Demonstration mode: every entity on in-memory copies.
    virtual void EnableInMemory() {}
    // Whether a class takes part in the validation passes: the validated entities.
    virtual bool ValidatesClass(const EntityClass* clase) const;

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QString FModulesFolder;
    std::unique_ptr<qx::TLibraryPreload> FModulePreload;
    std::vector<std::pair<QString, std::unique_ptr<TModuleData>>> FModulos;
    QList<QPointer<QWidget>> FForms;
    QString FCurrModule;
    TApplicationStatus FAppStatus = TApplicationStatus::asOk;
    bool FDoClose = false;
    bool FTableCreated = false;
    QList<QPair<QString, void*>> FModuleVersions;

private:
    void buildSystemMenu();
    // The module's entry in the help menu, when it names itself.
    void addHelpEntry(int index, const TModuleData& module);
    void handleUnhandled(const std::exception* e, const QString& message);
    void writeStatus(const QString& text);
    void showStatus(TApplicationStatus value, bool notice);
    void setMenusEnabled(bool enabled);
    // Adds one line to the news pane, as a line list would.
    void appendInfoLine(const QString& text, const QTextCharFormat& format);

    QPointer<TEstatus> FStatus;
    THostDataModule* FDataModule = nullptr;
    TOrvConfigManager* FConfig = nullptr;
    QLabel* FSimpleText = nullptr;
    bool FShown = false;
    bool FDestroyed = false;
    // The window has closed for good: late answers are dropped.
    bool FQuitting = false;
    int FInfoLines = 0;
    qx::HttpGet* FNews = nullptr;
    TFormDescargAyuda* FDescarga = nullptr;
    QString FHelpFile;
    TConfiguracionForm* FConfiguracion = nullptr;
    QStringList FNewsHosts;
    QString FNewsSerial;
    void askNewsServer(int index);
};
