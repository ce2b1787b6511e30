/*
 * Runs the program's main window: it loads ".qx" modules, connects them to the host's entity, form
 * and report brokers, and builds the menu from what they offer. setUpApplication() goes from
 * logging and the database to windows, modules, validation and menus, each stage using the earlier
 * ones. An action's Tag is an index into FForms for entity entries and into FModulos for help
 * entries, so neither list may be reordered while the actions live. On exit CloseQuery() asks and
 * closes the entity windows, FormClose() saves the position and lets modules finish, and
 * FreeModules() destroys what modules made before unloading them.
 */
#include "host/UMainForm.h"

#include "host/FormAbout.h"
#include "host/HostDataModule.h"
#include "host/UConfiguracion.h"
#include "host/USynLoging.h"

#include "framework/core/UDataEntity.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/frames/UDEDBRichEditFrame.h"
#include "framework/views/UDEBaseForm.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"
#include "moduleruntime/UAConfigManager.h"

#include "platform/core/DateTime.h"
#include "platform/core/DateTimeFormat.h"
#include "platform/net/HttpGet.h"
#include "host/UDescargaAyuda.h"
#include "platform/sys/Application.h"
#include "platform/sys/Folders.h"
#include "platform/sys/LibraryPreload.h"
#include "platform/ui/Guard.h"
#include "platform/ui/InfoPane.h"
#include "platform/ui/WindowBounds.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>

namespace {

const char* const kValidando = "Validando módulos..";
const char* const kGenerando = "Generando menú principal..";
const char* const kAcercaDe = "Acerca de %1";
const char* const kDemostracion = "Demostración";
const char* const kCerrando = "Cerrando..";
const char* const kAvisoDemo =
    "Recuerde que, en modo de demostración, todos los cambios realizados se perderán al cerrar la "
    "aplicación.\r\n\r\nTenga en cuenta, también, que algunos módulos tienen ciertas limitaciones cuando "
    "funcionan en modo de demostración.";

QString tr8(const char* text) { return QString::fromUtf8(text); }

QString messageOf(const std::exception& e)
{
    // The project's own exceptions carry their text as a QString, which is taken directly; for
    // others what() is read as UTF-8.
    if (const auto* qe = dynamic_cast<const qx::Exception*>(&e)) return qe->Message();
    return QString::fromUtf8(e.what());
}

// A BGR colour value as the window system's colour.
QColor bgr(unsigned value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

// An ancestor named "TValidatedDataEntity", found by name so that it works across modules.
bool derivesFrom(const EntityClass* clase, const QString& ancestor)
{
    // The walk starts at the class itself, so a class with exactly that name counts too, and a
    // null class gives false.
    for (const EntityClass* c = clase; c; c = c->Parent())
        if (c->ClassName() == ancestor) return true;
    return false;
}

// Gives back and frees every instance the broker holds (windows first let go of theirs).
void releaseBrokerInstances(TEntityBroker* broker)
{
    // Classes for which the broker has no data record are passed over.
    for (int i = 0; i < broker->ClassCount(); ++i)
        if (TBrokerData* data = broker->findData(broker->GetClass(i)->Clase())) data->CleanEntities();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TModuleData

TModuleData::TModuleData(TMainForm* Owner, const QString& ModName)
    : FOwner(Owner), FModName(QFileInfo(ModName).fileName())
{
    // The log gets the full path and the loader's reason, while the exception carries only the
    // file name. Because a failure throws from the constructor, the destructor does not run and
    // Detach is not called on a module that was never attached.
    QString error;
    if (!FModH.Load(ModName, error)) {
        TLogger::Log(QStringLiteral("No se puede cargar el módulo ") + ModName + QStringLiteral(": ") + error);
        throw qx::Exception(QStringLiteral("No se puede cargar el módulo ") + FModName);
    }
    FSetUp = reinterpret_cast<qx::module::AttachFn>(FModH.Symbol("Attach", &error));
    if (!FSetUp) {
        TLogger::Log(QStringLiteral("No se encuentra Attach en ") + FModName + QStringLiteral(": ") + error);
        throw qx::Exception(QStringLiteral("No se puede cargar el módulo ") + FModName);
    }
}

TModuleData::~TModuleData()
{
    // The brokers in use are remembered and put back after Detach, so that a change the module
    // makes to them does not outlast it.
    TEntityBroker* e = EntityBroker();
    TDEFormBroker* f = FormBroker();
    TDEReportBroker* r = &ReportBroker();
    // Nothing may be thrown out of a destructor, so a failing Detach is logged and the unloading
    // goes on.
    if (auto detach = Export<qx::module::VoidFn>("Detach")) {
        try {
            detach();
        } catch (const std::exception& ex) {
            TLogger::Log(QStringLiteral("Fallo al descargar módulo ") + FModName, &ex);
        } catch (...) {
            TLogger::Log(QStringLiteral("Fallo al descargar módulo ") + FModName);
        }
    }
    SetEntityBroker(e);
    SetFormBroker(f);
    SetReportBroker(r);
    // The brokers go before the library: what they still hold was made by its code.
    try {
        FModBrokers.E.reset();
        FModBrokers.F.reset();
        FModBrokers.R.reset();
    } catch (...) {
    }
    FModH.Unload();
}

// Hands the module the brokers it is to register with, which need not be the current ones:
// LoadModules() passes the host's while a probe set is current. Without an owner, status and
// preferences are null. The two exports that follow are optional.
void TModuleData::SetUp(TEntityBroker* EBroker, TDEFormBroker* FBroker, TDEReportBroker* RBroker)
{
    TEstatus* status = FOwner ? FOwner->StatusWindow() : nullptr;
    IPrefStore* prefs = FOwner ? FOwner->ConfigManager() : nullptr;
    FSetUp(EBroker, FBroker, RBroker, status, prefs);
    // The callbacks capture the owner and not this record, so they do not depend on the record's
    // life. The function objects are locals of their blocks, so the addresses passed are good only
    // during the call.
    TMainForm* owner = FOwner;
    if (auto set = Export<qx::module::SetLoggingProcFn>("SetLoggingProc")) {
        const TLoggingProc proc = [owner](const QString& data) {
            if (owner) owner->logError(data);
        };
        set(&proc);
    }
    if (auto set = Export<qx::module::SetModuleExistsFuncFn>("SetModuleExistsFunc")) {
        const TModuleExistsFunction fn = [owner](const QString& name) { return owner && owner->moduleExists(name); };
        set(&fn);
    }
}

void TModuleData::AppClose()
{
    if (auto close = Export<qx::module::VoidFn>("appClose")) close();
}

void TModuleData::Ejecutar()
{
    if (auto run = Export<qx::module::VoidFn>("ejecutar")) run();
}

bool TModuleData::UsaPeTE(TEntityBroker* Broker) const
{
    // A module without this export counts as answering no.
    auto usa = Export<qx::module::usaPeTEFn>("usaPeTE");
    return usa && usa(Broker);
}

void TModuleData::KeepBrokers(std::unique_ptr<TEntityBroker> E, std::unique_ptr<TDEFormBroker> F,
                              std::unique_ptr<TDEReportBroker> R)
{
    // The record becomes the owner of the brokers its module used. That ties their life to the
    // library, as the destructor frees them before it unloads the code.
    FModBrokers.E = std::move(E);
    FModBrokers.F = std::move(F);
    FModBrokers.R = std::move(R);
}

void TModuleData::ReleaseInstances()
{
    if (FModBrokers.E) releaseBrokerInstances(FModBrokers.E.get());
}

// ---------------------------------------------------------------------------------------------
// TMainForm

TMainForm::TMainForm(QWidget* owner) : QMainWindow(owner)
{
    setObjectName(QStringLiteral("MainForm"));
    resize(800, 600);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ServerInfo = new QTextEdit(central);
    ServerInfo->setObjectName(QStringLiteral("ServerInfo"));
    ServerInfo->setReadOnly(true);
    ServerInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(ServerInfo, 1);
    StaticText1 = new QLabel(central);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setAlignment(Qt::AlignCenter);
    StaticText1->setAutoFillBackground(true);
    QFont bold = StaticText1->font();
    bold.setBold(true);
    StaticText1->setFont(bold);
    StaticText1->hide();
    layout->addWidget(StaticText1);
    setCentralWidget(central);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    FSimpleText = new QLabel(StatusBar1);
    FSimpleText->setObjectName(QStringLiteral("SimpleText"));
    StatusBar1->addWidget(FSimpleText, 1);
    setStatusBar(StatusBar1);

    ActionList1 = new qx::TActionList(this, QStringLiteral("ActionList1"));
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    buildSystemMenu();

    CloseTimer = new QTimer(this);
    CloseTimer->setObjectName(QStringLiteral("CloseTimer"));
    CloseTimer->setInterval(2000);
    CloseTimer->setSingleShot(true);
    // The program ends no sooner than the interval after the exit was confirmed.
    CloseTimer->setTimerType(Qt::PreciseTimer);
    // CloseModules() waits for FDoClose. The timer starts once the user confirms the exit, so time
    // spent closing windows counts towards its two seconds.
    connect(CloseTimer, &QTimer::timeout, this, [this] {
        CloseTimer->stop();
        FDoClose = true;
    });
}

TMainForm::~TMainForm()
{
    // The application object may outlive this window, so the filter and the information callback,
    // which both lead back here, are removed first.
    if (qApp) qApp->removeEventFilter(this);
    qx::SetInfoPane(nullptr);
    // Modules are freed once: by Destroy() when it was called, otherwise here.
    if (!FDestroyed) {
        FDestroyed = true;
        TMainForm::FreeModules();
    }
}

void TMainForm::buildSystemMenu()
{
    // A TAction runs its OnExecute, guarded, when triggered: one click, one run.
    auto makeAction = [this](const char* name, const char* caption, void (TMainForm::*step)()) {
        auto* a = new qx::TAction(this, QString::fromLatin1(name), ActionList1);
        a->setCaption(QString::fromUtf8(caption));
        a->OnExecute = [this, step](qx::TAction*) { (this->*step)(); };
        return a;
    };
    AAbout = makeAction("AAbout", "&Acerca de ...", &TMainForm::ShowAbout);
    AAyudaGeneral = new qx::TAction(this, QStringLiteral("AAyudaGeneral"), ActionList1);
    AAyudaGeneral->setCaption(QStringLiteral("&General"));
    // ShowHelp() takes an index outside the module list as a request for the program's own help,
    // so -1 selects that.
    AAyudaGeneral->Tag = -1;
    AAyudaGeneral->OnExecute = [this](qx::TAction* a) { ShowHelp(a->Tag); };
    AInforme = makeAction("AInforme", "Abrir In&forme", &TMainForm::OpenReport);
    AConfiguracion = makeAction("AConfiguracion", "&Configuración", &TMainForm::ShowConfiguration);
    ASalir = new qx::TAction(this, QStringLiteral("ASalir"), ActionList1);
    ASalir->setCaption(QStringLiteral("Sa&lir"));
    ASalir->OnExecute = [this](qx::TAction*) { close(); };

    Sistema1 = MainMenu1->addMenu(QStringLiteral("&Sistema"));
    Sistema1->setObjectName(QStringLiteral("Sistema1"));
    Sistema1->addAction(AAbout);
    Ayuda1 = Sistema1->addMenu(QStringLiteral("A&yuda"));
    Ayuda1->setObjectName(QStringLiteral("Ayuda1"));
    Ayuda1->addAction(AAyudaGeneral);
    Sistema1->addAction(AInforme);
    Sistema1->addAction(AConfiguracion);
    Sistema1->addSeparator();
    Sistema1->addAction(ASalir);
}

void TMainForm::Construct() { FormCreate(); }

void TMainForm::Destroy()
{
    if (FDestroyed) return;
    FDestroyed = true;
    FreeModules();
}

void TMainForm::FormCreate()
{
    AAbout->setCaption(getAcercaName());
    setWindowTitle(qx::ApplicationTitle());
}

QString TMainForm::SimpleText() const { return FSimpleText->text(); }

void TMainForm::SetSimpleText(const QString& text) { FSimpleText->setText(text); }

void TMainForm::writeStatus(const QString& text)
{
    if (FStatus) FStatus->SetEstatus(text);
}

void TMainForm::logError(const QString& error) { TLogger::Log(error); }

void TMainForm::logError(const QString& error, const std::exception* excepcion) { TLogger::Log(error, excepcion); }

void TMainForm::handleUnhandled(const std::exception* e, const QString& message)
{
    // FCurrModule gives the log line its context, as it holds the module or class being worked on.
    // With no exception object to log, the message itself is written on a line of its own.
    logError(FCurrModule, e);
    if (!e) logError(message);
    MessageDlg(message, qx::TMsgDlgType::mtError, qx::mbOK);
}

void TMainForm::setUpApplication()
{
    // 1-4: logger, unhandled-exception handler, date and status, key hook.
    TLogger::SetLevels(true);
    qx::SetUnhandledExceptionHandler([this](const std::exception* e, const QString& message) {
        handleUnhandled(e, message);
    });
    // Entity messages and information texts are routed here before the database opens, so that
    // what the later stages report already has a place to go.
    qx::SetEntityLogProc([](const QString& line) { TLogger::Log(line); });
    qx::SetInfoPane([this](const QString& Modulo, const QString& Texto) { ShowInfo(Modulo, Texto); });
    SetSimpleText(qx::DateToStr(qx::Now()));
    SetApplicationStatus(TApplicationStatus::asOk);
    qApp->installEventFilter(this);
    SetUpReports();

    // 5-9: the database; without a connection the program closes.
    FConfig->setUseDatabase(FDataModule->SerialSource());
    FDataModule->SetConfigManager(FConfig);
    // A name set earlier is kept; only an empty one is replaced by the default that getDBName()
    // makes from the application title.
    if (FDataModule->DatabaseName().isEmpty()) FDataModule->SetDatabaseName(getDBName());
    try {
        FDataModule->Open();
    } catch (...) {
        // the connection module has already told the user what went wrong
    }
    if (FDataModule->Connected() && FDataModule->DatabaseName() == FDataModule->DemoDB()) {
        SetApplicationStatus(TApplicationStatus::asDemo);
        EnableInMemory();
    }
    if (!FDataModule->Connected() || FDataModule->TerminateRequested()) {
        // The status is set before close() because closeEvent() skips the exit question for a
        // window that is closing and was never shown.
        SetApplicationStatus(TApplicationStatus::asClosing);
        close();
        return;
    }

    // 10-12: the broker's handler goes in before the connection, because giving the broker
    // its connection already validates the classes linked into the program.
    TEntityBroker* broker = EntityBroker();
    broker->setOnCreate([this](TDataEntity* e) { OnCreateTable(e); });
    // From the first validation to the last pass, each class is asked about its table once.
    std::optional<TEntityBroker::QuestionRound> questions(std::in_place, broker);
    broker->SetDataBase(FDataModule->Connection());
    SetUpWindows();

    // 13-17: modules, validation, menus.
    writeStatus(tr8(kValidando));
    // Modules must be loaded before the classes are validated, since their classes join the host's
    // broker while they attach. Menus come last because AddModuleMenu() creates a trial entity for
    // each entry.
    LoadModules();
    EntityBroker()->ValidateClasses();
    writeStatus(tr8(kGenerando));
    FForms.clear();
    ValidateEntityClasses();
    questions.reset();
    BuildMenus();
    FCurrModule.clear();
    if (FConfiguracion) FConfiguracion->AddModules(FModulos);

    // 18: the caption with the installation's name came with the settings (ApplyConfig).
}

// One more pass than there are classes: with 5 classes, even if each pass creates a single table,
// five passes create them and the sixth finds nothing new. With no classes the limit is 2.
int TMainForm::MaxValidationPasses() const { return std::max(EntityBroker()->ClassCount(), 1) + 1; }

bool TMainForm::ValidatesClass(const EntityClass* clase) const
{
    return derivesFrom(clase, QStringLiteral("TValidatedDataEntity"));
}

// Opens and closes an entity of each validated class, which gives the broker's creation handler
// the chance to make a missing table. If OnCreateTable() reports a new table, the whole round
// repeats, up to the limit, and the number of passes made is returned.
int TMainForm::ValidateEntityClasses()
{
    TEntityBroker* broker = EntityBroker();
    const int maxPasses = MaxValidationPasses();
    int passes = 0;
    // A class asked about in one pass keeps its answer in the next ones.
    const TEntityBroker::QuestionRound questions(broker);
    try {
        do {
            ++passes;
            FTableCreated = false;
            broker->resetAnswers();
            for (int i = 0; i < broker->ClassCount(); ++i) {
                const EntityClass* clase = broker->GetClass(i);
                // Kept in the member, and not in a local, so that an error logged elsewhere while
                // this class is open names it.
                FCurrModule = clase->Clase();
                if (!ValidatesClass(clase)) continue;
                // The broker's validation has just opened it: a first pass would only repeat
                // that. Passes after a creation open every class again.
                if (passes == 1 && broker->OpenedByValidation(FCurrModule)) continue;
                TDataEntity* entity = nullptr;
                try {
                    entity = broker->getEntity(FCurrModule, TEntityType::etMain);
                    if (entity) {
                        entity->Open();
                        entity->Close();
                    }
                } catch (const qx::Abort&) {
                    // the user cancelled this class's question
                } catch (const std::exception& e) {
                    logError(QLatin1Char('[') + FCurrModule + QStringLiteral("]:") + messageOf(e), &e);
                } catch (...) {
                    logError(QLatin1Char('[') + FCurrModule + QStringLiteral("]:") + QStringLiteral("Error desconocido"));
                }
                // Outside the inner try, so an entity whose opening failed is still given back to
                // the broker.
                if (entity) broker->releaseEntity(entity);
            }
        } while (FTableCreated && passes < maxPasses);
        if (FTableCreated)
            logError(QStringLiteral("La validación de las entidades se detuvo tras %1 pasadas que seguían creando tablas")
                         .arg(passes));
    } catch (const std::exception& e) {
        logError(QString(), &e);
    }
    return passes;
}

void TMainForm::OnCreateTable(TDataEntity* entity)
{
    // Only a table that now exists counts: a failed script must not make the passes repeat.
    if (FDataModule->CreateTable(entity) && entity->TableExists()) FTableCreated = true;
}

void TMainForm::SetApplicationStatus(TApplicationStatus value) { showStatus(value, true); }

// The notice flag exists for CloseQuery(): when a refused exit brings the demonstration status
// back, the label returns but the warning text is not written a second time.
void TMainForm::showStatus(TApplicationStatus value, bool notice)
{
    FAppStatus = value;
    QPalette pal = StaticText1->palette();
    // Text colour and font are reset first, so nothing of the previous status shows through; each
    // case then changes only what differs.
    pal.setColor(QPalette::WindowText, Qt::black);
    QFont font = StaticText1->font();
    font.setBold(false);
    font.setUnderline(false);
    switch (value) {
    case TApplicationStatus::asOk:
        pal.setColor(QPalette::Window, Qt::green);
        break;
    case TApplicationStatus::asDemo:
        // The low byte is red and the high one blue: 0xFF0000 gives red 0, green 0, blue 255, a
        // blue background, and 255 below gives plain red.
        pal.setColor(QPalette::Window, bgr(0xFF0000));
        pal.setColor(QPalette::WindowText, Qt::white);
        font.setUnderline(true);
        StaticText1->setText(tr8(kDemostracion));
        if (notice) {
            appendInfoLine(QString(), QTextCharFormat());
            QTextCharFormat notice;
            notice.setForeground(bgr(255));
            notice.setFontWeight(QFont::Bold);
            for (const QString& line : tr8(kAvisoDemo).split(QStringLiteral("\r\n"))) appendInfoLine(line, notice);
        }
        break;
    case TApplicationStatus::asClosing:
        pal.setColor(QPalette::Window, Qt::yellow);
        font.setBold(true);
        StaticText1->setText(tr8(kCerrando));
        break;
    }
    StaticText1->setPalette(pal);
    StaticText1->setFont(font);
    // The normal status sets no text because the label is hidden then.
    StaticText1->setVisible(value != TApplicationStatus::asOk);
}

void TMainForm::ShowInfo(const QString& Modulo, const QString& informacion)
{
    // An empty line separates this message from what is already there; the first message gets
    // none.
    if (!ServerInfo->document()->isEmpty()) appendInfoLine(QString(), QTextCharFormat());
    QTextCharFormat title;
    title.setForeground(Qt::blue);
    title.setFontWeight(QFont::Bold);
    appendInfoLine(Modulo, title);
    QTextCharFormat plain;
    plain.setForeground(Qt::black);
    appendInfoLine(informacion, plain);
}

void TMainForm::appendInfoLine(const QString& text, const QTextCharFormat& format)
{
    QTextCursor c(ServerInfo->document());
    c.movePosition(QTextCursor::End);
    // An empty document already has one block, which the first line fills. The counter covers a
    // first line that is itself empty: the document still counts as empty, yet the next line must
    // start a new block or the blank one would be lost.
    if (!ServerInfo->document()->isEmpty() || FInfoLines > 0) c.insertBlock(QTextBlockFormat(), format);
    c.insertText(text, format);
    ++FInfoLines;
}

// ---------------------------------------------------------------------------------------------
// Server news

void TMainForm::StartServerNews()
{
    // An existing FNews means the news have already been requested, so a later call does nothing.
    if (!FConfig || FNews) return;
    // Everything the request needs is read here, on this thread, before it starts.
    FNewsHosts.clear();
    for (const char* key : {"General/Internet/ServidorNoticias0", "General/Internet/ServidorNoticias1"})
        FNewsHosts << FConfig->getString(QString::fromLatin1(key)).trimmed();
    // The first server is required: when it is not set nothing is asked, even if the second one
    // is.
    if (FNewsHosts.value(0).isEmpty()) return;
    ISerialSource* serial = FDataModule ? FDataModule->SerialSource() : nullptr;
    FNewsSerial = serial ? serial->GetSerial() : QString();
    FNews = new qx::HttpGet(this);
    FNews->SetProxy(qx::ProxyFromSettings(FConfig->getString(QStringLiteral("General/Internet/Acceso")),
                                          FConfig->getString(QStringLiteral("General/Internet/Proxy")),
                                          FConfig->getString(QStringLiteral("General/Internet/ProxyPort"))));
    askNewsServer(0);
}

// Tries the servers in order, each failure asking the next index. Past the last host value()
// yields an empty string, and an empty or invalid address ends the chain without a request.
void TMainForm::askNewsServer(int index)
{
    const QUrl url = ServerNewsUrl(FNewsHosts.value(index), FNewsSerial);
    if (url.isEmpty() || !url.isValid()) return;
    FNews->Get(url, [this, index](bool ok, const QByteArray& body, const QString& why) {
        // An answer may arrive while the program is ending; it is then neither shown nor followed
        // by a try at the next server.
        if (FQuitting || QCoreApplication::closingDown()) return;
        if (!ok) {
            TLogger::Log(QStringLiteral("Noticias: %1: %2").arg(FNewsHosts.value(index), why));
            askNewsServer(index + 1);
            return;
        }
        qx::Guarded([&] { ShowServerNews(ParseServerNotice(body)); });
    });
}

void TMainForm::ShowServerNews(const TServerNotice& Notice)
{
    appendInfoLine(QString(), QTextCharFormat());
    if (!Notice.General.isEmpty()) {
        QTextCharFormat green;
        green.setForeground(QColor(0x00, 0x80, 0x00));
        appendInfoLine(Notice.General, green);
    }
    if (!Notice.Usuario.isEmpty()) {
        QTextCharFormat red;
        red.setForeground(QColor(0xFF, 0x00, 0x00));
        appendInfoLine(Notice.Usuario, red);
    }
    // News are added at the end of the text, so the view's cursor is moved to the start to bring
    // the top back into sight.
    QTextCursor start(ServerInfo->document());
    start.movePosition(QTextCursor::Start);
    ServerInfo->setTextCursor(start);
}

// ---------------------------------------------------------------------------------------------
// Virtual steps

void TMainForm::SetUpWindows()
{
    // ApplyConfig() reads its values from the controls of the configuration window. The window
    // must therefore exist and have its settings manager before the last call here.
    FormBroker()->SetPrefStore(FConfig);
    CreateConfiguration();
    FConfiguracion->SetConfigManager(FConfig);
    ApplyConfig();
}

void TMainForm::CreateConfiguration()
{
    // A window that already exists is kept, with its callbacks. The main window is its parent and
    // so frees it.
    if (FConfiguracion) return;
    FConfiguracion = new TConfiguracionForm(this);
    FConfiguracion->setWindowFlag(Qt::Window);
    FConfiguracion->OnConfChange = [this] { ApplyConfig(); };
    FConfiguracion->OnLogError = [this](const QString& message) { logError(message); };
}

void TMainForm::CreateHelpDownload()
{
    // Created on first use and kept, so later downloads use the same window.
    if (!FDescarga) FDescarga = new TFormDescargAyuda(this);
}

void TMainForm::ShowConfiguration()
{
    if (!FConfiguracion) return;
    FConfiguracion->SetConfigManager(FConfig);
    FConfiguracion->exec();
}

// Carries the choices in the configuration window's controls over to the form broker, the default
// font, the database name, the title and the colours. It runs at start-up and again through
// OnConfChange.
void TMainForm::ApplyConfig()
{
    if (!FConfiguracion) return;
    const TConfiguracionForm& c = *FConfiguracion;
    TDEFormBroker* forms = FormBroker();
    ShowFrameToolbar = c.CBMostrarTB->isChecked();
    forms->SetMVisible(c.CBMenu->isChecked());
    forms->SetTVisible(c.CBToolbar->isChecked());
    forms->SetBVisible(c.CBButton->isChecked());
    forms->SetHighlights(c.CBHighlight->isChecked() ? c.Panel2->Color() : qx::clNone);
    DefaultFont().UseIt = c.REFontCB->isChecked();
    DefaultFont().Assign(c.REFontCB->font(), c.REFontCB->property("FontColor").toInt());
    // The data module changes only when the name differs from the one in use.
    if (FDataModule && FConfig) {
        const QString db = FConfig->getString(QStringLiteral("DB"));
        // An empty setting leaves the current name alone.
        if (!db.isEmpty() && db != FDataModule->DatabaseName()) FDataModule->SetDatabaseName(db);
    }
    const QString instancia = c.Edit3->text().trimmed();
    setWindowTitle(instancia.isEmpty() ? qx::ApplicationTitle() : qx::ApplicationTitle() + QStringLiteral(" - ") + instancia);
    // The style's own colours while the defaults are chosen; the user's otherwise.
    QPalette p;
    if (c.Panel3->Color() != c.Panel3->DefaultColor()) p.setColor(QPalette::Window, qx::ToQColor(c.Panel3->Color()));
    if (c.Panel4->Color() != c.Panel4->DefaultColor()) p.setColor(QPalette::WindowText, qx::ToQColor(c.Panel4->Color()));
    setPalette(p);
    forms->SetBkColor(c.Panel3->Color());
    forms->SetTxtColor(c.Panel4->Color());
    forms->SetGridColor(c.Panel5->Color());
}

QStringList ModuleFiles(const QString& folder)
{
    QStringList paths;
    const QDir dir(QDir(folder).absolutePath());
    // The extension is compared here: a name filter would build and compile a pattern for it.
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        if (file.fileName().endsWith(QLatin1String(".qx"), Qt::CaseInsensitive)) paths << file.absoluteFilePath();
    return paths;
}

QString TMainForm::ModulesFolder() const
{
    return FModulesFolder.isEmpty() ? QCoreApplication::applicationDirPath() : FModulesFolder;
}

void TMainForm::SetModulePreload(std::unique_ptr<qx::TLibraryPreload> preload) { FModulePreload = std::move(preload); }

// Loads each module with a probe set of brokers as the current ones, while Attach receives the
// host's. What a module leaves in the probe set shows whether it must keep that set. One module's
// failure is logged and the next file is tried.
void TMainForm::LoadModules()
{
    TEntityBroker* hostE = EntityBroker();
    TDEFormBroker* hostF = FormBroker();
    TDEReportBroker* hostR = &ReportBroker();
    FModulos.clear();
    FModuleVersions.clear();
    std::unique_ptr<TEntityBroker> probeE;
    std::unique_ptr<TDEFormBroker> probeF;
    std::unique_ptr<TDEReportBroker> probeR;
    try {
        // Loaded ahead, each file now only gets its handle; errors come out here as before.
        if (FModulePreload) FModulePreload->Wait();
        for (const QString& path : ModuleFiles(ModulesFolder())) {
            const QString name = QFileInfo(path).fileName();
            // A set that the previous module did not keep is used again; after KeepBrokers() the
            // pointers are empty and a new set is made.
            if (!probeE) {
                probeE = std::make_unique<TEntityBroker>();
                probeR = std::make_unique<TDEReportBroker>();
                probeF = std::make_unique<TDEFormBroker>();
            }
            // Set anew for every file, because the previous module may have changed which brokers
            // are current.
            SetEntityBroker(probeE.get());
            SetFormBroker(probeF.get());
            SetReportBroker(probeR.get());
            // Stays null when the library cannot be loaded, which skips the broker check below.
            TModuleData* record = nullptr;
            FCurrModule = name;
            try {
                std::unique_ptr<TModuleData> made;
                {
                    // The reference loaded ahead goes as soon as the file has its own or failed,
                    // so a refused module leaves memory when it did before.
                    const qx::TLibrary ahead = FModulePreload ? FModulePreload->Take(path) : qx::TLibrary();
                    made = CreateModuleData(path);
                }
                record = made.get();
                // Stored before SetUp(), so a module whose Attach fails keeps its place in the
                // list and its library until FreeModules(). Its version and help entry are added
                // only after success.
                FModulos.emplace_back(name, std::move(made));
                record->SetUp(hostE, hostF, hostR);
                FModuleVersions.append({name, record->ModHandle()});
                ModuleLoaded(record);
                addHelpEntry(int(FModulos.size()) - 1, *record);
            } catch (const std::exception& e) {
                logError(QStringLiteral("Fallo al cargar módulo ") + name, &e);
            } catch (...) {
                logError(QStringLiteral("Fallo al cargar módulo ") + name);
            }
            if (record) {
                // With one class in the probe set, the module's record takes all three brokers and
                // frees them before its library goes. If nothing is registered and usaPeTE says
                // no, the empty set passes to the next file.
                const bool keep = probeE->ClassCount() > 0 || probeE->AbstractCount() > 0 || record->UsaPeTE(probeE.get());
                if (keep) record->KeepBrokers(std::move(probeE), std::move(probeF), std::move(probeR));
            }
        }
    } catch (const std::exception& e) {
        logError(QString(), &e);
    }
    FModulePreload.reset();
    // From here on EntityBroker() and its companions must mean the host's again, since validation
    // and menus work on whatever is current.
    SetEntityBroker(hostE);
    SetFormBroker(hostF);
    SetReportBroker(hostR);
    FCurrModule.clear();
}

std::unique_ptr<TModuleData> TMainForm::CreateModuleData(const QString& modulePath)
{
    return std::make_unique<TModuleData>(this, modulePath);
}

// Does nothing in this class; LoadModules() calls it once a module has been set up without an
// error.
void TMainForm::ModuleLoaded(TModuleData*) {}

// ---------------------------------------------------------------------------------------------
// Main menu

QString WithoutAccel(const QString& caption)
{
    QString result = caption;
    // Only the first "&" is removed: "Sa&lir" becomes "Salir", and a caption without one comes
    // back unchanged.
    const int amp = result.indexOf(QLatin1Char('&'));
    if (amp >= 0) result.remove(amp, 1);
    return result;
}

QString ModuleTitle(const QString& moduleName)
{
    // Takes the text before the first dot and drops its last word when there is a blank: "Ventas
    // 2.10" gives "Ventas", and so does "Ventas.qx". A name without a dot gives an empty title.
    const int dot = moduleName.indexOf(QLatin1Char('.'));
    if (dot < 0) return {};
    const int blank = moduleName.lastIndexOf(QLatin1Char(' '), dot);
    return (blank < 0 ? moduleName.left(dot) : moduleName.left(blank)).trimmed();
}

// Answers by looking for the export, so a module that has a menu of zero entries still counts as
// having one. The calls below give 0 or an empty text when their export is missing.
bool TModuleDataMenu::HasMenu() const { return FModule.Export<qx::module::MenuCountFn>("MenuCount") != nullptr; }

int TModuleDataMenu::MenuCount() const
{
    auto count = FModule.Export<qx::module::MenuCountFn>("MenuCount");
    return count ? count() : 0;
}

QString TModuleDataMenu::MenuPath(const QString& path) const
{
    QString result;
    if (auto fn = FModule.Export<qx::module::MenuPathFn>("MenuPath")) fn(&path, &result);
    return result;
}

QString TModuleDataMenu::ModuleName() const
{
    QString result;
    if (auto fn = FModule.Export<qx::module::ModuleNameFn>("ModuleName")) fn(&result);
    return result;
}

void TModuleDataMenu::SetMenuAction(int index, qx::TAction* action) const
{
    if (auto fn = FModule.Export<qx::module::SetMenuActionFn>("SetMenuAction")) fn(index, action);
}

namespace {

QList<QAction*> itemsOf(QWidget* parent) { return parent->actions(); }

// Recognised by caption and not by object, so the accelerator in "&Sistema" does not matter.
bool isSystemEntry(const QAction* item) { return WithoutAccel(item->text()) == QStringLiteral("Sistema"); }

// The first item that is the system menu or whose caption is greater than caption (or, with
// orEqual, equal to it); nullptr for the end.
QAction* stopItem(QWidget* parent, const QString& caption, bool orEqual)
{
    for (QAction* item : itemsOf(parent)) {
        const QString c = WithoutAccel(item->text());
        // Captions compare by character code, so capitals come before lower case letters and
        // accented letters after both. With orEqual false, a new item lands behind those with the
        // same caption.
        if (isSystemEntry(item) || c > caption || (orEqual && c == caption)) return item;
    }
    return nullptr;
}

void collectLeaves(QMenu* menu, QList<qx::TAction*>& out)
{
    // Goes into submenus in order and collects only TAction items; others, such as separators, are
    // passed over.
    for (QAction* item : menu->actions()) {
        if (item->menu())
            collectLeaves(item->menu(), out);
        else if (auto* a = qobject_cast<qx::TAction*>(item))
            out.append(a);
    }
}

}  // namespace

// Relies on the items being sorted, and so stops at the first greater caption, which is also where
// a new menu belongs. A plain entry with the same caption is no match, as it has no menu.
QMenu* TMainForm::FindOrAddSubmenu(QWidget* parent, const QString& caption)
{
    const QString wanted = WithoutAccel(caption);
    QAction* stop = nullptr;
    for (QAction* item : itemsOf(parent)) {
        const QString c = WithoutAccel(item->text());
        // Tested before the system entry stops the search, so a path segment "Sistema" leads into
        // the system menu.
        if (c == wanted && item->menu()) return item->menu();
        if (c > wanted || isSystemEntry(item)) {
            stop = item;
            break;
        }
    }
    auto* menu = new QMenu(caption, MainMenu1);
    // A null stop appends at the end. The menu belongs to the main menu bar as its parent, however
    // deep it is shown.
    parent->insertAction(stop, menu->menuAction());
    return menu;
}

void TMainForm::BuildMenus()
{
    // Shared by all modules, so that the single entries of different modules are sorted together
    // on the menu bar.
    QStringList T;
    for (auto& [name, module] : FModulos) {
        if (!module) continue;
        FCurrModule = name;
        AddModuleMenu(TModuleDataMenu(*module), T);
    }
    FCurrModule.clear();
}

void TMainForm::AddModuleMenu(const TModuleMenuSource& source, QStringList& T)
{
    if (!source.HasMenu()) return;
    const int n = source.MenuCount();
    // There are three ways to place entries: by path when the module answers for "raiz", in a
    // submenu named after the module when it has two or more entries, and directly on the menu bar
    // for a single one.
    const bool pathMode = !source.MenuPath(QStringLiteral("raiz")).isEmpty();
    QMenu* submenu = !pathMode && n >= 2 ? FindOrAddSubmenu(MainMenu1, ModuleTitle(source.ModuleName())) : nullptr;
    QStringList S;
    TEntityBroker* broker = EntityBroker();
    for (int i = 0; i < n; ++i) {
        auto* action = new qx::TAction(this, QString(), ActionList1);
        source.SetMenuAction(i, action);
        // Texts a module made may sit in its library's constant data: the menu keeps copies
        // of its own, as it outlives the libraries at the end.
        action->Category = QString(action->Category.constData(), action->Category.size());
        action->setCaption(QString(action->Caption().constData(), action->Caption().size()));
        // Means that no window exists yet; ShowEntityForm() puts the window's index here on first
        // use.
        action->Tag = -1;
        action->OnExecute = [this](qx::TAction* a) { ShowEntityForm(a); };
        TDataEntity* probe = nullptr;
        try {
            // A trial instance: an entry whose class the broker cannot create gets no place in the
            // menu. The instance goes back at once, since only its existence matters.
            probe = broker->getEntity(action->Category, TEntityType::etOther);
        } catch (const std::exception& e) {
            logError(QLatin1Char('[') + action->Category + QStringLiteral("]:") + messageOf(e), &e);
        }
        if (!probe) {
            delete action;
            continue;
        }
        broker->releaseEntity(probe);
        const QString caption = WithoutAccel(action->Caption());
        if (pathMode) {
            QWidget* menu = MainMenu1;
            // The path "Ventas/Informes" goes from the bar to "Ventas" and on to "Informes",
            // creating what is missing. An empty path leaves the entry on the bar itself.
            for (const QString& segment : source.MenuPath(action->Category).split(QLatin1Char('/'), Qt::SkipEmptyParts))
                menu = FindOrAddSubmenu(menu, segment);
            menu->insertAction(stopItem(menu, caption, false), action);
        } else if (submenu) {
            S.append(caption);
            S.sort();
            // The position in the sorted list is the position in the menu: adding "Alta" to Alta
            // and Baja gives Alta, Alta, Baja, so the last index is 1 and the entry goes in before
            // Baja.
            const int at = static_cast<int>(S.lastIndexOf(caption));
            const QList<QAction*> items = submenu->actions();
            submenu->insertAction(at < items.size() ? items[at] : nullptr, action);
        } else {
            // A sorted list that keeps equal captions, as the shared list of single entries
            // is; the index counts among the top-level items, and never past the system menu.
            T.append(caption);
            T.sort();
            const int at = static_cast<int>(T.lastIndexOf(caption));
            const QList<QAction*> items = MainMenu1->actions();
            QAction* before = at < items.size() ? items[at] : nullptr;
            // With only the system menu on the bar, the first entry gets index 0 and goes in
            // before it. An index at or past the end, or beyond the system menu, is also brought
            // back to just before it, so that menu stays last.
            if (!before || (items.indexOf(before) > items.indexOf(Sistema1->menuAction()))) before = Sistema1->menuAction();
            MainMenu1->insertAction(before, action);
        }
    }
    // Happens when none of the module's classes could be created. A submenu shared with an earlier
    // module still has items and stays.
    if (submenu && submenu->actions().isEmpty()) {
        T.removeOne(WithoutAccel(submenu->title()));
        MainMenu1->removeAction(submenu->menuAction());
        delete submenu;
    }
}

QList<qx::TAction*> TMainForm::EntityActions() const
{
    QList<qx::TAction*> out;
    for (QAction* item : MainMenu1->actions()) {
        // The system menu holds the program's own actions, which have no entity window, so it is
        // left out.
        if (item == Sistema1->menuAction()) continue;
        if (item->menu())
            collectLeaves(item->menu(), out);
        else if (auto* a = qobject_cast<qx::TAction*>(item))
            out.append(a);
    }
    return out;
}

// Creates an entry's window on first use and afterwards brings the same one back. Nothing opens
// once the program is closing.
void TMainForm::ShowEntityForm(qx::TAction* action)
{
    if (!action || FAppStatus == TApplicationStatus::asClosing) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor from a destructor, so the early exits by exception below do not leave
    // the wait cursor on.
    struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;
    // A window destroyed meanwhile leaves a null pointer in its slot. The new one is appended and
    // Tag moves to it; the old slot stays, so the indexes held by other actions remain right.
    if (action->Tag < 0 || action->Tag >= FForms.size() || !FForms[action->Tag]) {
        std::unique_ptr<TDEBaseForm> made = FormBroker()->getForm(action->Category, TEntityType::etMain);
        if (!made) throw qx::Exception(QStringLiteral("No se puede crear la ventana de ") + action->Category);
        FForms.append(QPointer<QWidget>(made.release()));
        action->Tag = static_cast<int>(FForms.size()) - 1;
    }
    auto* form = qobject_cast<TDEBaseForm*>(FForms[action->Tag].data());
    // Also serves a window left without an entity by an earlier failure: it is already in the list
    // with its index, so a new click tries only the entity again.
    if (form && !form->DataEntity()) {
        form->SetPrefSave(FConfig);
        TDataEntity* entity = EntityBroker()->getEntity(action->Category, TEntityType::etMain);
        if (!entity) throw qx::Exception(QStringLiteral("No se puede crear una instancia de ") + action->Category);
        form->SetDataEntity(entity);
    }
    QWidget* window = FForms[action->Tag].data();
    if (window->isVisible()) {
        if (window->isMinimized()) window->showNormal();
        window->raise();
        window->activateWindow();
    } else {
        window->show();
    }
}

void TMainForm::ReopenEntityForms()
{
    // A "1" under General/Visible was written by CloseEntityForms() for a window open at the last
    // exit. Demonstration mode restores none.
    if (FAppStatus == TApplicationStatus::asDemo || !FConfig) return;
    for (qx::TAction* action : EntityActions())
        if (FConfig->getString(QStringLiteral("General/Visible/") + action->Category) == QStringLiteral("1"))
            qx::Guarded([this, action] { ShowEntityForm(action); });
}

// Looks in the program's folder and then in the users folder. If neither has the file, path still
// names the second place, whose folder is created, so that it can serve as a download target.
void TMainForm::GetHelpFile(const QString& fileName, QString& path)
{
    // The name is cut at its first dot: "Ventas 2.1.qx" gives "Ayuda/Ventas 2.chm", and a name
    // without a dot, such as "host", gives "Ayuda/host.chm".
    const int dot = fileName.indexOf(QLatin1Char('.'));
    // The program's file has no extension here: its help file still ends in ".chm".
    const QString help = QStringLiteral("Ayuda/") + (dot < 0 ? fileName + QLatin1Char('.') : fileName.left(dot + 1)) + QStringLiteral("chm");
    path = QDir(QCoreApplication::applicationDirPath()).filePath(help);
    if (QFileInfo::exists(path)) return;
    path = qx::getUsersFolder() + help;
    if (!QFileInfo::exists(path)) QDir().mkpath(QFileInfo(path).path());
}

void TMainForm::addHelpEntry(int index, const TModuleData& module)
{
    // A module that cannot give its name gets no help entry.
    if (!module.Export<qx::module::ModuleNameFn>("ModuleName")) return;
    auto* entry = new qx::TAction(this, QString(), ActionList1);
    entry->setCaption(TModuleDataMenu(module).ModuleName());
    // This is the module's position in FModulos; the entry finds the right file only while that
    // list keeps its order.
    entry->Tag = index;
    entry->OnExecute = [this](qx::TAction* a) { ShowHelp(a->Tag); };
    Ayuda1->addAction(entry);
    // Makes the users folder's help folder when the module's file is found nowhere.
    QString unused;
    GetHelpFile(FModulos[std::size_t(index)].first, unused);
}

void TMainForm::ShowHelp(int moduleIndex)
{
    const QString fileName = moduleIndex < 0 || moduleIndex >= int(FModulos.size())
                                 ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                                 : FModulos[std::size_t(moduleIndex)].first;
    GetHelpFile(fileName, FHelpFile);
    if (QFileInfo::exists(FHelpFile)) {
        OpenHelpFile(FHelpFile);
        return;
    }
    if (MessageDlg(tr8("El archivo de ayuda requerido no está instalado en el equipo, ¿desea descargarlo ahora?"),
                   qx::TMsgDlgType::mtConfirmation, qx::mbYes | qx::mbNo) == qx::mrNo)
        return;
    // FHelpFile still holds the path that was not found, which is where the download is to be
    // stored.
    StartHelpDownload(getAppName().toLower(), FHelpFile);
}

void TMainForm::StartHelpDownload(const QString& AppName, const QString& Target)
{
    CreateHelpDownload();
    // There is a single download window. While it is visible a further request only brings it
    // forward, and the new target is not taken up.
    if (FDescarga->isVisible()) {
        FDescarga->raise();
        return;
    }
    // Settings are read at each start, so a changed server or proxy applies to the next download
    // without a restart.
    const auto setting = [this](const char* key) { return FConfig ? FConfig->getString(QString::fromLatin1(key)) : QString(); };
    FDescarga->SetServer(setting("General/Internet/ServidorAyuda"));
    FDescarga->SetProxy(qx::ProxyFromSettings(setting("General/Internet/Acceso"), setting("General/Internet/Proxy"),
                                              setting("General/Internet/ProxyPort")));
    FDescarga->Start(AppName, Target);
}

void TMainForm::ShowAbout()
{
    TAboutForm about(this);
    about.SetModuleVersions(FModuleVersions);
    about.exec();
}

void TMainForm::FreeModules()
{
    // No object made by a module's code may outlive its library: the entity windows go
    // first, then every instance the brokers hold, then each module is detached and unloaded.
    // Nothing loaded ahead outlives the modules either.
    FModulePreload.reset();
    // The pointers turn null when a window is destroyed elsewhere, and deleting null does nothing,
    // so no window is deleted twice.
    for (const QPointer<QWidget>& form : FForms) delete form.data();
    FForms.clear();
    // Module pages leave the configuration window before their modules go.
    if (FConfiguracion) FConfiguracion->RemoveModules();
    if (!FModulos.empty()) {
        releaseBrokerInstances(EntityBroker());
        for (auto& [name, module] : FModulos)
            if (module) module->ReleaseInstances();
    }
    // Records are destroyed one by one while the list keeps its names, so a module that calls
    // moduleExists() during Detach still walks a complete list. Other loops over FModulos test for
    // null for the same reason.
    for (auto& [name, module] : FModulos) module.reset();
    FModulos.clear();
    FModuleVersions.clear();
}

void TMainForm::ejecutarModulo(const QString& parametro)
{
    for (auto& [name, module] : FModulos)
        if (name == parametro && module) {
            module->Ejecutar();
            return;
        }
}

QString TMainForm::getAppName() const { return qx::TitleWithoutVersion(qx::ApplicationTitle()).trimmed(); }

QString TMainForm::getDemoDBName() const { return QStringLiteral("demo") + getDBName(); }

QString TMainForm::getDBName() const
{
    // A title "Mi App 2.5" becomes "miapp25", and getDemoDBName() makes "demomiapp25" of it.
    QString name = qx::ApplicationTitle().toLower();
    name.remove(QLatin1Char(' '));
    name.remove(QLatin1Char('.'));
    return name;
}

QString TMainForm::getAcercaName() const { return tr8(kAcercaDe).arg(getAppName()); }

int TMainForm::getAppId() const { return 0; }

bool TMainForm::moduleExists(const QString& mname) const
{
    for (const auto& [name, module] : FModulos)
        if (name.toLower() == mname) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Window events

QString TMainForm::SizePosText() const { return qx::BoundsText(qx::FrameBounds(this)); }

void TMainForm::ApplySizePos(const QString& text)
{
    // Without a saved position the window stays as it is.
    if (text.isEmpty()) return;
    qx::SetFrameBounds(this, qx::BoundsFromText(text, qx::FrameBounds(this)));
}

void TMainForm::FormShow()
{
    ApplySizePos(FConfig ? FConfig->getString(QStringLiteral("General/SizePos")) : QString());
    // Set before the entity windows are reopened, so that they already find the main window
    // registered.
    TDEBaseForm::SetMainWindow(this);
    ReopenEntityForms();
    StartServerNews();
}

void TMainForm::FormClose()
{
    // A window that was never shown has no bounds of the user's to keep.
    if (FShown && FConfig) {
        try {
            FConfig->saveString(QStringLiteral("General/SizePos"), SizePosText());
        } catch (const std::exception& e) {
            // A position that cannot be saved is only logged, because the modules must still be
            // closed.
            logError(QStringLiteral("No se pudo guardar General/SizePos"), &e);
        }
    }
    CloseModules();
}

void TMainForm::FormResize() { StaticText1->update(); }

QString TMainForm::ExitQuestion() const { return QString::fromUtf8("¿Desea salir de %1?").arg(getAppName()); }

void TMainForm::setMenusEnabled(bool enabled)
{
    for (QAction* entry : MainMenu1->actions()) entry->setEnabled(enabled);
}

// Closes the entity windows and records which were open. It goes on through all entries after a
// refusal, and returns false if a window stayed open.
bool TMainForm::CloseEntityForms()
{
    bool closed = true;
    for (qx::TAction* action : EntityActions()) {
        action->setEnabled(false);
        const QString key = QStringLiteral("General/Visible/") + action->Category;
        // Written as "0" first and changed to "1" only for a window that was visible and did
        // close, so the next start reopens just those.
        if (FConfig) FConfig->saveString(key, QStringLiteral("0"));
        QWidget* window = action->Tag >= 0 && action->Tag < FForms.size() ? FForms[action->Tag].data() : nullptr;
        if (!window || !window->isVisible()) continue;
        window->close();
        if (window->isVisible())
            closed = false;
        else if (FConfig)
            FConfig->saveString(key, QStringLiteral("1"));
    }
    // Windows no entry opened (none today) are closed as before.
    for (const QPointer<QWidget>& form : FForms)
        if (closed && form && form->isVisible() && !form->close()) closed = false;
    return closed;
}

bool TMainForm::CloseQuery()
{
    if (MessageDlg(ExitQuestion(), qx::TMsgDlgType::mtConfirmation, qx::mbYes | qx::mbNo) != qx::mrYes) return false;
    const TApplicationStatus previous = FAppStatus;
    // Set before any window is closed, because ShowEntityForm() refuses to open one in this
    // status.
    SetApplicationStatus(TApplicationStatus::asClosing);
    setEnabled(false);
    // Cleared in case an earlier attempt to leave had already set it; otherwise the wait in
    // CloseModules() would end at once.
    FDoClose = false;
    CloseTimer->start();
    setMenusEnabled(false);
    if (CloseEntityForms()) return true;
    // A window refused: the program goes on as it was before the question.
    CloseTimer->stop();
    showStatus(previous, false);
    setMenusEnabled(true);
    // CloseEntityForms() disables each entry separately, so enabling the top-level menus is not
    // enough to undo it.
    for (qx::TAction* action : EntityActions()) action->setEnabled(true);
    setEnabled(true);
    return false;
}

void TMainForm::CloseModules()
{
    for (auto& [name, module] : FModulos) {
        if (!module) continue;
        try {
            module->AppClose();
        } catch (const std::exception& e) {
            logError(QLatin1Char('[') + name + QStringLiteral("]:") + messageOf(e), &e);
        }
    }
    // Background work hands its last calls to this thread meanwhile.
    while (CloseTimer->isActive() && !FDoClose) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
        QThread::msleep(10);
    }
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Later shows, such as after being hidden, must not restore the position, reopen windows or
    // ask for news again.
    if (FShown) return;
    FShown = true;
    qx::Guarded([this] { FormShow(); });
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    bool accept = true;
    qx::Guarded([&] {
        // The question is skipped only for a start that failed before the window was ever shown.
        // FormClose() runs only when the exit is accepted.
        if (FAppStatus != TApplicationStatus::asClosing || FShown) accept = CloseQuery();
        if (accept) FormClose();
    });
    if (accept) {
        // From here on the program is ending: an answer still on its way is not shown.
        FQuitting = true;
        if (FNews) FNews->Abort();
        event->accept();
    } else {
        event->ignore();
    }
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // Ctrl pressed while Alt is held (as AltGr may send it) brings the main window forward
    // instead of reaching a control.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Control && (key->modifiers() & Qt::AltModifier)) {
            activateWindow();
            setFocus();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
