// The configuration window's other pages: module pages docked once each (also a page that
// several modules offer), accept and cancel across them past a failing one, a page asking to
// be shown, the report frames of entities with several reports, and the custom report header
// kept packed in its setting.
#include "host/tests/HostTestSupport.h"

#include "host/HostDataModule.h"
#include "host/UAMain.h"
#include "host/UConfigInfFrame.h"
#include "host/UConfiguracion.h"

#include "framework/core/UBDDataForm.h"
#include "framework/core/Udialogo.h"
#include "framework/views/UFRBaseReport.h"
#include "framework/views/UModuloConfig.h"
#include "moduleruntime/UAConfigManager.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Rtf.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using namespace qx;
using namespace qx::test;

// Defines a report class tied to an entity and a report name, the two texts under which the tests
// later find it in the broker and the settings.
#define PAGE_TEST_REPORT(T, Entidad, Name)                                \
    class T : public TFRBaseReport {                                      \
        QX_REPORT_CLASS(T, TFRBaseReport)                                 \
    public:                                                               \
        static QString ClaseEntidad() { return QStringLiteral(Entidad); } \
        static QString Nombre() { return QStringLiteral(Name); }          \
    };                                                                    \
    QX_DEFINE_REPORT_CLASS(T)

// Persona gets two reports and Cliente one, the difference that decides below whether an entity
// gets a frame.
PAGE_TEST_REPORT(TListadoPersonas, "Persona", "Listado")
PAGE_TEST_REPORT(TEtiquetasPersonas, "Persona", "Etiquetas")
PAGE_TEST_REPORT(TFichaCliente, "Cliente", "Ficha")

namespace {

// Runs the main window over a real test database and a folder of chosen modules. SetUp connects
// the data module, and start() then builds the window, once or more in a test, and returns its
// configuration window.
class ConfigPaginasTest : public HostFixture {
protected:
    QStringList logged;

    void SetUp() override
    {
        HostFixture::SetUp();
        // Answers Yes to each message dialog, so none waits for a user.
        qx::SetDialogHook([](const QString&, qx::TMsgDlgType, qx::TMsgDlgButtons) { return int(qx::mrYes); });
        c().saveString(QString(), c().ProgramFolder());
        // The database path is split into its folder and its name without the last extension:
        // "/x/bench.fdb" is stored as "/x" and "bench". Both must be saved before the data module
        // gets the configuration manager, since the connection is checked right after that.
        c().saveString(QStringLiteral("DBDir/Directorio"), QFileInfo(databasePath()).path());
        c().saveString(QStringLiteral("DB"), QFileInfo(databasePath()).completeBaseName());
        // dm_ is still null here. The lambda captures this and reads dm_ only when credentials are
        // asked for.
        dialog_ = CreateHeadlessConnectionDialog([this] { return DefaultCredentials(dm_.get()); });
        dm_ = CreateHostDataModule();
        dm_->SetConfigManager(&c());
        ASSERT_TRUE(dm_->Connected());
    }
    void TearDown() override
    {
        // Taken down from the user to the used: the window first, then the manager's link to the
        // database, then the data module. main_ is null when a test never started the window or
        // already released it.
        if (main_) main_->Destroy();
        main_.reset();
        c().setUseDatabase(nullptr);
        dm_.reset();
        dialog_.reset();
        qx::SetDialogHook({});
        HostFixture::TearDown();
    }
    TOrvConfigManager& c() { return ConfigManager(); }
    // The program set up over a folder holding these module files.
    TConfiguracionForm& start(const QStringList& files)
    {
        const QString folder = dir_.filePath(QStringLiteral("modulos"));
        // Emptied first, so a second start() in one test does not find the modules of the first.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        for (const QString& f : files) QFile::link(f, QDir(folder).filePath(QFileInfo(f).fileName()));
        // A test that calls start() again must destroy and release the earlier window first,
        // because this assignment would delete it without calling Destroy().
        main_ = std::make_unique<TQuelvixMainForm>();
        main_->Construct();
        main_->SetModulesFolder(folder);
        main_->SetDataModule(dm_.get());
        main_->SetConfigManager(&c());
        // The folder, the data module and the manager are all set before this call, which works
        // from them.
        main_->setUpApplication();
        // Connected after the set-up, so logged holds only messages from later work, such as
        // accepting and cancelling.
        main_->Configuracion()->OnLogError = [this](const QString& m) { logged << m; };
        return *main_->Configuracion();
    }
    static QString page(const char* module) { return QStringLiteral(QX_PAGES_DIR "/") + QString::fromLatin1(module) + QStringLiteral(".qx"); }
    static QStringList tabs(const TConfiguracionForm& f)
    {
        QStringList out;
        // Hidden tabs are left out, so a page that exists but is not visible counts as absent.
        for (int i = 0; i < f.PageControl1->count(); ++i)
            if (f.PageControl1->isTabVisible(i)) out << f.PageControl1->tabText(i);
        return out;
    }
    QString get(const QString& path) { return c().getString(path); }

    std::unique_ptr<TBDDataForm> dialog_;
    std::unique_ptr<THostDataModule> dm_;
    std::unique_ptr<TQuelvixMainForm> main_;
};

}  // namespace

TEST_F(ConfigPaginasTest, EachModulePageIsDockedOnce)
{
    TConfiguracionForm& f = start({page("modpaginauno"), QStringLiteral(QX_HISTORIAL_MODULE)});
    EXPECT_EQ(tabs(f), (QStringList{"&General", "Historial", "Uno"})) << "in file-name order, after the window's own";
    EXPECT_EQ(f.ModulePages().size(), 2);
    // The modules are offered twice more; pages already docked must not be added again.
    f.AddModules(main_->Modulos());
    f.AddModules(main_->Modulos());
    EXPECT_EQ(tabs(f), (QStringList{"&General", "Historial", "Uno"}));
    // Destroy() comes before the release so that f can still be asked for its pages.
    main_->Destroy();
    EXPECT_TRUE(f.ModulePages().isEmpty()) << "the pages leave before their modules";
    main_.reset();

    // Both modules offer the same page, which must give a single tab.
    TConfiguracionForm& shared = start({page("modcompartida1"), page("modcompartida2")});
    EXPECT_EQ(tabs(shared), (QStringList{"&General", "Compartida"}));
}

TEST_F(ConfigPaginasTest, AcceptAndCancelReachEveryPagePastOneThatFails)
{
    // "modpaginados" sorts before "modpaginauno", so the failing page comes first and the other
    // one proves that the loop goes on.
    TConfiguracionForm& f = start({page("modpaginados"), page("modpaginauno")});
    const QList<TConfiguracionModuloForm*> pages = f.ModulePages();
    ASSERT_EQ(pages.size(), 2);
    // Makes page Dos fail. It stays set, so the cancel further down meets the same failure.
    c().saveString(QStringLiteral("Prueba/FallaDos"), QStringLiteral("1"));
    // Each page gets its own text, such as "Uno nuevo", so a saved value shows which page wrote
    // it.
    for (TConfiguracionModuloForm* p : pages) p->findChild<QLineEdit*>()->setText(p->objectName() + QStringLiteral(" nuevo"));
    f.AAceptarExecute();
    EXPECT_TRUE(get("Prueba/Dos").isEmpty());
    EXPECT_EQ(get("Prueba/Uno"), "Uno nuevo") << "the page after the failing one saves";
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("la página no pudo guardar"))) << logged[0].toStdString();

    // Cleared so that the cancel's single message is counted alone.
    logged.clear();
    f.ACancelarExecute();
    // Dos leaves its mark although its failure is logged, so the cancel did reach it.
    EXPECT_EQ(get("Prueba/CanceladoDos"), "1");
    EXPECT_EQ(get("Prueba/CanceladoUno"), "1") << "the page after the failing one cancels";
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("la página no pudo cancelar")));
}

TEST_F(ConfigPaginasTest, APageAskingToBeShownOpensTheWindowOnItsTab)
{
    TConfiguracionForm& f = start({page("modpaginados"), page("modpaginauno")});
    TConfiguracionModuloForm* uno = nullptr;
    for (TConfiguracionModuloForm* p : f.ModulePages())
        if (p->objectName() == QLatin1String("Uno")) uno = p;
    ASSERT_TRUE(uno);
    int shownTab = -1;
    // ShowMe() returns only when the window closes, so the click is queued beforehand and runs in
    // the window's event loop. The tab index is read before the click closes it.
    QTimer::singleShot(0, &f, [&] {
        shownTab = f.PageControl1->currentIndex();
        QTest::mouseClick(f.Button1, Qt::LeftButton);
    });
    EXPECT_EQ(uno->ShowMe(), qx::mrOk);
    EXPECT_EQ(shownTab, f.PageControl1->indexOf(uno));
    // The second button gives the other result, mrCancel.
    QTimer::singleShot(0, &f, [&] { QTest::mouseClick(f.Button2, Qt::LeftButton); });
    EXPECT_EQ(uno->ShowMe(), qx::mrCancel);
}

TEST_F(ConfigPaginasTest, EntitiesWithSeveralReportsGetAFrameWhoseDefaultTheBrokerFollows)
{
    // The broker is shared by the whole process, so the classes added here are removed at the end,
    // or later tests would find them.
    TDEReportBroker& reports = ReportBroker();
    reports.addClass(TFichaCliente::StaticClass());
    TConfiguracionForm& f = start({});
    EXPECT_EQ(tabs(f), QStringList{"&General"}) << "one report: no frame, no page";
    EXPECT_TRUE(f.ReportFrames().isEmpty());

    reports.addClass(TListadoPersonas::StaticClass());
    reports.addClass(TEtiquetasPersonas::StaticClass());
    // Saved before AddModules(), which reads it to preselect the report.
    c().saveString(QStringLiteral("General/Informes/Persona"), QStringLiteral("Listado"));
    // The module list has not changed; the call makes the window look at the registered reports
    // again.
    f.AddModules(main_->Modulos());
    EXPECT_EQ(tabs(f), (QStringList{"&General", "&Informes"}));
    ASSERT_EQ(f.ReportFrames().size(), 1);
    TConfigInformeFrame* frame = f.ReportFrames()[0];
    EXPECT_EQ(frame->objectName(), "cifPersona");
    EXPECT_EQ(frame->title(), "Persona");
    EXPECT_TRUE(frame->Checked());
    EXPECT_EQ(frame->Seleccion(), "Listado");
    // The broker follows the stored choice at once, before anything is accepted.
    EXPECT_EQ(reports.entry(QStringLiteral("Persona"))->PreSel, TListadoPersonas::StaticClass());

    f.show();
    // Clicks 6 pixels from the left edge, on the box itself, because the middle of a wide check
    // box can lie beyond its label and miss.
    QTest::mouseClick(frame->CheckBox1, Qt::LeftButton, {}, QPoint(6, frame->CheckBox1->height() / 2));
    EXPECT_TRUE(frame->Seleccion().isEmpty()) << "unchecking clears the choice";
    f.AAceptarExecute();
    EXPECT_EQ(get("General/Informes/Persona"), "");
    EXPECT_EQ(reports.entry(QStringLiteral("Persona"))->PreSel, nullptr);
    f.show();
    QTest::mouseClick(frame->CheckBox1, Qt::LeftButton, {}, QPoint(6, frame->CheckBox1->height() / 2));
    // "Etiquetas" is chosen although "Listado" was registered first and had been the earlier
    // choice.
    EXPECT_EQ(frame->Seleccion(), "Etiquetas") << "checking takes the first report (sorted)";
    f.AAceptarExecute();
    EXPECT_EQ(get("General/Informes/Persona"), "Etiquetas");
    EXPECT_EQ(reports.entry(QStringLiteral("Persona"))->PreSel, TEtiquetasPersonas::StaticClass());
    // An entity with one report has no frame, so accepting writes no setting for it.
    EXPECT_TRUE(get("General/Informes/Cliente").isEmpty());
    reports.removeClass(TEtiquetasPersonas::StaticClass());
    reports.removeClass(TListadoPersonas::StaticClass());
    reports.removeClass(TFichaCliente::StaticClass());
}

TEST_F(ConfigPaginasTest, TheCustomHeaderIsKeptPackedInItsSetting)
{
    // Two reports for one entity bring up the reports page; a single one would not, as the test
    // above shows.
    ReportBroker().addClass(TListadoPersonas::StaticClass());
    ReportBroker().addClass(TEtiquetasPersonas::StaticClass());
    TConfiguracionForm& f = start({});
    f.show();
    QTextEdit* editor = f.RichEdit1;
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("Consultorio "));
    // Bold and italic are switched on after the first word, so the text has two formats, and the
    // accented name also tests characters outside ASCII.
    QTest::mouseClick(f.findChild<QToolButton*>(QStringLiteral("TBNegrita")), Qt::LeftButton);
    QTest::mouseClick(f.findChild<QToolButton*>(QStringLiteral("TBCursiva")), Qt::LeftButton);
    editor->insertPlainText(QStringLiteral("Núñez"));
    // Taken before accepting, as the reference for the stored value.
    const QByteArray rtf = DocumentToRtf(*editor->document());
    f.AAceptarExecute();
    const QString stored = get("General/Informes/Personalizada");
    // Two bytes go into each character, plus one character more: 300 and 301 bytes both give 151.
    // Unpacking can therefore return extra bytes at the end, which left() cuts off.
    EXPECT_EQ(stored.size(), rtf.size() / 2 + 1);
    EXPECT_EQ(UnpackBytesFromString(stored).left(rtf.size()), rtf);
    // A lone surrogate is not valid UTF-16 and could be lost when the setting is converted to
    // another encoding.
    for (QChar ch : stored) EXPECT_FALSE(ch.isSurrogate());
    QTextDocument back;
    RtfToDocument(UnpackBytesFromString(stored), back);
    EXPECT_EQ(back.toPlainText(), "Consultorio Núñez");

    // Read again at the next opening.
    TConfiguracionForm again;
    again.SetConfigManager(&c());
    // No modules are needed: the header belongs to the window's own settings and is read in this
    // call.
    again.AddModules({});
    EXPECT_EQ(again.RichEdit1->toPlainText(), "Consultorio Núñez");
    QTextCursor at(again.RichEdit1->document());
    // "Consultorio " has 12 characters, so position 14 is inside the name. charFormat() describes
    // the character before the position, here the "ú" at index 13.
    at.setPosition(14);
    EXPECT_TRUE(at.charFormat().fontItalic());

    // An odd number of bytes comes back whole.
    const QByteArray odd("{\\rtf1 x}");
    // The text has 9 bytes; the check keeps the case odd if the text is ever edited.
    ASSERT_EQ(odd.size() % 2, 1);
    EXPECT_EQ(UnpackBytesFromString(PackBytesInString(odd)).left(odd.size()), odd);
    ReportBroker().removeClass(TEtiquetasPersonas::StaticClass());
    ReportBroker().removeClass(TListadoPersonas::StaticClass());
}

// The help menu gets one entry per loaded module, after "&General", each opening that
// module's help (its position in the load order as the entry's tag).
TEST_F(ConfigPaginasTest, EachLoadedModuleHasItsHelpEntry)
{
    start({page("modpaginados"), QStringLiteral(QX_HISTORIAL_MODULE)});
    QStringList captions;
    QList<int> tags;
    for (QAction* a : main_->Ayuda1->actions()) {
        captions << a->text();
        if (auto* t = qobject_cast<qx::TAction*>(a)) tags << t->Tag;
    }
    // An assertion, because the fixed indexes below need three entries.
    ASSERT_EQ(captions.size(), 3) << captions.join(" | ").toStdString();
    EXPECT_EQ(captions[0], "&General");
    EXPECT_EQ(captions[1], "Historial") << "the module's version record names it";
    EXPECT_FALSE(captions[2].isEmpty());
    // The first tag belongs to "&General" and is skipped. The other two are positions in the load
    // order, counted from 0.
    EXPECT_EQ(tags.mid(1), (QList<int>{0, 1}));
}
