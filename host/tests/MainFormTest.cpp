// The main window's own rules: validation passes, window bounds, names, the status strip,
// and the status window's minimum display time.
#include "host/tests/HostTestSupport.h"

#include "host/Estatus.h"
#include "host/HostDataModule.h"
#include "host/UAEstatus.h"
#include "host/UAMain.h"
#include "host/USynLoging.h"

#include "framework/core/UBDDataForm.h"
#include "framework/core/Udialogo.h"
#include "moduleruntime/UAConfigManager.h"

#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using namespace qx::test;

namespace {

// Counts the structure questions and answers them with Yes.
struct AnswerYes {
    int questions = 0;
    // The hook captures this object, so the destructor removes it; left in place, the next dialog
    // would call into a dead object. Every message gets Yes, but only those containing
    // "estructura" are counted.
    AnswerYes()
    {
        qx::SetDialogHook([this](const QString& msg, qx::TMsgDlgType, qx::TMsgDlgButtons) {
            if (msg.contains(QStringLiteral("estructura"))) ++questions;
            return int(qx::mrYes);
        });
    }
    ~AnswerYes() { qx::SetDialogHook({}); }
};

// Marks every creation as successful, whatever happened.
class TCredulousMainForm : public TQuelvixMainForm {
public:
    int creations = 0;
    void OnCreateTable(TDataEntity*) override
    {
        ++creations;
        // Setting the flag without looking at the table makes the validation loop believe it must
        // run again.
        FTableCreated = true;
    }
};

// Counts the opens of its instances.
class TEntidadContada : public TEntidadPrueba {
    QX_ENTITY_CLASS(TEntidadContada, TEntidadPrueba)
public:
    // Shared by all instances and never reset, so tests compare it with an earlier reading.
    static inline int opens = 0;
    static QString Clase() { return QStringLiteral("Contada"); }
    static void getCreateSQL(QStringList& l)
    {
        l = {QStringLiteral("CREATE TABLE CONTADA (CODIGO INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40));")};
    }
    QString table() const override { return QStringLiteral("CONTADA"); }
    void Open() override
    {
        // Counted before the base call, so an open that throws counts too.
        ++opens;
        TEntidadPrueba::Open();
    }
};

// Swallows a failed open, as the validated layer does: the broker keeps the class.
class TEntidadCallada : public TEntidadOtra {
    // Table and script are inherited, so creating this class's table creates OTRA.
    QX_ENTITY_CLASS(TEntidadCallada, TEntidadOtra)
public:
    static QString Clase() { return QStringLiteral("Callada"); }
    void Open() override
    {
        try {
            TEntidadOtra::Open();
        } catch (const std::exception&) {
        }
    }
};

QX_DEFINE_ENTITY_CLASS(TEntidadContada)
QX_DEFINE_ENTITY_CLASS(TEntidadCallada)

}  // namespace

class ValidationPassTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        ConfigManager().saveString(QString(), ConfigManager().ProgramFolder());
        // The database path is stored in two parts, folder and file name, before the data module
        // receives this configuration and must be connected.
        ConfigManager().saveString(QStringLiteral("DBDir/Directorio"), QFileInfo(databasePath()).path());
        ConfigManager().saveString(QStringLiteral("DB"), QFileInfo(databasePath()).fileName());
        // The lambda reads dm_ when it is called, not here, where dm_ is still null; this lets the
        // dialog exist before the data module.
        dialog_ = CreateHeadlessConnectionDialog([this] { return DefaultCredentials(dm_.get()); });
        dm_ = CreateHostDataModule();
        dm_->SetConfigManager(&ConfigManager());
        ASSERT_TRUE(dm_->Connected());
        // Classes join after the connection, so that only the passes meet their tables.
        broker_.SetDataBase(dm_->Connection());
    }
    void TearDown() override
    {
        // Entities are cleaned and the configuration lets go of the database while the data module
        // still exists; then the module goes, before the dialog that was made ahead of it.
        for (int i = 0; i < broker_.ClassCount(); ++i) broker_.findData(broker_.GetClass(i)->Clase())->CleanEntities();
        ConfigManager().setUseDatabase(nullptr);
        dm_.reset();
        dialog_.reset();
        HostFixture::TearDown();
    }

    // Gives a form of the asked type wired to the data module and the configuration, and routes
    // the broker's table creations to it. The callback holds a raw pointer, so the form must be
    // alive whenever a table is created.
    template <class Form>
    std::unique_ptr<Form> form()
    {
        auto f = std::make_unique<Form>();
        f->Construct();
        f->SetDataModule(dm_.get());
        f->SetConfigManager(&ConfigManager());
        broker_.setOnCreate([raw = f.get()](TDataEntity* e) { raw->OnCreateTable(e); });
        return f;
    }

    AnswerYes yes_;
    std::unique_ptr<TBDDataForm> dialog_;
    std::unique_ptr<THostDataModule> dm_;
};

TEST_F(ValidationPassTest, MissingTablesAreCreatedAndOneQuietPassEndsTheLoop)
{
    broker_.addClass(TEntidadPrueba::StaticClass());
    broker_.addClass(TEntidadSimple::StaticClass());
    broker_.addClass(TEntidadOtra::StaticClass());
    auto main = form<TQuelvixMainForm>();
    // The first pass creates both tables, which calls for a second; that one creates nothing and
    // ends the loop, giving 2. TEntidadSimple's table is missing too, but it adds neither a pass
    // nor a question.
    EXPECT_EQ(main->ValidateEntityClasses(), 2);
    EXPECT_TRUE(tableExists(dm_->Connection(), QStringLiteral("PRUEBA")));
    EXPECT_TRUE(tableExists(dm_->Connection(), QStringLiteral("OTRA")));
    // One question per missing table, none in the quiet pass.
    EXPECT_EQ(yes_.questions, 2);
    EXPECT_EQ(main->CurrModule(), QStringLiteral("Otra"));
    // The instances went back to the broker.
    EXPECT_TRUE(broker_.findData(QStringLiteral("Prueba"))->Usadas(TEntityType::etMain).empty());
}

TEST_F(ValidationPassTest, FirstPassOpensOnlyWhatTheBrokersValidationCouldNotOpen)
{
    broker_.addClass(TEntidadContada::StaticClass());
    auto main = form<TQuelvixMainForm>();
    // Created and opened by the broker: the pass leaves it alone.
    broker_.ValidateClasses();
    ASSERT_TRUE(tableExists(dm_->Connection(), QStringLiteral("CONTADA")));
    int opens = TEntidadContada::opens;
    EXPECT_EQ(main->ValidateEntityClasses(), 1);
    EXPECT_EQ(TEntidadContada::opens, opens);

    // Declined while the broker validated outside the start-up's round of questions: the pass
    // asks again and opens it.
    broker_.addClass(TEntidadCallada::StaticClass());
    // This replaces the hook of yes_, so the broker's validation meets a No and Callada swallows
    // its failed open.
    qx::SetDialogHook([](const QString&, qx::TMsgDlgType, qx::TMsgDlgButtons) { return int(qx::mrNo); });
    broker_.ValidateClasses();
    EXPECT_FALSE(tableExists(dm_->Connection(), QStringLiteral("OTRA")));
    qx::SetDialogHook([](const QString&, qx::TMsgDlgType, qx::TMsgDlgButtons) { return int(qx::mrYes); });
    opens = TEntidadContada::opens;
    // Pass 1 creates OTRA through Callada and skips Contada; the creation brings pass 2, which
    // opens both and creates nothing.
    EXPECT_EQ(main->ValidateEntityClasses(), 2);
    EXPECT_TRUE(tableExists(dm_->Connection(), QStringLiteral("OTRA")));
    // Only the pass after the creation opens the class the broker had opened.
    EXPECT_EQ(TEntidadContada::opens, opens + 1);
}

// A pass after a creation opens every class again, but a class declined in the first pass
// keeps its No: it is neither asked again nor created.
TEST_F(ValidationPassTest, AClassDeclinedInOnePassIsNotAskedAgainInTheNext)
{
    broker_.addClass(TEntidadPrueba::StaticClass());
    broker_.addClass(TEntidadOtra::StaticClass());
    auto main = form<TQuelvixMainForm>();
    QStringList asked;
    qx::SetDialogHook([&](const QString& msg, qx::TMsgDlgType, qx::TMsgDlgButtons) {
        asked << msg;
        return int(asked.size() == 1 ? qx::mrNo : qx::mrYes);
    });
    // Pass 1 asks about Prueba, gets No, then about Otra, gets Yes and creates it; pass 2 follows
    // from that creation and asks nothing, so 2 passes and 2 questions.
    EXPECT_EQ(main->ValidateEntityClasses(), 2);
    EXPECT_EQ(asked.size(), 2) << asked.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(tableExists(dm_->Connection(), QStringLiteral("PRUEBA")));
    EXPECT_TRUE(tableExists(dm_->Connection(), QStringLiteral("OTRA")));
    TLogger::Close();  // the declined open was logged in this test's folder
}

TEST_F(ValidationPassTest, FailedCreationDoesNotRepeatThePassAndIsLoggedWithTheClass)
{
    broker_.addClass(TEntidadRota::StaticClass());
    auto main = form<TQuelvixMainForm>();
    EXPECT_EQ(main->ValidateEntityClasses(), 1);
    EXPECT_FALSE(main->TableCreated());
    TLogger::Close();
    const QString log = readAll(logPath());
    const int exc = log.indexOf(QStringLiteral("EXC "));
    const int err = log.indexOf(QStringLiteral("error  [Rota]:"));
    // A text not found gives -1, so this check must stand beside the next: with exc at -1, any
    // error line found would pass the comparison.
    EXPECT_GE(exc, 0) << log.toStdString();
    EXPECT_GT(err, exc) << "the exception comes first, then the text: " << log.toStdString();
}

TEST_F(ValidationPassTest, PassesAreBoundedWhenEveryPassClaimsACreation)
{
    broker_.addClass(TEntidadRota::StaticClass());
    auto main = form<TCredulousMainForm>();
    const int passes = main->ValidateEntityClasses();
    // ROTA never comes to exist, so each pass tries again and the form claims success each time;
    // only the limit ends the loop. With one class, creations match passes one to one.
    EXPECT_EQ(passes, main->MaxValidationPasses());
    EXPECT_EQ(main->creations, passes);
    TLogger::Close();
    EXPECT_TRUE(readAll(logPath()).contains(QStringLiteral("se detuvo tras")));
}

class MainFormTest : public HostFixture {};

// A value that cannot be parsed whole leaves its own bound as it was and does not stop the others.
// From the start 1,5,300,200, the text "1,2,3x,400" gives 1,2,300,400: "3x" is not taken as 3. A
// surplus value spoils the fourth: with "7,8,500,300,9" the height stays 200.
TEST_F(MainFormTest, SizePosIsParsedValueByValue)
{
    struct Case {
        const char* text;
        QRect expected;
    } cases[] = {
        {"10,20,800,600", QRect(10, 20, 800, 600)},
        {"10,x,800,600", QRect(10, 5, 800, 600)},
        {"", QRect(1, 5, 300, 200)},
        {"30,40", QRect(30, 40, 300, 200)},
        {"1,2,3x,400", QRect(1, 2, 300, 400)},
        {"7,8,500,300,9", QRect(7, 8, 500, 200)},
    };
    {
        TQuelvixMainForm main;
        main.Construct();
        main.ApplySizePos(QStringLiteral("10,20,800,600"));
        EXPECT_EQ(main.SizePosText(), QStringLiteral("10,20,800,600"));
    }
    for (const Case& c : cases) {
        TQuelvixMainForm main;
        main.Construct();
        // Each case starts from known bounds, since a value left out keeps whatever the window
        // had.
        main.move(1, 5);
        main.resize(300, 200);
        main.ApplySizePos(QString::fromLatin1(c.text));
        const QRect got(main.x(), main.y(), main.width(), main.height());
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

TEST_F(MainFormTest, NamesFollowTheApplicationTitle)
{
    TQuelvixMainForm main;
    main.Construct();
    EXPECT_EQ(main.getAppName(), QStringLiteral("Quelvix"));
    // The title "Quelvix 1.0" loses its space and dot and goes to lower case.
    EXPECT_EQ(main.getDBName(), QStringLiteral("quelvix10"));
    EXPECT_EQ(main.getDemoDBName(), QStringLiteral("demoquelvix10"));
    EXPECT_EQ(main.getAcercaName(), QStringLiteral("Acerca de Quelvix"));
    EXPECT_EQ(main.AAbout->Caption(), QStringLiteral("Acerca de Quelvix"));
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Quelvix 1.0"));
    EXPECT_EQ(QuelvixMainForm(), &main);
    // The system menu is the only top-level entry and holds the entries in order.
    ASSERT_EQ(main.MainMenu1->actions().size(), 1);
    EXPECT_EQ(main.MainMenu1->actions()[0]->text(), QStringLiteral("&Sistema"));
    QStringList entries;
    for (QAction* a : main.Sistema1->actions())
        if (!a->isSeparator()) entries << a->text();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Acerca de Quelvix"), QStringLiteral("A&yuda"),
                                    QStringLiteral("Abrir In&forme"), QStringLiteral("&Configuración"),
                                    QStringLiteral("Sa&lir")}));
}

TEST_F(MainFormTest, StatusStripFollowsTheApplicationStatus)
{
    TQuelvixMainForm main;
    main.Construct();
    // A child of a hidden window is never visible, so without this the isVisible checks below
    // would say nothing about the strip.
    main.show();
    main.SetApplicationStatus(TApplicationStatus::asOk);
    EXPECT_FALSE(main.StaticText1->isVisible());

    main.SetApplicationStatus(TApplicationStatus::asDemo);
    EXPECT_TRUE(main.StaticText1->isVisible());
    EXPECT_EQ(main.StaticText1->text(), QStringLiteral("Demostración"));
    EXPECT_TRUE(main.StaticText1->font().underline());
    EXPECT_EQ(main.StaticText1->palette().color(QPalette::Window), QColor(0, 0, 255));
    EXPECT_TRUE(main.ServerInfo->toPlainText().contains(QStringLiteral("todos los cambios realizados se perderán")));
    main.grab().save(QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath(QStringLiteral("quelvix-demo.png")));

    // Coming straight from the demo state shows that the underline is taken off, not merely left
    // unset.
    main.SetApplicationStatus(TApplicationStatus::asClosing);
    EXPECT_EQ(main.StaticText1->text(), QStringLiteral("Cerrando.."));
    EXPECT_TRUE(main.StaticText1->font().bold());
    EXPECT_FALSE(main.StaticText1->font().underline());
    EXPECT_EQ(main.StaticText1->palette().color(QPalette::Window), QColor(Qt::yellow));
}

TEST_F(MainFormTest, ShowInfoSeparatesEntriesWithAnEmptyLine)
{
    TQuelvixMainForm main;
    main.Construct();
    main.ShowInfo(QStringLiteral("Turnos"), QStringLiteral("Listo."));
    // The blank line goes between entries: the first adds none before itself and the last leaves
    // none behind.
    main.ShowInfo(QStringLiteral("Pacientes"), QStringLiteral("Listo también."));
    EXPECT_EQ(main.ServerInfo->toPlainText(),
              QStringLiteral("Turnos\nListo.\n\nPacientes\nListo también."));
}

TEST_F(MainFormTest, StatusWindowStaysItsMinimumTimeThenGoesByItself)
{
    // The window deletes itself, so the test never does; the QPointer turns null when that
    // happens, which is what the last check reads.
    QPointer<TEstatus> status = new TQuelvixEstatus;
    EXPECT_EQ(status->Timer1->interval(), 5000);
    EXPECT_EQ(status->windowTitle(), QStringLiteral("Quelvix 1.0"));
    EXPECT_EQ(status->Estatus(), QStringLiteral("Iniciando Aplicación"));
    // Shortened from 5000 before showing, so the waits below can be brief: 150 ms falls inside
    // 400, and 150 + 400 passes it.
    status->Timer1->setInterval(400);
    status->show();
    status->SetEstatus(QStringLiteral("Iniciando.."));
    EXPECT_EQ(status->Estatus(), QStringLiteral("Iniciando.."));
    status->grab().save(QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath(QStringLiteral("quelvix-estatus.png")));
    QTest::qWait(150);
    status->close();
    // The early close is remembered but not yet carried out: the window stays visible while
    // Closed() is already true.
    EXPECT_TRUE(status->isVisible()) << "closed before its time";
    EXPECT_TRUE(status->Closed());
    QTest::qWait(400);
    // A deferred deletion may still be waiting in the event queue, so it is forced before the
    // pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(status.isNull()) << "still there after its time";
}
