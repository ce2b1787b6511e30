/*
 * Runs the whole program once: reads the start options, builds the windows and the database module
 * in a fixed order, sets the application up, enters the event loop and takes everything down
 * again. Options come from the environment first and are then overridden by the command line.
 * Without a window, a dialog hook answers questions from the options. An error in the main block
 * is logged and turned into an exit status, and the same clean-up follows on success and failure.
 */
#include "host/HostMain.h"

#include "host/HostDataModule.h"
#include "host/UAEstatus.h"
#include "host/UAMain.h"
#include "host/USynLoging.h"

#include "framework/core/UBDDataForm.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/UEntityDataBase.h"
#include "framework/core/Udialogo.h"
#include "moduleruntime/UAConfigManager.h"

#include "framework/core/EntityClass.h"
#include "platform/core/FormatSettings.h"
#include "platform/db/Database.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Translations.h"
#include "platform/sys/Application.h"
#include "platform/sys/LibraryPreload.h"
#include "platform/ui/ImageFormats.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// For timing start-up from outside: with QX_SETUP_MARK naming a file, the moment the main
// window has been shown is written there (microseconds since the epoch).
void writeSetUpMark()
{
    // Without the variable nothing is measured and the event queue is left alone. A file that
    // cannot be opened is skipped silently.
    const QByteArray path = qgetenv("QX_SETUP_MARK");
    if (path.isEmpty()) return;
    // Handles the pending show and paint events first, so that the time read next includes them.
    QCoreApplication::processEvents();
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    QFile f(QString::fromLocal8Bit(path));
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray::number(qint64(std::chrono::duration_cast<std::chrono::microseconds>(now).count())));
}

const char* const kIniciando = "Iniciando..";
const char* const kCreando = "Creando pantallas: %1";
const char* const kConfigurando = "Configurando aplicación..";
// This text and the two below are matched as the beginnings of messages in headlessAnswer. If the
// real wording changes, the match fails and the answer falls back to the buttons, so a Yes/No exit
// question would get No.
const char* const kSalir = "¿Desea salir de ";
const char* const kEstructura = "La base de datos no posee la estructura requerida por ";
const char* const kEstructuraDiferente = "La base de datos posee una estructura diferente de la requerida por ";

// Exactly "1" switches a flag on; unset, "0" or "true" leave it off.
bool envFlag(const char* name) { return qEnvironmentVariable(name) == QLatin1String("1"); }

QString tr8(const char* text) { return QString::fromUtf8(text); }

void printErr(const QString& text) { std::fprintf(stderr, "Quelvix: %s\n", text.toLocal8Bit().constData()); }

// Without a window every question gets the answer a cautious user would give, unless a flag
// asked for the creation it offers.
int headlessAnswer(const HostOptions& options, const QString& msg, qx::TMsgDlgButtons buttons)
{
    printErr(msg);
    if (msg == RS_CREATE_DATABASE()) return options.createDatabase ? qx::mrYes : qx::mrNo;
    // Only the program itself closes a window nobody sees.
    if (msg.startsWith(tr8(kSalir))) return qx::mrYes;
    if (msg.startsWith(tr8(kEstructura)) || msg.startsWith(tr8(kEstructuraDiferente)))
        return options.createTables ? qx::mrYesToAll : qx::mrNoToAll;
    // Other messages are answered by the most cautious button offered: Yes/No gets No, OK/Cancel
    // gets Cancel, and a plain notice with OK alone gets OK.
    if (buttons & qx::mbNo) return qx::mrNo;
    if (buttons & qx::mbCancel) return qx::mrCancel;
    if (buttons & qx::mbOK) return qx::mrOk;
    return qx::mrNo;
}

// Stores a database given on the command line as the configured one: a file goes into
// "DBDir/Directorio" and "DB", a server name into "DB".
void storeDatabaseOption(const QString& database)
{
    TOrvConfigManager& config = ConfigManager();
    // Registers the installation as the connection module's first start would, so that it
    // reads these values instead of writing its own over them.
    config.saveString(QString(), config.ProgramFolder());
    // A server name is stored whole, and the stored directory stays as it was.
    if (qx::Database::IsRemoteName(database)) {
        config.saveString(QStringLiteral("DB"), database);
        return;
    }
    // A relative file counts from the current directory: "datos/clinica.db" given in /srv stores
    // "/srv/datos" as directory and "clinica.db" as DB.
    const QFileInfo file(QDir::current().absoluteFilePath(database));
    config.saveString(QStringLiteral("DBDir/Directorio"), file.absolutePath());
    config.saveString(QStringLiteral("DB"), file.fileName());
}

template <class Fn>
void creating(TEstatus* status, const char* className, Fn&& create)
{
    // Announced before the work, so that the window names the step that is running. The status
    // window may already be gone, in which case only the creation runs.
    if (status) status->SetEstatus(tr8(kCreando).arg(QString::fromLatin1(className)));
    create();
}

// The broker frees its instances while their connection still exists.
void releaseEntities()
{
    // Must run before the data module is destroyed. Classes without broker data are passed over,
    // and the broker forgets its database only after the entities are freed.
    TEntityBroker* broker = EntityBroker();
    for (int i = 0; i < broker->ClassCount(); ++i)
        if (TBrokerData* data = broker->findData(broker->GetClass(i)->Clase())) data->CleanEntities();
    broker->SetDataBase(nullptr);
}

}  // namespace

bool HostOptions::WantsHeadless(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--headless") == 0) return true;
    return envFlag("QX_HEADLESS");
}

bool HostOptions::Parse(const QStringList& args, HostOptions& out, QString& error)
{
    // The environment fills every field first, so an argument replaces its value. Flags can only
    // be switched on by arguments: QX_HEADLESS=1 cannot be undone on the command line.
    out.database = qEnvironmentVariable("QX_DATABASE");
    out.settings = qEnvironmentVariable("QX_SETTINGS");
    out.modules = qEnvironmentVariable("QX_MODULES");
    out.headless = envFlag("QX_HEADLESS");
    out.quitAfterSetup = envFlag("QX_QUIT_AFTER_SETUP");
    out.createDatabase = envFlag("QX_CREATE_DATABASE");
    out.createTables = envFlag("QX_CREATE_TABLES");
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the argument after the option and moves the loop index past it, so that it is not
        // read as an option itself. A missing or empty value is an error. If an option is
        // repeated, the last one wins.
        auto value = [&](QString& target) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                error = QStringLiteral("Falta el valor de la opción %1").arg(a);
                return false;
            }
            target = args[++i];
            return true;
        };
        if (a == QLatin1String("--database")) {
            if (!value(out.database)) return false;
        } else if (a == QLatin1String("--settings")) {
            if (!value(out.settings)) return false;
        } else if (a == QLatin1String("--modules")) {
            if (!value(out.modules)) return false;
        } else if (a == QLatin1String("--headless")) {
            out.headless = true;
        } else if (a == QLatin1String("--quit-after-setup")) {
            out.quitAfterSetup = true;
        } else if (a == QLatin1String("--create-database")) {
            out.createDatabase = true;
        } else if (a == QLatin1String("--create-tables")) {
            out.createTables = true;
        } else {
            error = QStringLiteral("Opción desconocida: %1").arg(a);
            return false;
        }
    }
    return true;
}

void UseSettingsFolder(const QString& folder)
{
    // Made absolute so that a later change of directory does not move the settings: "conf" given
    // in /srv becomes /srv/conf, with /srv/conf/local for the machine-wide file.
    const QString dir = QDir(folder).absolutePath();
    qputenv("QX_CONFIG_DIR", QFile::encodeName(dir));
    qputenv("QX_LOCAL_CONFIG_DIR", QFile::encodeName(dir + QStringLiteral("/local")));
}

int RunQuelvix(const HostOptions& options, const HostHooks& hooks)
{
    // The modules' libraries load in the background while the windows and the connection are
    // made; LoadModules then only picks them up. The image-format plugins come first: the main
    // window's menu bar reads the first images, soon after the status window. One thread, so
    // that the two do not take turns at the loader's lock.
    const QString modulesFolder =
        QDir(options.modules.isEmpty() ? QCoreApplication::applicationDirPath() : options.modules).absolutePath();
    auto preload = std::make_unique<qx::TLibraryPreload>([modulesFolder] {
        qx::LoadImageFormatPlugins();
        return ModuleFiles(modulesFolder);
    });
    if (!options.settings.isEmpty()) UseSettingsFolder(options.settings);
    qx::LoadQtTranslations();
    if (options.headless) {
        // Installed before the first window is made, so that questions during start-up already
        // find an answer. The hook keeps its own copy of the options.
        qx::SetDialogHook([options](const QString& msg, qx::TMsgDlgType, qx::TMsgDlgButtons buttons) {
            return headlessAnswer(options, msg, buttons);
        });
    }

    int exitCode = kExitOk;
    // Declared outside the try block, so that the clean-up at the end reaches whatever had been
    // made when an error struck.
    TMainForm* main = nullptr;
    std::unique_ptr<THostDataModule> dataModule;
    std::unique_ptr<TBDDataForm> connectionDialog;
    // Becomes null by itself when the window is deleted elsewhere, hence the repeated tests before
    // use.
    QPointer<TEstatus> status;
    try {
        status = new TQuelvixEstatus;
        if (hooks.statusCreated) hooks.statusCreated(status);
        try {
            status->show();
            // The event loop does not run yet, so the status window is painted by handling events
            // here.
            QCoreApplication::processEvents();
            status->SetEstatus(tr8(kIniciando));

            qx::SetApplicationTitle(QStringLiteral("Quelvix 1.0"));
            qx::UpdateGlobalFormatSettings([](qx::TFormatSettings& fs) {
                fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
                fs.LongDateFormat = QStringLiteral("dd/mm/yyyy hh:nn:ss");
                fs.ShortTimeFormat = QStringLiteral("hh:nn");
                fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
            });
            if (!options.database.isEmpty()) storeDatabaseOption(options.database);

            creating(status, "TMainForm", [&] {
                main = hooks.createMainForm ? hooks.createMainForm() : new TQuelvixMainForm;
                main->Construct();
                if (!options.modules.isEmpty()) main->SetModulesFolder(options.modules);
                // The preload is handed over only if the window will load from the folder it was
                // started for. Both sides are compared as absolute paths, since the option may be
                // relative.
                if (QDir(main->ModulesFolder()).absolutePath() == modulesFolder)
                    main->SetModulePreload(std::move(preload));
                else
                    preload.reset();
            });
            creating(status, "TFormDescargAyuda", [&] { main->CreateHelpDownload(); });
            creating(status, "TConfiguracionForm", [&] { main->CreateConfiguration(); });
            creating(status, "TDataBase", [&] { dataModule = CreateHostDataModule(); });
            creating(status, "TBDDataForm", [&] {
                // The default credentials are fetched when the dialog is run, not here. The lambda
                // refers to the local dataModule, so the dialog is released before the module
                // during clean-up.
                if (options.headless)
                    connectionDialog =
                        CreateHeadlessConnectionDialog([&dataModule] { return DefaultCredentials(dataModule.get()); });
                else
                    connectionDialog = std::make_unique<TBDDataForm>();
            });
            // Set-up works with these three, so they are assigned before setUpApplication.
            main->SetStatusWindow(status);
            main->SetDataModule(dataModule.get());
            main->SetConfigManager(&ConfigManager());

            status->SetEstatus(tr8(kConfigurando));
            main->setUpApplication();
        } catch (...) {
            // Closes the status window before the error goes on to the outer handlers.
            if (status) status->close();
            throw;
        }
        if (status) status->close();

        // Set-up can end with the window already closing; it is then never shown, and the exit
        // status is 2.
        if (main->ApplicationStatus() == TApplicationStatus::asClosing) {
            exitCode = kExitNoDatabase;
        } else {
            main->show();
            if (hooks.afterSetUp) hooks.afterSetUp(main);
            writeSetUpMark();
            // Shows the window, handles its pending events and closes it without entering the
            // event loop; the exit status stays 0.
            if (options.quitAfterSetup) {
                QCoreApplication::processEvents();
                main->close();
            } else {
                exitCode = QApplication::exec();
            }
        }
    } catch (const std::exception& e) {
        // The framework's exceptions carry their text as a QString; others are read from what() as
        // UTF-8.
        const auto* qe = dynamic_cast<const qx::Exception*>(&e);
        const QString message = qe ? qe->Message() : QString::fromUtf8(e.what());
        // An error before the main window exists goes straight to the logger.
        if (main)
            main->logError(message);
        else
            TLogger::Log(message);
        printErr(message);
        exitCode = kExitError;
    } catch (...) {
        TLogger::Log(QStringLiteral("Error desconocido"));
        exitCode = kExitError;
    }

    // Still holds the preload if an error came before the hand-over; otherwise there is nothing
    // left to release.
    preload.reset();
    // The windows go first, then the connection dialog, the entities and finally the data module,
    // so that nothing outlives the connection it uses.
    if (main) {
        main->Destroy();
        delete main;
    }
    delete status.data();
    connectionDialog.reset();
    if (dataModule) {
        // Nothing may keep pointing at the connection once it is gone.
        ConfigManager().setUseDatabase(nullptr);
        releaseEntities();
        dataModule.reset();
    }
    // These handlers are program-wide, so they are emptied once the objects of this run are gone.
    // The log closes last, because the steps before it may still write to it.
    qx::SetUnhandledExceptionHandler({});
    qx::SetEntityLogProc({});
    if (options.headless) qx::SetDialogHook({});
    TLogger::Close();
    return exitCode;
}
