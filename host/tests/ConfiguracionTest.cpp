// The configuration window's page "&General" offscreen: every setting loaded into its control
// and saved back in its form, the defaults, the "Botones" rule, the database name kept or
// reduced, forgotten credentials, the bounds, and ApplyConfig on the running main window.
#include "host/tests/HostTestSupport.h"

#include "host/HostDataModule.h"
#include "host/UAMain.h"
#include "host/UConfiguracion.h"

#include "framework/core/UBDDataForm.h"
#include "framework/core/Udialogo.h"
#include "framework/frames/UDEDBRichEditFrame.h"
#include "framework/views/UDEFormBroker.h"
#include "moduleruntime/UAConfigManager.h"
#include "platform/sys/Registry.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace qx::test;

namespace {

// Fixture for the window's own tests. Questions are answered Yes by the hook, so no test stops on
// a modal box, and c() and get() reach the same store that is handed to the form, which lets a
// test prepare a key, accept, and read back what was written.
class ConfiguracionTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        qx::SetDialogHook([](const QString&, qx::TMsgDlgType, qx::TMsgDlgButtons) { return int(qx::mrYes); });
    }
    void TearDown() override
    {
        // The hook is shared by the whole process, so it is emptied before the base fixture goes
        // and does not answer dialogs in later tests.
        qx::SetDialogHook({});
        HostFixture::TearDown();
    }
    TOrvConfigManager& c() { return ConfigManager(); }
    QString get(const QString& path) { return c().getString(path); }
    void clear(const QStringList& paths)
    {
        for (const QString& p : paths) c().deleteValue(p);
    }
};

}  // namespace

TEST_F(ConfiguracionTest, EverySettingLoadsIntoItsControlAndSavesBackInItsForm)
{
    using Check = std::function<bool(TConfiguracionForm&)>;
    // One row is one round trip: the stored text, what the control must show, and the text after
    // accepting. The saved form may differ from the stored one. "255" under Colores/Texto is the
    // number of clRed and comes back as "clRed", "true" under UsarFPO comes back as "-1", and text
    // that is no color falls back to the control's default, clWindow for the grid. REFPO/Color, in
    // contrast, stays a plain number.
    struct Case {
        QString path;
        QString stored;  // empty: missing
        Check shows;
        QString saved;  // what accepting writes back
    } cases[] = {
        {"General/MenuVisible", "true", [](auto& f) { return f.CBMenu->isChecked(); }, "true"},
        {"General/MenuVisible", "", [](auto& f) { return !f.CBMenu->isChecked(); }, "false"},
        {"General/BarraVisible", "true", [](auto& f) { return f.CBToolbar->isChecked(); }, "true"},
        {"General/TBATVisible", "", [](auto& f) { return f.CBMostrarTB->isChecked(); }, "true"},
        {"General/TBATVisible", "false", [](auto& f) { return !f.CBMostrarTB->isChecked(); }, "false"},
        {"General/ResaltarDBC", "true", [](auto& f) { return f.CBHighlight->isChecked(); }, "true"},
        {"General/ResaltarCon", "", [](auto& f) { return f.Panel2->Color() == qx::clInfoBk; }, "clInfoBk"},
        {"General/ResaltarCon", "clRed", [](auto& f) { return f.Panel2->Color() == qx::clRed; }, "clRed"},
        {"General/Colores/Fondo", "", [](auto& f) { return f.Panel3->Color() == qx::clBtnFace; }, "clBtnFace"},
        {"General/Colores/Fondo", "$00336699", [](auto& f) { return f.Panel3->Color() == 0x336699; }, "$00336699"},
        {"General/Colores/Texto", "255", [](auto& f) { return f.Panel4->Color() == qx::clRed; }, "clRed"},
        {"General/Colores/Grilla", "no es un color", [](auto& f) { return f.Panel5->Color() == qx::clWindow; }, "clWindow"},
        {"General/UsarFPO", "-1", [](auto& f) { return f.REFontCB->isChecked(); }, "-1"},
        {"General/UsarFPO", "true", [](auto& f) { return f.REFontCB->isChecked(); }, "-1"},
        {"General/UsarFPO", "", [](auto& f) { return !f.REFontCB->isChecked(); }, "0"},
        {"General/REFPO/Bold", "-1", [](auto& f) { return f.REFontCB->font().bold(); }, "-1"},
        {"General/REFPO/Italic", "false", [](auto& f) { return !f.REFontCB->font().italic(); }, "0"},
        {"General/REFPO/Size", "14", [](auto& f) { return f.REFontCB->font().pointSize() == 14; }, "14"},
        {"General/REFPO/Color", "255", [](auto& f) { return f.REFontCB->property("FontColor").toInt() == 255; }, "255"},
        {"General/Internet/Proxy", "proxy.consultorio", [](auto& f) { return f.Edit2->text() == "proxy.consultorio"; }, "proxy.consultorio"},
        {"General/Internet/ProxyPort", "3128", [](auto& f) { return f.MaskEdit1->text() == "3128"; }, "3128"},
        {"General/Internet/Acceso", "1", [](auto& f) { return f.AccesoIndex() == 1; }, "1"},
        {"General/Internet/Acceso", "", [](auto& f) { return f.AccesoIndex() == 0; }, "0"},
        {"General/Instancia", "Sede Centro", [](auto& f) { return f.Edit3->text() == "Sede Centro"; }, "Sede Centro"},
        {"DB", "consultorio", [](auto& f) { return f.Edit1->text() == "consultorio"; }, "consultorio"},
    };
    for (const Case& k : cases) {
        // Deleting first makes an empty stored text mean a key that is really missing, whatever
        // the fixture or an earlier row left there.
        c().deleteValue(k.path);
        if (!k.stored.isEmpty()) c().saveString(k.path, k.stored);
        TConfiguracionForm f;
        // The store has to be ready before this call: the controls are checked straight after it,
        // without the window ever being shown.
        f.SetConfigManager(&c());
        EXPECT_TRUE(k.shows(f)) << k.path.toStdString() << " = '" << k.stored.toStdString() << "'";
        // Accepting is called directly instead of through a button, and the values must be in the
        // store by the time it returns.
        f.AAceptarExecute();
        if (k.path != QLatin1String("DB"))
            EXPECT_EQ(get(k.path), k.saved) << k.path.toStdString() << " = '" << k.stored.toStdString() << "'";
        else
            EXPECT_EQ(get(k.path), k.saved) << "an untouched database name stays";
        c().deleteValue(k.path);
    }
}

TEST_F(ConfiguracionTest, WithNeitherMenuNorToolbarTheButtonsShow)
{
    // The three keys must be missing together, since any stored bar setting could decide the
    // button box instead of the default.
    clear({"General/MenuVisible", "General/BarraVisible", "General/BotonVisible"});
    TConfiguracionForm f;
    f.SetConfigManager(&c());
    EXPECT_TRUE(f.CBButton->isChecked()) << "stored nowhere: buttons";
    // The clicks below are real mouse events, so the window has to be exposed first.
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));

    // On the box itself: a stretched check box answers only over its box and text.
    auto click = [](QCheckBox* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); };
    click(f.CBMenu);
    ASSERT_TRUE(f.CBMenu->isChecked());
    // This click toggles, so ending unchecked also shows that checking the menu had left Botones
    // checked.
    click(f.CBButton);
    EXPECT_FALSE(f.CBButton->isChecked()) << "with the menu they may go";
    // The toolbar box was never checked, so the menu is the last one on. Turning it off would
    // leave no way to reach the commands, and the form checks Botones by itself.
    click(f.CBMenu);
    EXPECT_TRUE(f.CBButton->isChecked()) << "unchecking every box leaves Botones checked";
    f.AAceptarExecute();
    EXPECT_EQ(get("General/BotonVisible"), "true");
    EXPECT_EQ(get("General/MenuVisible"), "false");
}

TEST_F(ConfiguracionTest, TheDatabaseNameIsKeptOrReducedAsTypedOrPicked)
{
    // A name nobody touched is saved exactly as stored, even a full path. A typed or picked local
    // path is cut to its base name, so C:\datos\clinica.fdb gives "clinica" and the drive letter
    // is not taken for a server. A name with a server in front stays whole, path and extension
    // included.
    struct Case {
        const char* name;
        QString stored;
        QString typed;   // empty: untouched
        QString picked;  // a file chosen in the dialog
        QString saved;
    } cases[] = {
        {"ruta de Windows escrita", "consultorio", "C:\\datos\\clinica.fdb", {}, "clinica"},
        {"archivo elegido", "consultorio", {}, "/srv/bases/clinica2.fdb", "clinica2"},
        {"servidor sin tocar", "servidor:consultorio", {}, {}, "servidor:consultorio"},
        {"ruta completa sin tocar", "/srv/bases/consultorio.fdb", {}, {}, "/srv/bases/consultorio.fdb"},
        {"servidor y alias escritos", "consultorio", "servidor:clinica", {}, "servidor:clinica"},
        {"servidor y ruta escritos", "consultorio", "servidor:/srv/bases/clinica.fdb", {}, "servidor:/srv/bases/clinica.fdb"},
        {"ruta local escrita", "consultorio", "/home/ana/bases/nueva.fdb", {}, "nueva"},
    };
    for (const Case& k : cases) {
        c().saveString(QStringLiteral("DB"), k.stored);
        TConfiguracionForm f;
        f.SetConfigManager(&c());
        f.show();
        if (!k.typed.isEmpty()) {
            // Selecting everything makes the keys replace the loaded name instead of adding to it.
            // Keystrokes matter here: QLineEdit reports them as the user's edit, while setText()
            // emits no textEdited() and clears the modified flag.
            f.Edit1->selectAll();
            QTest::keyClicks(f.Edit1, k.typed);
        }
        if (!k.picked.isEmpty()) {
            // Stands in for the file dialog, which would otherwise block the test. Capturing the
            // row by reference works because the form is destroyed before the loop moves on.
            f.PickDatabaseFile = [&k](QWidget*, const QString&) { return k.picked; };
            QTest::mouseClick(f.ASelDB, Qt::LeftButton);
        }
        f.AAceptarExecute();
        EXPECT_EQ(get("DB"), k.saved) << k.name;
    }
}

TEST_F(ConfiguracionTest, UncheckedCredentialsAreForgottenForTheDatabase)
{
    // The round with keep true proves that accepting alone does not erase the credentials; the
    // other round differs from it by one click.
    for (bool keep : {true, false}) {
        c().saveString(QStringLiteral("DB"), QStringLiteral("servidor:consultorio"));
        // The credentials hang from the database name without its server: for
        // "servidor:consultorio" the key is built from "consultorio" alone.
        const QString key = QStringLiteral("DBDir/") + qx::EncodeKeyName(QStringLiteral("consultorio"));
        // Any text will do for the two values, as the test looks only at whether they are still
        // there.
        c().saveString(key + QStringLiteral("/DBuser"), QStringLiteral("cifrado-usuario"));
        c().saveString(key + QStringLiteral("/DBuser2"), QStringLiteral("cifrado-clave"));
        TConfiguracionForm f;
        f.SetConfigManager(&c());
        f.show();
        EXPECT_TRUE(f.CheckBox1->isChecked());
        if (!keep) QTest::mouseClick(f.CheckBox1, Qt::LeftButton, {}, QPoint(6, f.CheckBox1->height() / 2));
        f.AAceptarExecute();
        // A missing key reads as empty, so the two sides agree when the value survives with keep
        // true and is gone with keep false.
        EXPECT_EQ(get(key + QStringLiteral("/DBuser")).isEmpty(), !keep) << keep;
        EXPECT_EQ(get(key + QStringLiteral("/DBuser2")).isEmpty(), !keep) << keep;
    }
}

TEST_F(ConfiguracionTest, TheWindowComesBackWhereItWas)
{
    QSize size;
    {
        TConfiguracionForm f;
        f.SetConfigManager(&c());
        f.show();
        // Going above the minimum hint keeps the layout from enlarging the window, so the size
        // asked for is the size that should be stored.
        size = f.minimumSizeHint() + QSize(60, 40);
        f.move(130, 90);
        f.resize(size);
        // Lets the pending move and resize events arrive before the window is hidden.
        QApplication::processEvents();
        f.hide();
    }
    EXPECT_EQ(get("ConfiguracionForm/Width"), QString::number(size.width()));
    // The first form is already destroyed, so the size and place this one takes can come only from
    // the store.
    TConfiguracionForm again;
    again.SetConfigManager(&c());
    again.show();
    QApplication::processEvents();
    EXPECT_EQ(again.size(), size);
    // The position is compared with the stored Left and Top, not with 130 and 90, because the
    // window system may place the frame somewhere else than asked.
    EXPECT_EQ(again.frameGeometry().topLeft(), QPoint(get("ConfiguracionForm/Left").toInt(), get("ConfiguracionForm/Top").toInt()));
}

namespace {

// Builds the running program around the settings window: connection dialog, data module and main
// window, all on one config manager. Each piece is made before the one that needs it, and TearDown
// takes them apart the other way round.
class ApplyConfigTest : public ConfiguracionTest {
protected:
    void SetUp() override
    {
        ConfiguracionTest::SetUp();
        c().saveString(QString(), c().ProgramFolder());
        // Folder and name are stored apart: a database at /x/base.fdb gives "/x" here and "base"
        // in DB, without the extension.
        c().saveString(QStringLiteral("DBDir/Directorio"), QFileInfo(databasePath()).path());
        c().saveString(QStringLiteral("DB"), QFileInfo(databasePath()).completeBaseName());
        // dm_ is still null at this point. The callback reads it when the credentials are asked
        // for, so it finds the module created on the next line.
        dialog_ = CreateHeadlessConnectionDialog([this] { return DefaultCredentials(dm_.get()); });
        dm_ = CreateHostDataModule();
        // Handing over the settings is what must open the connection, as the next line requires.
        dm_->SetConfigManager(&c());
        ASSERT_TRUE(dm_->Connected());
        main_ = std::make_unique<TQuelvixMainForm>();
        main_->Construct();
        main_->SetDataModule(dm_.get());
        main_->SetConfigManager(&c());
        main_->setUpApplication();
        ASSERT_TRUE(main_->Configuracion());
    }
    void TearDown() override
    {
        // The window was given a bare pointer to the module, so it goes first. The config manager
        // lives on after the test, so its database is cleared while the module still exists.
        main_.reset();
        c().setUseDatabase(nullptr);
        dm_.reset();
        dialog_.reset();
        ConfiguracionTest::TearDown();
    }
    std::unique_ptr<TBDDataForm> dialog_;
    std::unique_ptr<THostDataModule> dm_;
    std::unique_ptr<TQuelvixMainForm> main_;
};

}  // namespace

TEST_F(ApplyConfigTest, AcceptingAppliesTheSettingsToTheRunningProgram)
{
    // The form belongs to the main window, so accepting reaches the broker, the global toolbar
    // flag, the default font and the caption, which are read below with no restart.
    TConfiguracionForm& f = *main_->Configuracion();
    TDEFormBroker* forms = FormBroker();
    // As set up: no bars stored, so the buttons; no highlight; the plain caption.
    EXPECT_FALSE(forms->MenuVisible());
    EXPECT_FALSE(forms->ToolbarVisible());
    EXPECT_TRUE(forms->ButtonsVisible());
    EXPECT_EQ(forms->HighlightEditFields(), qx::clNone);
    EXPECT_EQ(main_->windowTitle(), "Quelvix 1.0");

    f.CBMenu->setChecked(true);
    f.CBToolbar->setChecked(true);
    // Unchecked after the other two are on, so at no moment are all three boxes off and the rule
    // for Botones has no reason to check it again.
    f.CBButton->setChecked(false);
    f.CBHighlight->setChecked(true);
    // The panel's color is the highlight color, but it counts only while CBHighlight is checked.
    f.Panel2->SetColor(qx::clYellow);
    f.CBMostrarTB->setChecked(false);
    f.REFontCB->setChecked(true);
    f.Edit3->setText(QStringLiteral("Sede Centro"));
    f.AAceptarExecute();
    EXPECT_TRUE(forms->MenuVisible());
    EXPECT_TRUE(forms->ToolbarVisible());
    EXPECT_FALSE(forms->ButtonsVisible());
    EXPECT_EQ(forms->HighlightEditFields(), qx::clYellow);
    EXPECT_FALSE(ShowFrameToolbar);
    EXPECT_TRUE(DefaultFont().UseIt);
    EXPECT_EQ(main_->windowTitle(), "Quelvix 1.0 - Sede Centro");

    // Panel2 is still yellow, so clNone must come from the unchecked box. Clearing the instance
    // name must also drop the " - " before it in the caption.
    f.CBHighlight->setChecked(false);
    f.Edit3->clear();
    f.AAceptarExecute();
    EXPECT_EQ(forms->HighlightEditFields(), qx::clNone);
    EXPECT_EQ(main_->windowTitle(), "Quelvix 1.0");

    // Another database name: the connection moves to that file (created on the way).
    const QString before = dm_->Connection()->DatabaseName();
    f.show();
    f.Edit1->selectAll();
    QTest::keyClicks(f.Edit1, QStringLiteral("segunda"));
    // Accepting has to store the name and reconnect before it returns, since no event loop runs
    // before the checks.
    f.AAceptarExecute();
    EXPECT_EQ(get("DB"), "segunda");
    ASSERT_TRUE(dm_->Connected());
    EXPECT_NE(dm_->Connection()->DatabaseName(), before);
    EXPECT_TRUE(dm_->Connection()->DatabaseName().endsWith(QStringLiteral("segunda.fdb")))
        << dm_->Connection()->DatabaseName().toStdString();
    // Restarting with the same settings gives the same bars.
    main_->ApplyConfig();
    EXPECT_TRUE(forms->MenuVisible());
    // These two are globals that accepting changed, so they are set back for the tests that
    // follow.
    ShowFrameToolbar = true;
    DefaultFont().UseIt = false;
}
