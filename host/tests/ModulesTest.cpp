// Module loading, attaching, the module interface and shutdown, with the fixture modules
// (fixtures/): modigual (Beta 1.0), modmayor (Alfa 2.0), modsinattach (no Attach), modsinobjeto
// (no module object), modvalido (Alfa, Beta 1.0, Hijo with a parent, a window, a report and a
// settings page), modsinsimbolo (needs a function nobody offers), and a modnolib.qx that is not
// a library.
#include "host/tests/HostTestSupport.h"

#include "host/UAEstatus.h"
#include "host/HostDataModule.h"
#include "host/UAMain.h"
#include "host/USynLoging.h"

#include "framework/core/Udialogo.h"
#include "framework/views/UDEFormBroker.h"
#include "framework/views/UFRBaseReport.h"
#include "moduleruntime/ModuleInterface.h"
#include "moduleruntime/UAConfigManager.h"

#include "platform/sys/Library.h"
#include "platform/sys/LibraryPreload.h"
#include "platform/sys/VersionRecord.h"
#include "platform/ui/Actions.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QRegularExpression>
#include <dlfcn.h>
#include <set>

using namespace qx::test;

namespace {

const QString kFixtures = QStringLiteral(QX_FIXTURE_DIR);

QString fixture(const char* name) { return kFixtures + QLatin1Char('/') + QString::fromLatin1(name); }

// The main window over a folder of our choosing, with its protected steps reachable.
// Which of the files the process has in memory.
QStringList inMemory(const QStringList& paths)
{
    // RTLD_NOLOAD makes dlopen answer only for a library that is already resident, so asking never
    // loads one. The result keeps the order of the given paths but holds bare file names.
    QStringList found;
    for (const QString& path : paths)
        if (void* h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD)) {
            // A successful dlopen raises the library's reference count even with RTLD_NOLOAD.
            // Without this dlclose the check itself would keep the module in memory, and later
            // checks after FreeModules would still find it.
            dlclose(h);
            found << QFileInfo(path).fileName();
        }
    return found;
}

// Overrides the module folder and records, at each ModuleLoaded call, which brokers are in force
// and which watched files are resident. The tests read these snapshots afterwards, because the
// states they describe are gone once loading has moved on.
class TestMainForm : public TQuelvixMainForm {
public:
    explicit TestMainForm(QString folder) : FFolder(std::move(folder)) {}
    QString ModulesFolder() const override { return FFolder; }
    // The package-wide brokers as each module finished attaching.
    void ModuleLoaded(TModuleData* module) override
    {
        AtLoad.append({module->ModName(), EntityBroker(), FormBroker(), &ReportBroker()});
        // With nothing to watch, InMemory stays empty and only AtLoad grows. Otherwise both lists
        // gain one entry per call.
        if (Watched.isEmpty()) return;
        QStringList upTo;  // the files handled so far, this one included (those after may be loaded ahead)
        // The cut is a string comparison of file names, which relies on modules being loaded in
        // name order. When modmayor.qx reports, modigual.qx and modmayor.qx pass, while
        // modsinattach.qx is left out even if it was loaded ahead.
        for (const QString& file : Watched)
            if (QFileInfo(file).fileName() <= module->ModName()) upTo << file;
        InMemory << inMemory(upTo);
    }
    // Of these files, those in memory as each module finished attaching.
    QStringList Watched;
    QList<QStringList> InMemory;
    struct Brokers {
        QString module;
        TEntityBroker* e;
        TDEFormBroker* f;
        TDEReportBroker* r;
    };
    QList<Brokers> AtLoad;
    using TMainForm::CloseQuery;
    using TMainForm::FreeModules;
    QString FFolder;
};

// The pointer is borrowed from the main window's list: it must not be deleted, and it is dead
// after FreeModules. An unknown name gives nullptr, so callers assert before using it.
TModuleData* moduleNamed(TMainForm& main, const QString& name)
{
    for (const auto& [file, module] : main.Modulos())
        if (file == name) return module.get();
    return nullptr;
}

// Gives one "name version" text per class in the broker's own order, so comparing lists checks
// order as well as content. QString::number drops a zero fraction: version 2.0 of Alfa reads "Alfa
// 2".
QStringList classNames(TEntityBroker* broker)
{
    QStringList names;
    for (int i = 0; i < broker->ClassCount(); ++i)
        names << broker->GetClass(i)->Clase() + QLatin1Char(' ') + QString::number(broker->GetClass(i)->Version());
    return names;
}

// A window that will not close.
class Obstinada : public QWidget {
protected:
    // An ignored close event makes QWidget::close return false and leaves the window open, which
    // is how the main window learns of the refusal.
    void closeEvent(QCloseEvent* e) override { e->ignore(); }
};

// Answers each dialog with a fixed button and collects the questions while it lives. The hook
// captures this object's address, so it must not be copied or moved. The destructor clears the
// hook and does not put back an earlier one, so two of these must not overlap.
struct DialogAnswer {
    explicit DialogAnswer(int answer)
    {
        qx::SetDialogHook([this, answer](const QString& msg, qx::TMsgDlgType, qx::TMsgDlgButtons) {
            asked << msg;
            return answer;
        });
    }
    ~DialogAnswer() { qx::SetDialogHook({}); }
    QStringList asked;
};

}  // namespace

// Gives each test an empty module folder and a main window built by hand in load(), and keeps the
// host's form and report brokers as they were before any module was loaded.
class ModulesTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        folder_ = dir_.filePath(QStringLiteral("programa"));
        QDir().mkpath(folder_);
        // Taken before any load, since attaching modules may swap the package-wide brokers.
        // expectHostBrokers compares against these very pointers, not against equal contents.
        hostF_ = FormBroker();
        hostR_ = &ReportBroker();
    }
    void TearDown() override
    {
        // The main window goes before the status window it was given, and both go before the base
        // fixture. status_ is a QPointer, so if the window has already been destroyed this deletes
        // null, which does nothing.
        main_.reset();
        delete status_.data();
        HostFixture::TearDown();
    }

    // QFile::copy does not overwrite, so installing the same name twice in one test fails. A
    // failed ASSERT here ends only this helper; the calling test carries on with the files copied
    // so far.
    void install(std::initializer_list<const char*> names)
    {
        for (const char* n : names) ASSERT_TRUE(QFile::copy(fixture(n), folder_ + QLatin1Char('/') + QString::fromLatin1(n))) << n;
    }

    // Builds the window and loads the folder in one go. The returned reference is good until main_
    // is reset or load() is called again.
    TestMainForm& load(std::unique_ptr<qx::TLibraryPreload> preload = {}, const QStringList& watched = {})
    {
        main_ = std::make_unique<TestMainForm>(folder_);
        // Has to be set before LoadModules, because ModuleLoaded reads it while the modules
        // attach.
        main_->Watched = watched;
        main_->Construct();
        status_ = new TQuelvixEstatus;
        // Connected before LoadModules so that the texts shown during loading reach texts_. The
        // lambda holds this fixture, and the connection ends with the status window, which
        // TearDown deletes.
        QObject::connect(status_, &TEstatus::EstatusChanged, [this](const QString& t) { texts_ << t; });
        main_->SetStatusWindow(status_);
        main_->SetConfigManager(&ConfigManager());
        if (preload) main_->SetModulePreload(std::move(preload));
        main_->LoadModules();
        return *main_;
    }

    QString log()
    {
        // The log is closed before its file is read. Logging can go on afterwards: a test may call
        // log() again and find the lines written since the first call.
        TLogger::Close();
        return readAll(logPath());
    }

    void expectHostBrokers()
    {
        EXPECT_EQ(EntityBroker(), &broker_);
        EXPECT_EQ(FormBroker(), hostF_);
        EXPECT_EQ(&ReportBroker(), hostR_);
    }

    QString folder_;
    TDEFormBroker* hostF_ = nullptr;
    TDEReportBroker* hostR_ = nullptr;
    std::unique_ptr<TestMainForm> main_;
    QPointer<TEstatus> status_;
    QStringList texts_;
};

TEST_F(ModulesTest, ModuleExportsExactlyTheModuleInterface)
{
    const QString nm = QStandardPaths::findExecutable(QStringLiteral("nm"));
    if (nm.isEmpty()) GTEST_SKIP() << "nm no está instalado";
    // The comparison is between whole sets, so a missing export fails and so does an extra one,
    // such as a helper function that became visible by mistake.
    const std::set<QString> expected = {"Attach",        "Detach",         "appClose",   "SetMenuAction",
                                        "MenuPath",      "SetLoggingProc", "SetModuleExistsFunc",
                                        "ModuleName",    "MenuCount",      "usaPeTE",    "HasConfigForm",
                                        "SetConfigForm", "UnSetConfigForm", "ejecutar"};
    // modsinobjeto is included to show that the interface does not depend on having a module
    // object: it exports the same names as modvalido.
    for (const char* module : {"modvalido.qx", "modsinobjeto.qx"}) {
        QProcess p;
        // -D reads the dynamic symbol table, the one dlsym searches, and --defined-only leaves out
        // the functions the module imports from elsewhere.
        p.start(nm, {QStringLiteral("-D"), QStringLiteral("--defined-only"), fixture(module)});
        ASSERT_TRUE(p.waitForFinished(30000)) << module;
        ASSERT_EQ(p.exitCode(), 0) << module << p.readAllStandardError().constData();
        std::set<QString> names;
        for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // The name is the last column whatever comes before it, so the address and the type
            // letter need no parsing.
            QString name = parts.last();
            // Keeps what precedes the first @, so "Attach@@V1" becomes "Attach", and a name
            // without a tag is unchanged.
            name = name.section(QLatin1Char('@'), 0, 0);  // version tags, if any
            names.insert(name);
        }
        EXPECT_EQ(names, expected) << module << ": " << QStringList(names.begin(), names.end()).join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(ModulesTest, VersionRecordsAreReadFromTheFiles)
{
    // has tells whether the file carries a version record at all. product is optional on its own,
    // because a record may exist without a product name, as in modmayor: that is nullopt, not an
    // empty text.
    struct Case {
        QString path;
        bool has;
        QString version;
        std::optional<QString> product;
    };
    QFile text(dir_.filePath(QStringLiteral("texto.qx")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no es una biblioteca\n");
    text.close();
    // An ELF file cut short: its section table lies beyond the end.
    QFile whole(fixture("modvalido.qx"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile cut(dir_.filePath(QStringLiteral("cortado.qx")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(whole.read(4096));
    cut.close();
    const Case cases[] = {
        {fixture("modvalido.qx"), true, QStringLiteral("1.2.3.4"), QString::fromUtf8("Módulo válido")},
        {fixture("modmayor.qx"), true, QStringLiteral("2.0.0.0"), std::nullopt},
        {fixture("modigual.qx"), false, {}, std::nullopt},
        {QStringLiteral(QX_PROGRAM), true, QStringLiteral("1.0.0.0"), QStringLiteral("Quelvix")},
        {text.fileName(), false, {}, std::nullopt},
        {cut.fileName(), false, {}, std::nullopt},
        {dir_.filePath(QStringLiteral("no-existe.qx")), false, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto record = qx::ReadVersionRecord(c.path);
        ASSERT_EQ(record.has_value(), c.has) << c.path.toStdString();
        // Cases without a record end here; reading their fields would dereference an empty
        // optional.
        if (!record) continue;
        EXPECT_EQ(record->VersionText(), c.version) << c.path.toStdString();
        EXPECT_EQ(record->ProductName, c.product) << c.path.toStdString();
    }
}

TEST_F(ModulesTest, LibrariesLoadOnlyByAbsolutePath)
{
    const QString previous = QDir::currentPath();
    // With the fixtures as current folder the relative name does point to an existing, loadable
    // file. The refusal below is therefore due to the relative path and not to a missing file.
    ASSERT_TRUE(QDir::setCurrent(kFixtures));
    qx::TLibrary relative;
    QString error;
    EXPECT_FALSE(relative.Load(QStringLiteral("modvalido.qx"), error));
    EXPECT_FALSE(relative.Loaded());
    EXPECT_FALSE(error.isEmpty());
    qx::TLibrary absolute;
    EXPECT_TRUE(absolute.Load(fixture("modsinattach.qx"), error)) << error.toStdString();
    // The first lookup proves that symbols of this library can be found, so the null for Attach
    // means that the function is absent and not that lookups fail in general.
    EXPECT_NE(absolute.Symbol("FixtureSinAttach"), nullptr);
    EXPECT_EQ(absolute.Symbol("Attach", &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("Attach"))) << error.toStdString();
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow. After the change above there are only EXPECTs, which do not leave the test early.
    QDir::setCurrent(previous);
}

TEST_F(ModulesTest, LoadsInNameOrderLogsFailuresKeepsProbeBrokersAndRestoresTheHostBrokers)
{
    install({"modvalido.qx", "modmayor.qx", "modigual.qx", "modsinobjeto.qx", "modsinattach.qx"});
    QFile bad(folder_ + QStringLiteral("/modnolib.qx"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("esto no es un módulo");
    bad.close();
    // Two decoys: a folder whose name ends in .qx, and below it a good library named .txt. Neither
    // may be tried as a module.
    QDir(folder_).mkdir(QStringLiteral("carpeta.qx"));
    QFile::copy(fixture("modvalido.qx"), folder_ + QStringLiteral("/otro.txt"));

    TestMainForm& main = load();
    expectHostBrokers();
    // Three of the six .qx files finish attaching: modigual, modmayor and modvalido. modsinobjeto
    // fails inside Attach, so ModuleLoaded is not called for it although it stays in Modulos().
    ASSERT_EQ(main.AtLoad.size(), 3);
    for (const auto& b : main.AtLoad) {
        EXPECT_EQ(b.e, &broker_) << b.module.toStdString();
        EXPECT_EQ(b.f, hostF_) << b.module.toStdString();
        EXPECT_EQ(b.r, hostR_) << b.module.toStdString();
    }

    QStringList names;
    for (const auto& [file, module] : main.Modulos()) names << file;
    // modsinobjeto raised in Attach: it stays listed and loaded.
    EXPECT_EQ(names, (QStringList{"modigual.qx", "modmayor.qx", "modsinobjeto.qx", "modvalido.qx"}));
    // ModuleVersions is narrower than Modulos: modsinobjeto is listed there but has no entry here.
    QStringList versions;
    for (const auto& [file, handle] : main.ModuleVersions()) versions << file;
    EXPECT_EQ(versions, (QStringList{"modigual.qx", "modmayor.qx", "modvalido.qx"}));

    const QString text = log();
    const QString noLib = QStringLiteral("No se puede cargar el módulo ") + folder_ + QStringLiteral("/modnolib.qx: ");
    EXPECT_TRUE(text.contains(noLib)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Fallo al cargar módulo modnolib.qx"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("No se puede cargar el módulo modnolib.qx"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("No se encuentra Attach en modsinattach.qx: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Fallo al cargar módulo modsinattach.qx"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Fallo al cargar módulo modsinobjeto.qx"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("No se ha construido un descendiente de OrvExtension"))) << text.toStdString();
    // A module that loads well leaves no line in the log. This has to be checked before
    // ejecutarModulo further down, which makes modvalido write one.
    EXPECT_FALSE(text.contains(QStringLiteral("modvalido.qx"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("carpeta.qx"))) << text.toStdString();

    // Alfa 2.0 of modmayor beats modvalido's 1.0; Beta of modigual stays against the equal one.
    EXPECT_EQ(classNames(&broker_), (QStringList{"Beta 1", "Alfa 2", "Hijo 1"}));
    EXPECT_EQ(FormBroker()->ClassCount(), 1);
    EXPECT_EQ(ReportBroker().ClassCount(), 1);
    EXPECT_TRUE(texts_.contains(QStringLiteral("Creando pantallas: TValidoConfig")));
    // QStringList::count counts whole equal entries, so the text came exactly once for each of the
    // three modules that finished attaching.
    EXPECT_EQ(texts_.count(QString::fromUtf8("Configurando aplicación..")), 3);

    // Every module with a module object kept its own set; modsinobjeto's passed on to modvalido.
    TModuleData* igual = moduleNamed(main, QStringLiteral("modigual.qx"));
    TModuleData* mayor = moduleNamed(main, QStringLiteral("modmayor.qx"));
    TModuleData* sinObjeto = moduleNamed(main, QStringLiteral("modsinobjeto.qx"));
    TModuleData* valido = moduleNamed(main, QStringLiteral("modvalido.qx"));
    // An ASSERT, because the checks below dereference all four pointers.
    ASSERT_TRUE(igual && mayor && sinObjeto && valido);
    EXPECT_TRUE(igual->HasBrokers());
    EXPECT_TRUE(mayor->HasBrokers());
    EXPECT_FALSE(sinObjeto->HasBrokers());
    EXPECT_TRUE(valido->HasBrokers());
    EXPECT_NE(igual->ModEntityBroker(), mayor->ModEntityBroker());
    EXPECT_NE(mayor->ModEntityBroker(), valido->ModEntityBroker());
    // The module's own broker still has its Alfa 1, although the host's broker took Alfa 2 from
    // modmayor. Losing the version contest removes a class from the host's view and not from the
    // module that registered it.
    EXPECT_EQ(classNames(valido->ModEntityBroker()), (QStringList{"Alfa 1", "Beta 1", "Hijo 1"}));

    // usaPeTE: true only for the module's own broker.
    EXPECT_TRUE(valido->UsaPeTE(valido->ModEntityBroker()));
    EXPECT_FALSE(valido->UsaPeTE(&broker_));
    EXPECT_FALSE(valido->UsaPeTE(mayor->ModEntityBroker()));
    // Without a module object there is no own broker to match, so even the host's broker gives
    // false.
    EXPECT_FALSE(sinObjeto->UsaPeTE(&broker_));

    // Menus: modvalido offers Beta only (Alfa lost, Hijo needs a parent); Beta stays on modigual too.
    struct MenuCase {
        TModuleData* module;
        int count;
        QString caption, category;
    };
    for (const MenuCase& c : {MenuCase{valido, 1, QStringLiteral("&Betas"), QStringLiteral("Beta")},
                              MenuCase{mayor, 1, QStringLiteral("&Alfas mayores"), QStringLiteral("Alfa")},
                              MenuCase{igual, 1, QStringLiteral("&Betas iguales"), QStringLiteral("Beta")},
                              MenuCase{sinObjeto, 0, QStringLiteral("sin cambio"), QString()}}) {
        EXPECT_EQ(c.module->Export<qx::module::MenuCountFn>("MenuCount")(), c.count) << c.module->ModName().toStdString();
        qx::TAction action(nullptr, QStringLiteral("AModulo"));
        // The caption starts with a marker so that an untouched action can be told from one that
        // was set. modsinobjeto has no entry 0, and its action keeps the marker and an empty
        // category.
        action.setCaption(QStringLiteral("sin cambio"));
        c.module->Export<qx::module::SetMenuActionFn>("SetMenuAction")(0, &action);
        EXPECT_EQ(action.text(), c.caption) << c.module->ModName().toStdString();
        EXPECT_EQ(action.Category, c.category) << c.module->ModName().toStdString();
    }

    // ModuleName: the product name; the file name without one; the program's without a record.
    struct NameCase {
        TModuleData* module;
        QString name;
    };
    for (const NameCase& c : {NameCase{valido, QString::fromUtf8("Módulo válido")}, NameCase{mayor, QStringLiteral("modmayor.qx")},
                              NameCase{igual, QFileInfo(QCoreApplication::applicationFilePath()).fileName()},
                              NameCase{sinObjeto, QString()}}) {
        // Starts with a text so that the empty result expected of modsinobjeto proves the function
        // cleared it, rather than left it alone.
        QString name = QStringLiteral("previo");
        c.module->Export<qx::module::ModuleNameFn>("ModuleName")(&name);
        EXPECT_EQ(name, c.name) << c.module->ModName().toStdString();
    }

    // The settings page: only modvalido has one, and it docks into the host's tabs.
    EXPECT_TRUE(valido->Export<qx::module::BoolFn>("HasConfigForm")());
    EXPECT_FALSE(mayor->Export<qx::module::BoolFn>("HasConfigForm")());
    EXPECT_FALSE(sinObjeto->Export<qx::module::BoolFn>("HasConfigForm")());
    QTabWidget tabs;
    valido->Export<qx::module::ConfigFormFn>("SetConfigForm")(&tabs);
    EXPECT_EQ(tabs.count(), 1);
    // The page has to leave before the modules are unloaded. tabs lives until the end of the test
    // and would delete a page still inside it, running the module's code after its library had
    // gone.
    valido->Export<qx::module::ConfigFormFn>("UnSetConfigForm")(&tabs);
    EXPECT_EQ(tabs.count(), 0);

    // The callbacks reach the host: logging and module existence.
    main.ejecutarModulo(QStringLiteral("modvalido.qx"));
    // The module asks the host about two names and logs the answers: 1 for modmayor.qx, which is
    // loaded, and 2 for otro.qx, which is not. The folder has only an otro.txt.
    EXPECT_TRUE(log().contains(QStringLiteral("modvalido: modmayor.qx 1, otro.qx 2")));

    // Shutdown takes every class of the modules out of the host's brokers.
    main.FreeModules();
    expectHostBrokers();
    EXPECT_EQ(broker_.ClassCount(), 0);
    EXPECT_EQ(FormBroker()->ClassCount(), 0);
    EXPECT_EQ(ReportBroker().ClassCount(), 0);
    EXPECT_TRUE(main.Modulos().empty());
}

TEST_F(ModulesTest, AModuleAloneOffersItsTopLevelClassesInRegistrationOrder)
{
    install({"modvalido.qx"});
    TestMainForm& main = load();
    TModuleData* valido = moduleNamed(main, QStringLiteral("modvalido.qx"));
    ASSERT_TRUE(valido);
    // Two entries here against one when modmayor is present: with no Alfa 2.0 to beat it, the
    // module's Alfa 1.0 is offered as well. Hijo is left out in both cases because it needs a
    // parent.
    EXPECT_EQ(valido->Export<qx::module::MenuCountFn>("MenuCount")(), 2);
    // The third row is index 2, one past the last entry when MenuCount is 2. It must leave the
    // caption and the category as they were.
    const QStringList expected[] = {{"&Alfas", "Alfa"}, {"&Betas", "Beta"}, {"sin cambio", ""}};
    for (int i = 0; i < 3; ++i) {
        qx::TAction action(nullptr, QStringLiteral("AModulo"));
        action.setCaption(QStringLiteral("sin cambio"));
        valido->Export<qx::module::SetMenuActionFn>("SetMenuAction")(i, &action);
        EXPECT_EQ((QStringList{action.text(), action.Category}), expected[i]) << i;
    }
    QString path = QStringLiteral("x");
    QString result = QStringLiteral("previo");
    valido->Export<qx::module::MenuPathFn>("MenuPath")(&path, &result);
    // result began as "previo", so being empty shows that MenuPath wrote to it.
    EXPECT_TRUE(result.isEmpty());
    expectHostBrokers();
}

TEST_F(ModulesTest, AnEmptyFolderLoadsNothing)
{
    // SetUp has already created the folder, so this is the case of a folder that exists with no
    // files in it, not of a missing one.
    TestMainForm& main = load();
    EXPECT_TRUE(main.Modulos().empty());
    EXPECT_TRUE(main.ModuleVersions().empty());
    expectHostBrokers();
    EXPECT_EQ(broker_.ClassCount(), 0);
}

// The windows and instances that modules' code made are gone before their libraries are: a
// survivor would crash (or show under AddressSanitizer) when freed after the unload.
TEST_F(ModulesTest, ShutdownFreesModuleWindowsAndInstancesBeforeUnloading)
{
    // modmayor supplies the Alfa entity, version 2.0, and modvalido supplies Alfa's window, so
    // objects from two libraries are alive together at shutdown.
    install({"modvalido.qx", "modmayor.qx"});
    TestMainForm& main = load();
    // The entities obtained here are deliberately left undeleted: FreeModules has to deal with
    // instances still alive in the host's broker and, further down, in the module's own.
    TDataEntity* alfa = broker_.getEntity(QStringLiteral("Alfa"), TEntityType::etMain);
    ASSERT_NE(alfa, nullptr);
    EXPECT_EQ(alfa->ClassType()->Version(), 2.0);
    TDataEntity* beta = broker_.getEntity(QStringLiteral("Beta"), TEntityType::etMain);
    ASSERT_NE(beta, nullptr);
    std::unique_ptr<TDEBaseForm> form = FormBroker()->getForm(QStringLiteral("Alfa"), TEntityType::etMain);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->FormClassType()->ClassName(), QStringLiteral("TAlfaForm"));
    // Taken before release() empties the unique_ptr. The next line hands the window over to the
    // main window's list, and this QPointer turns null when the window is destroyed.
    QPointer<QWidget> watched = form.get();
    main.Forms().append(form.release());
    TModuleData* valido = moduleNamed(main, QStringLiteral("modvalido.qx"));
    TDataEntity* own = valido->ModEntityBroker()->getEntity(QStringLiteral("Hijo"), TEntityType::etOther);
    EXPECT_NE(own, nullptr);

    main.FreeModules();
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(broker_.ClassCount(), 0);
    expectHostBrokers();
}

TEST_F(ModulesTest, ClosingAsksThenWaitsAndAWindowThatRefusesReturnsToRunning)
{
    TestMainForm& main = load();
    main.show();
    auto* obstinada = new Obstinada;
    obstinada->show();
    main.Forms().append(obstinada);

    {
        DialogAnswer no(qx::mrNo);
        // Refusing the question must leave no trace: the question is asked exactly once, the
        // status stays asOk and the timer that waits for closing is not started.
        EXPECT_FALSE(main.CloseQuery());
        EXPECT_EQ(no.asked, QStringList{QString::fromUtf8("¿Desea salir de Quelvix?")});
        EXPECT_EQ(main.ApplicationStatus(), TApplicationStatus::asOk);
        EXPECT_FALSE(main.CloseTimer->isActive());
    }
    {
        DialogAnswer yes(qx::mrYes);
        // Here the user agrees but the open window does not close. CloseQuery returns false as
        // before, yet now it has to undo what it began: the notice is hidden, and the window and
        // each menu entry are usable again.
        EXPECT_FALSE(main.CloseQuery());
        EXPECT_EQ(main.ApplicationStatus(), TApplicationStatus::asOk);
        EXPECT_FALSE(main.StaticText1->isVisibleTo(&main));
        EXPECT_TRUE(main.isEnabled());
        EXPECT_FALSE(main.CloseTimer->isActive());
        for (QAction* entry : main.MainMenu1->actions()) EXPECT_TRUE(entry->isEnabled());
    }
    // The list is emptied before the window is deleted, so that the close below does not come upon
    // a window that no longer exists.
    main.Forms().clear();
    delete obstinada;
    {
        DialogAnswer yes(qx::mrYes);
        QElapsedTimer clock;
        clock.start();
        main.close();
        EXPECT_FALSE(main.isVisible());
        // With no window left to refuse, close() goes through, but it returns only after a wait of
        // at least two seconds. The time is measured around the call itself.
        EXPECT_GE(clock.elapsed(), 2000);
        EXPECT_EQ(main.ApplicationStatus(), TApplicationStatus::asClosing);
        // The opposite of the refused case: after a close that succeeds the menus stay disabled
        // and the status stays asClosing.
        for (QAction* entry : main.MainMenu1->actions()) EXPECT_FALSE(entry->isEnabled());
    }
}

// The whole program with the fixture modules: start-up, validation of the modules' classes
// (their tables are created), closing and unloading.
TEST_F(ModulesTest, TheProgramStartsAndEndsWithTheFixtureModules)
{
    install({"modvalido.qx", "modmayor.qx", "modigual.qx", "modsinobjeto.qx", "modsinattach.qx"});
    HostHooks hooks;
    // RunQuelvix builds, runs and frees its own window, so main_ and status_ stay null in this
    // test and TearDown has nothing to delete for them.
    hooks.createMainForm = [this] { return new TestMainForm(folder_); };
    QStringList loaded;
    bool tables = false;
    // The modules and the connection can be looked at only here, between set-up and closing. The
    // names are copied out because the window is gone when RunQuelvix returns.
    hooks.afterSetUp = [&](TMainForm* main) {
        for (const auto& [file, module] : main->Modulos()) loaded << file;
        tables = tableExists(main->DataModule()->Connection(), QStringLiteral("ALFA")) &&
                 tableExists(main->DataModule()->Connection(), QStringLiteral("BETA"));
    };
    EXPECT_EQ(RunQuelvix(headless(), hooks), kExitOk);
    EXPECT_EQ(loaded, (QStringList{"modigual.qx", "modmayor.qx", "modsinobjeto.qx", "modvalido.qx"}));
    EXPECT_TRUE(tables);
    expectHostBrokers();
    EXPECT_EQ(broker_.ClassCount(), 0);
    EXPECT_TRUE(log().contains(QStringLiteral("Fallo al cargar módulo modsinattach.qx")));
}

// Loading the folder ahead changes nothing the program shows: the same modules, versions,
// classes, status texts and log lines; a module refused or failing leaves memory as before, and
// after FreeModules no module is left.
TEST_F(ModulesTest, ModulesLoadedAheadAreLoadedReportedAndUnloadedAsWithout)
{
    install({"modvalido.qx", "modmayor.qx", "modigual.qx", "modsinobjeto.qx", "modsinattach.qx", "modsinsimbolo.qx"});
    QFile bad(folder_ + QStringLiteral("/modnolib.qx"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("esto no es un módulo");
    bad.close();
    const QStringList files = ModuleFiles(folder_);
    // The six fixtures and modnolib.qx: ModuleFiles goes by what is in the folder and lists files
    // that will later fail to load.
    ASSERT_EQ(files.size(), 7);

    // Everything one run shows, kept as plain text so that it outlives the window and the modules
    // and the two runs can be compared field by field.
    struct Outcome {
        QStringList ahead, modules, versions, classes, texts, log, afterLoad, afterFree;
        QList<QStringList> atLoad;
    };
    auto run = [&](bool ahead) {
        Outcome o;
        std::unique_ptr<qx::TLibraryPreload> preload;
        if (ahead) {
            preload = std::make_unique<qx::TLibraryPreload>([this] { return ModuleFiles(folder_); });
            // Waits for the preload to end, so that the snapshot on the next line does not depend
            // on timing.
            preload->Wait();
            o.ahead = inMemory(files);
        }
        texts_.clear();
        TestMainForm& main = load(std::move(preload), files);
        o.atLoad = main.InMemory;
        for (const auto& [file, module] : main.Modulos()) o.modules << file;
        for (const auto& [file, handle] : main.ModuleVersions()) o.versions << file;
        // Copies of their own: texts from a module's code live in its library.
        for (const QString& t : classNames(&broker_)) o.classes << QString(t.constData(), t.size());
        for (const QString& t : texts_) o.texts << QString(t.constData(), t.size());
        // Emptied before FreeModules, since these strings may still refer to text inside a
        // module's library. The copies in o.texts do not.
        texts_.clear();
        o.afterLoad = inMemory(files);
        main.FreeModules();
        o.afterFree = inMemory(files);
        // Without the time stamps: the lines and their order.
        for (const QString& line : log().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            o.log << QString(line).remove(QRegularExpression(QStringLiteral("[0-9/:. ]{10,}")));
        // The second run must begin with an empty log, or its lines would follow those of the
        // first and the comparison would fail. The two windows are dropped next for the same
        // reason.
        QFile::remove(logPath());
        main_.reset();
        delete status_.data();
        return o;
    };
    const Outcome without = run(false);
    const Outcome with = run(true);

    // Five of the seven files: modnolib.qx is not a library and modsinsimbolo.qx needs a missing
    // function, so neither can be loaded. modsinattach.qx can, because its lack of Attach shows
    // only when the function is looked up.
    EXPECT_EQ(with.ahead, (QStringList{"modigual.qx", "modmayor.qx", "modsinattach.qx", "modsinobjeto.qx", "modvalido.qx"}));
    EXPECT_EQ(without.modules, (QStringList{"modigual.qx", "modmayor.qx", "modsinobjeto.qx", "modvalido.qx"}));
    EXPECT_EQ(with.modules, without.modules);
    EXPECT_EQ(with.versions, without.versions);
    EXPECT_EQ(with.classes, without.classes);
    EXPECT_EQ(with.texts, without.texts);
    EXPECT_EQ(with.log, without.log);
    // modsinattach was already gone when the next module attached, as without.
    EXPECT_EQ(without.atLoad.value(0), (QStringList{"modigual.qx"}));
    EXPECT_EQ(with.atLoad, without.atLoad);
    const QString logText = without.log.join(QLatin1Char('\n'));
    EXPECT_TRUE(logText.contains(QStringLiteral("QxFixtureFuncionAusente"))) << logText.toStdString();
    EXPECT_TRUE(logText.contains(QStringLiteral("Fallo al cargar módulo modsinsimbolo.qx"))) << logText.toStdString();
    // The refused modsinattach went when refused, though it had been loaded ahead.
    EXPECT_EQ(without.afterLoad, without.modules);
    EXPECT_EQ(with.afterLoad, without.modules);
    EXPECT_TRUE(without.afterFree.isEmpty()) << without.afterFree.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(with.afterFree.isEmpty()) << with.afterFree.join(QLatin1Char(' ')).toStdString();
}

// The program loads ahead only the folder its main window loads from, and leaves no module in
// memory on any way out.
TEST_F(ModulesTest, TheProgramLoadsAheadOnlyTheMainWindowsFolderAndUnloadsOnEveryExit)
{
    install({"modvalido.qx", "modsinattach.qx"});
    const QString other = dir_.filePath(QStringLiteral("otra"));
    QDir().mkpath(other);
    ASSERT_TRUE(QFile::copy(fixture("modmayor.qx"), other + QStringLiteral("/modmayor.qx")));
    // Files of both folders, so that a library left over from the folder that was not used is
    // noticed too.
    const QStringList files = ModuleFiles(folder_) + ModuleFiles(other);

    struct Case {
        const char* name;
        QString modules;  // the --modules option
        bool database;
        int exit;
        // One inner list per module that finished attaching. modsinattach is refused, so only
        // modvalido gives one. At that moment modmayor.qx is also among the files checked, its
        // name being lower, and its absence from the list shows that the other folder's library
        // had gone.
        QList<QStringList> seen;
    };
    const Case cases[] = {
        {"same folder", folder_, true, kExitOk, {{"modvalido.qx"}}},
        // The folder given is not the window's: what was loaded ahead is gone before set-up.
        {"other folder", other, true, kExitOk, {{"modvalido.qx"}}},
        {"no database", folder_, false, kExitNoDatabase, {}},
    };
    for (const Case& c : cases) {
        // Fresh for each case. In the case without a database no module is attached, so it stays
        // empty.
        QList<QStringList> seen;
        HostHooks hooks;
        hooks.createMainForm = [&] {
            auto* main = new TestMainForm(folder_);
            main->Watched = files;
            return main;
        };
        // The cast is sound because createMainForm above makes nothing but a TestMainForm.
        hooks.afterSetUp = [&](TMainForm* main) { seen = static_cast<TestMainForm*>(main)->InMemory; };
        HostOptions options = headless(c.database);
        options.modules = c.modules;
        // Names a database that does not exist, so start-up ends before set-up while the preload
        // may already have been started. The check after the run is that its libraries are gone on
        // this way out as well.
        if (!c.database) options.database = dir_.filePath(QStringLiteral("bases/ninguna.fdb"));
        EXPECT_EQ(RunQuelvix(options, hooks), c.exit) << c.name;
        EXPECT_EQ(seen, c.seen) << c.name;
        EXPECT_TRUE(inMemory(files).isEmpty()) << c.name << ": " << inMemory(files).join(QLatin1Char(' ')).toStdString();
        expectHostBrokers();
    }
}
