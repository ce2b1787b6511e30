// Whole start-ups in this process, offscreen, against temporary embedded databases.
#include "host/tests/HostTestSupport.h"

#include "host/Estatus.h"
#include "host/HostDataModule.h"
#include "host/UAMain.h"

#include "framework/core/UBDDataForm.h"
#include "framework/core/UEntityDataBase.h"
#include "framework/core/Udialogo.h"
#include "moduleruntime/UAConfigManager.h"

#include "platform/ui/InfoPane.h"
#include "platform/core/FormatSettings.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QImage>
#include <QMenuBar>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>

using namespace qx::test;

namespace {

// Runs the program's entry point, RunQuelvix, inside the test process and judges each run by its
// exit code, splash texts, tables, settings and log. start() wraps the caller's hooks to collect
// these results, taking title and tables while the main window exists and the stored bounds after
// the run. Entity classes put in the broker beforehand decide which tables a run has to provide.
// Database and settings outlast a run, so one test can start the program twice and look at the
// later start. The last two tests switch headless mode off and answer dialogs through a hook or a
// polling timer.
struct StartRun {
    int exitCode = -1;
    QStringList texts;
    QStringList tables;  // of PRUEBA and OTRA, those that exist after set-up
    QString title;
    QString sizePos;
};

// The hooks come by value, so wrapping them leaves the caller's copy alone. The lambdas may hold
// run by reference because RunQuelvix returns before this function does.
StartRun start(const HostOptions& options, HostHooks hooks = {})
{
    StartRun run;
    // The caller's hook is copied out before the member is overwritten; calling the member from
    // inside the new lambda would make it call itself.
    auto created = hooks.statusCreated;
    hooks.statusCreated = [&run, created](TEstatus* status) {
        QObject::connect(status, &TEstatus::EstatusChanged, [&run](const QString& t) { run.texts << t; });
        if (created) created(status);
    };
    auto after = hooks.afterSetUp;
    hooks.afterSetUp = [&run, after](TMainForm* main) {
        // Title and tables are read here because they need the main window and its open
        // connection.
        run.title = main->windowTitle();
        // The fixed order, PRUEBA then OTRA, lets tests compare the list as a whole.
        for (const QString& t : {QStringLiteral("PRUEBA"), QStringLiteral("OTRA")})
            if (tableExists(main->DataModule()->Connection(), t)) run.tables << t;
        if (after) after(main);
    };
    run.exitCode = RunQuelvix(options, hooks);
    // Read after the run because the window stores its bounds on closing.
    run.sizePos = ConfigManager().getString(QStringLiteral("General/SizePos"));
    return run;
}

// The texts common to a start that succeeds and one that finds no database; a full start adds two
// more after them.
const QStringList kStartTexts = {
    QStringLiteral("Iniciando.."),
    QStringLiteral("Creando pantallas: TMainForm"),
    QStringLiteral("Creando pantallas: TFormDescargAyuda"),
    QStringLiteral("Creando pantallas: TConfiguracionForm"),
    QStringLiteral("Creando pantallas: TDataBase"),
    QStringLiteral("Creando pantallas: TBDDataForm"),
    QStringLiteral("Configurando aplicación.."),
};

}  // namespace

class StartUpTest : public HostFixture {};

TEST_F(StartUpTest, FirstStartCreatesDatabaseAndTablesShowsTextsInOrderAndSavesBounds)
{
    broker_.addClass(TEntidadPrueba::StaticClass());
    broker_.addClass(TEntidadOtra::StaticClass());
    // The four numbers are x, y, width and height, the same as QRect(10, 20, 640, 480) further
    // down.
    ConfigManager().saveString(QStringLiteral("General/SizePos"), QStringLiteral("10,20,640,480"));
    QString png = QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath(QStringLiteral("quelvix-main.png"));
    HostHooks hooks;
    QStringList components;
    QRect frame;
    bool shownByModule = false;
    hooks.afterSetUp = [&](TMainForm* main) {
        // Lets pending window events run, so that the frame geometry read next is the settled one.
        QTest::qWait(20);
        frame = main->frameGeometry();
        // Looked up by object name; a missing one is absent from the list, and the failure message
        // shows those that were found.
        for (const char* name : {"StatusBar1", "StaticText1", "ServerInfo", "MainMenu1", "CloseTimer", "ASalir", "AAbout"})
            if (main->findChild<QObject*>(QString::fromLatin1(name))) components << QString::fromLatin1(name);
        main->ShowInfo(QStringLiteral("Quelvix"), QStringLiteral("Inicio sin módulos."));
        // What a module writes through the process-wide pane lands in the same place.
        shownByModule = qx::ShowInfo(QStringLiteral("Módulo"), QStringLiteral("Aviso de un módulo."))
                        && main->findChild<QTextEdit*>(QStringLiteral("ServerInfo"))->toPlainText().contains(
                            QStringLiteral("Aviso de un módulo."));
        main->grab().save(png);
    };
    const StartRun run = start(headless(), hooks);

    EXPECT_EQ(run.exitCode, kExitOk);
    // Comparing the whole list checks order as well as content: a repeated, missing or extra text
    // fails too.
    const QStringList expected = kStartTexts + QStringList{QStringLiteral("Validando módulos.."),
                                                           QStringLiteral("Generando menú principal..")};
    EXPECT_EQ(run.texts, expected);
    EXPECT_TRUE(QFileInfo::exists(databasePath()));
    EXPECT_EQ(run.tables, (QStringList{QStringLiteral("PRUEBA"), QStringLiteral("OTRA")}));
    EXPECT_EQ(run.title, QStringLiteral("Quelvix 1.0"));
    EXPECT_EQ(components.size(), 7) << components.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(shownByModule);
    // The same call gives false once the run is over, as no main window is left to take the text.
    EXPECT_FALSE(qx::ShowInfo(QStringLiteral("Módulo"), QStringLiteral("Sin ventana principal.")));
    // Restored on show, saved on close.
    EXPECT_EQ(run.sizePos, QStringLiteral("10,20,640,480"));
    EXPECT_EQ(qx::GlobalFormatSettings()->ShortDateFormat, QStringLiteral("dd/mm/yyyy"));
    EXPECT_EQ(qx::GlobalFormatSettings()->LongDateFormat, QStringLiteral("dd/mm/yyyy hh:nn:ss"));
    EXPECT_EQ(qx::GlobalFormatSettings()->ShortTimeFormat, QStringLiteral("hh:nn"));
    EXPECT_EQ(qx::GlobalFormatSettings()->LongTimeFormat, QStringLiteral("hh:nn:ss"));
    // The stored bounds are the window's outer ones, frame included.
    EXPECT_EQ(frame, QRect(10, 20, 640, 480));
    // grab() leaves out the window frame, so the picture may be narrower than the 640 outer
    // pixels, by 40 at most. A picture that was not saved loads as a null image of width 0 and
    // fails the lower limit.
    EXPECT_LE(QImage(png).width(), 640);
    EXPECT_GE(QImage(png).width(), 600);
    // Nothing went wrong: the log has only the attempts on the file before it was made.
    const QStringList logLines = readAll(logPath()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Without this check an empty log would pass the loop below without a single comparison.
    EXPECT_FALSE(logLines.isEmpty());
    for (const QString& line : logLines)
        EXPECT_TRUE(line.contains(QStringLiteral("[Base de datos] ")) && line.contains(QStringLiteral("consultorio.fdb: no se pudo conectar")))
            << line.toStdString();
}

TEST_F(StartUpTest, LaterStartOpensTheStoredDatabaseAndCreatesTheTablesOfNewClasses)
{
    broker_.addClass(TEntidadPrueba::StaticClass());
    ASSERT_EQ(start(headless()).exitCode, kExitOk);
    // The broker still holds the first class, so the second run meets one class whose table exists
    // and one whose table it must create.
    broker_.addClass(TEntidadOtra::StaticClass());
    HostOptions again = headless();
    again.database.clear();  // the stored setting is enough now
    const StartRun run = start(again);
    EXPECT_EQ(run.exitCode, kExitOk);
    EXPECT_EQ(run.tables, (QStringList{QStringLiteral("PRUEBA"), QStringLiteral("OTRA")}));
}

TEST_F(StartUpTest, WithoutDatabaseTheProgramClosesBeforeLoadingModules)
{
    broker_.addClass(TEntidadPrueba::StaticClass());
    const StartRun run = start(headless(false));
    EXPECT_EQ(run.exitCode, kExitNoDatabase);
    // An exact match means that neither the module validation text nor the menu text was written:
    // the run ended before both steps.
    EXPECT_EQ(run.texts, kStartTexts);
    EXPECT_FALSE(QFileInfo::exists(databasePath()));
    // The window never showed, so the stored bounds are left alone.
    EXPECT_TRUE(run.sizePos.isEmpty()) << run.sizePos.toStdString();
}

TEST_F(StartUpTest, InstanceNameJoinsTheCaption)
{
    ConfigManager().saveString(QStringLiteral("General/Instancia"), QStringLiteral("Consultorio Sur"));
    const StartRun run = start(headless());
    // The instance name follows the usual caption after " - "; without one the caption is just
    // "Quelvix 1.0", as the first test expects.
    EXPECT_EQ(run.title, QStringLiteral("Quelvix 1.0 - Consultorio Sur"));
}

namespace {

// Makes start-up fail at a known point: building the menus throws, and the createMainForm hook
// puts this form in place of the usual one.
class TFailingMainForm : public TQuelvixMainForm {
public:
    void BuildMenus() override { throw qx::Exception(QStringLiteral("El menú no pudo armarse")); }
};

}  // namespace

TEST_F(StartUpTest, ErrorEscapingTheMainBlockIsLoggedAndEndsWithFailure)
{
    HostHooks hooks;
    hooks.createMainForm = [] { return new TFailingMainForm; };
    const StartRun run = start(headless(), hooks);
    EXPECT_EQ(run.exitCode, kExitError);
    const QString log = readAll(logPath());
    EXPECT_TRUE(log.contains(QStringLiteral("error  El menú no pudo armarse"))) << log.toStdString();
    // Masks the permissions with the read and write bits of group and others, and nothing may
    // remain. Mode 0600 gives 0 and passes; 0640 would leave the group's read bit and fail.
    EXPECT_EQ(QFileInfo(logPath()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

TEST_F(StartUpTest, ValidationFailureIsLoggedWithTheClassNameAndSetUpGoesOn)
{
    broker_.addClass(TEntidadPrueba::StaticClass());
    // This start, with a sound class alone, creates the database and its table, so the faulty
    // class is the one new thing in the second run.
    ASSERT_EQ(start(headless()).exitCode, kExitOk);
    broker_.addClass(TEntidadRota::StaticClass());
    const StartRun run = start(headless());
    EXPECT_EQ(run.exitCode, kExitOk);
    // The sound class keeps its table and the run still ends normally: one failing class does not
    // stop the others.
    EXPECT_EQ(run.tables, QStringList{QStringLiteral("PRUEBA")});
    const QString log = readAll(logPath());
    EXPECT_TRUE(log.contains(QStringLiteral("[Rota]"))) << log.toStdString();
}

// A first start with real dialogs, offscreen: the splash never covers a question (answered by
// the test's hook) nor the connection dialog (a real modal window, answered with Enter as a
// receptionist would), and it is back once each is gone.
TEST_F(StartUpTest, SplashStepsBackWhileAQuestionOrTheConnectionDialogIsShown)
{
    broker_.addClass(TEntidadPrueba::StaticClass());
    HostOptions options = headless();
    options.headless = false;
    // A QPointer turns null when its object is destroyed, so splashState can be called at any time
    // and reports a destroyed splash as hidden.
    QPointer<TEstatus> splash;
    QStringList seen;
    auto splashState = [&] { return splash && splash->isVisible() ? QStringLiteral("a la vista") : QStringLiteral("oculta"); };
    HostHooks hooks;
    hooks.statusCreated = [&](TEstatus* status) {
        splash = status;
        // Connected after the splash's own handlers: they have run when these look.
        QObject::connect(qx::DialogWatch(), &qx::TDialogWatch::questionAnswered, status,
                         [&] { seen << QStringLiteral("respondida: ") + splashState(); });
    };
    qx::SetDialogHook([&](const QString& msg, qx::TMsgDlgType, qx::TMsgDlgButtons buttons) {
        // Recorded while the question is open, cut to 40 characters; the expected list cuts the
        // long question the same way.
        seen << msg.left(40) + QStringLiteral(": ") + splashState();
        if (msg == RS_CREATE_DATABASE()) return int(qx::mrYes);
        // Yes when the question offers it, otherwise OK, which covers plain messages.
        return int(buttons & qx::mbYes ? qx::mrYes : qx::mrOk);
    });
    QString offered;
    // start() does not return while a dialog is open, but a modal dialog runs its own event loop.
    // The timer fires inside that loop and lets the test act on the dialog.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TBDDataForm*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        // The user name is read before Enter is pressed, since that key press ends the dialog.
        offered = dialog->Usuario();
        seen << QStringLiteral("conexión: ") + splashState();
        QTest::keyClick(dialog->EUsuario, Qt::Key_Return);
    });
    poll.start();
    const StartRun run = start(options, hooks);
    poll.stop();
    // The hook holds references to locals of this test and must be gone before they are.
    qx::SetDialogHook({});

    EXPECT_EQ(run.exitCode, kExitOk);
    EXPECT_EQ(run.tables, QStringList{QStringLiteral("PRUEBA")});
    EXPECT_EQ(offered, QStringLiteral("SYSDBA"));
    // The exit question comes after set-up asked the splash to close: it stays out of sight.
    const QStringList expected = {
        QStringLiteral("conexión: oculta"),
        RS_CREATE_DATABASE().left(40) + QStringLiteral(": oculta"),
        QStringLiteral("respondida: a la vista"),
        QStringLiteral("¿Desea salir de Quelvix?: oculta"),
        QStringLiteral("respondida: oculta"),
    };
    // Joined into one string, so a failure prints both sequences in full.
    EXPECT_EQ(seen.join(QStringLiteral(" | ")).toStdString(), expected.join(QStringLiteral(" | ")).toStdString());
}

// First starts over new databases with the clinical histories (charts.qx) and the visited
// records (historial.qx), each question answered by clicking the real dialog's button: each
// class is asked about its table at most once, none after an answer to all, and each table is
// there exactly when its answer said so.
TEST_F(StartUpTest, FirstStartAsksEachClassAboutItsTableOnceWhateverTheAnswers)
{
    const QString modules = dir_.filePath(QStringLiteral("modulos"));
    // QFile::copy does not create the target folder.
    QDir().mkpath(modules);
    for (const QString& file : {QStringLiteral(QX_CHARTS_MODULE), QStringLiteral(QX_HISTORIAL_MODULE)})
        ASSERT_TRUE(QFile::copy(file, modules + QLatin1Char('/') + QFileInfo(file).fileName()));
    // A button's text() keeps the "&" of its shortcut key, so the captions must carry it in the
    // same place to match.
    const QString si = QStringLiteral("&Sí"), no = QStringLiteral("&No"), siTodo = QStringLiteral("Sí a &Todo"),
                  noTodo = QStringLiteral("N&o a Todo");
    const QString hc = QStringLiteral("Historia Clínica"), hist = QStringLiteral("Historial");
    // With {no, siTodo} both classes are asked about, the first table is refused and the second
    // created. With {siTodo} one question settles both, so asked holds a single name.
    struct Case {
        QStringList clicks;  // in the order of the questions
        QStringList asked;   // the classes named by the table questions
        bool hclinica, historial;
    } cases[] = {
        {{siTodo}, {hc}, true, true},
        {{noTodo}, {hc}, false, false},
        {{si, si}, {hc, hist}, true, true},
        {{no, no}, {hc, hist}, false, false},
        {{no, siTodo}, {hc, hist}, false, true},
        {{si, noTodo}, {hc, hist}, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString label = c.clicks.join(QLatin1Char(' '));
        HostOptions options = headless();
        options.headless = false;
        options.modules = modules;
        // Each case gets its own file, caso1.fdb to caso6.fdb, so no table from an earlier answer
        // is there.
        options.database = dir_.filePath(QStringLiteral("bases/caso%1.fdb").arg(++n));
        QStringList asked, unexpected;
        QTimer poll;
        poll.setInterval(20);
        // Each tick deals with one modal window at most; whatever opens next waits for a later
        // tick.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible()) return;
            if (auto* connection = qobject_cast<TBDDataForm*>(modal)) {
                QTest::keyClick(connection->EUsuario, Qt::Key_Return);
                return;
            }
            auto* question = qobject_cast<TDialogoForm*>(modal);
            if (!question) return;
            const QString msg = question->getMensaje();
            // Yes is the answer to whatever is not a table question, such as creating the database
            // or leaving the program.
            QString caption = si;
            static const QRegularExpression table(QStringLiteral("^La base de datos no posee la estructura requerida por (.*)\\. "));
            if (const QRegularExpressionMatch m = table.match(msg); m.hasMatch()) {
                // The number of questions already recorded picks the click: the first finds 0 and
                // takes clicks[0], the second takes clicks[1]. So the name is added after the
                // choice. A question beyond the list gets Yes and shows up as a surplus name in
                // the comparison.
                if (asked.size() < c.clicks.size()) caption = c.clicks[asked.size()];
                asked << m.captured(1);
            } else if (msg != RS_CREATE_DATABASE() && !msg.startsWith(QStringLiteral("¿Desea salir de"))) {
                // An unknown question is still answered, so the run goes on, and the test fails at
                // the end with its text.
                unexpected << msg;
            }
            for (QPushButton* b : question->findChildren<QPushButton*>())
                if (b->isVisible() && b->text() == caption) {
                    // The click can close the dialog, so the handler returns without touching it
                    // again.
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
            unexpected << QStringLiteral("sin botón ") + caption + QStringLiteral(": ") + msg;
            // With no matching button the dialog is dismissed; left open, it would keep the run
            // from ending.
            question->reject();
        });
        poll.start();
        // Both start as false, so a run that does not reach the hook fails in the cases that
        // expect a table.
        bool hclinica = false, historial = false;
        HostHooks hooks;
        hooks.afterSetUp = [&](TMainForm* main) {
            hclinica = tableExists(main->DataModule()->Connection(), QStringLiteral("HCLINICA"));
            historial = tableExists(main->DataModule()->Connection(), QStringLiteral("HISTORIAL"));
        };
        // A non-fatal check, so the timer is still stopped and the remaining cases run after a
        // failure.
        EXPECT_EQ(RunQuelvix(options, hooks), kExitOk) << label.toStdString();
        poll.stop();
        EXPECT_EQ(asked.join(QStringLiteral(", ")).toStdString(), c.asked.join(QStringLiteral(", ")).toStdString())
            << label.toStdString();
        EXPECT_TRUE(unexpected.isEmpty()) << label.toStdString() << ": " << unexpected.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(hclinica, c.hclinica) << label.toStdString();
        EXPECT_EQ(historial, c.historial) << label.toStdString();
    }
}
