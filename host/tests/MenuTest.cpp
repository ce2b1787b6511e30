// The main menu built from the modules' entries, entity windows opened from it, and the
// windows open at closing reopened at the next start.
#include "host/tests/HostTestSupport.h"

#include "host/UAMain.h"
#include "host/UMainForm.h"

#include "framework/views/UDEBaseForm.h"
#include "moduleruntime/UAConfigManager.h"

#include <QMenu>
#include <QMenuBar>

using namespace qx::test;

namespace {

// A module's menu as a list: caption, class, and the path answered for the class.
struct FakeEntry {
    QString caption, clase, path;
};

class FakeMenu : public TModuleMenuSource {
public:
    FakeMenu(QString name, QList<FakeEntry> entries, QString raiz = {})
        : FName(std::move(name)), FEntries(std::move(entries)), FRaiz(std::move(raiz)) {}
    bool HasMenu() const override { return true; }
    int MenuCount() const override { return static_cast<int>(FEntries.size()); }
    QString MenuPath(const QString& path) const override
    {
        if (path == QStringLiteral("raiz")) return FRaiz;
        // Every case uses one class: the path is the one of the entry just set up.
        return FLast >= 0 && FEntries[FLast].clase == path ? FEntries[FLast].path : QString();
    }
    QString ModuleName() const override { return FName; }
    void SetMenuAction(int index, qx::TAction* action) const override
    {
        FLast = index;
        action->setCaption(FEntries[index].caption);
        action->Category = FEntries[index].clase;
    }
    QString FName;
    QList<FakeEntry> FEntries;
    QString FRaiz;
    mutable int FLast = -1;
};

// The menu as text: top-level captions, a submenu as caption[items].
QString describe(const QList<QAction*>& items)
{
    QStringList parts;
    for (QAction* a : items)
        parts << (a->menu() && a->text() != QStringLiteral("&Sistema") ? a->text() + QLatin1Char('[') + describe(a->menu()->actions()) + QLatin1Char(']')
                            : a->text());
    return parts.join(QLatin1Char(','));
}

// Entities that need no table; each class name is a caption of the cases below.
class TMenuUno : public TDataEntity {
    QX_ENTITY_CLASS(TMenuUno, TDataEntity)
public:
    static QString Clase() { return QStringLiteral("Uno"); }
    static bool Abstracta() { return false; }
};
QX_DEFINE_ENTITY_CLASS(TMenuUno)

}  // namespace

// The program's main window over a folder holding the valid fixture module.
class TValidoMainForm : public TQuelvixMainForm {
public:
    explicit TValidoMainForm(QString folder) : FFolder(std::move(folder)) {}
    QString ModulesFolder() const override { return FFolder; }
    QString FFolder;
};

class MenuTest : public HostFixture {
protected:
    void withValidModule(HostHooks& hooks)
    {
        const QString folder = dir_.filePath(QStringLiteral("programa"));
        QDir().mkpath(folder);
        ASSERT_TRUE(QFile::copy(QStringLiteral(QX_FIXTURE_DIR "/modvalido.qx"), folder + QStringLiteral("/modvalido.qx")));
        hooks.createMainForm = [folder] { return new TValidoMainForm(folder); };
    }
};

TEST_F(MenuTest, ModuleEntriesArePlacedInSortedPositionBeforeTheSystemMenu)
{
    broker_.addClass(TMenuUno::StaticClass());
    const FakeEntry p{"&Pacientes", "Uno", ""}, t{"&Turnos", "Uno", ""}, c{"&Cobros", "Uno", ""},
        roto{"&Roto", "NoExiste", ""};
    struct Case {
        const char* name;
        QList<FakeMenu> modules;
        QString menu;
    } cases[] = {
        {"una entrada", {FakeMenu("Agenda 1.0", {p})}, "&Pacientes,&Sistema"},
        {"dos entradas: submenú ordenado", {FakeMenu("Agenda 1.0", {t, p})}, "Agenda[&Pacientes,&Turnos],&Sistema"},
        {"tres entradas", {FakeMenu("Agenda 1.0", {t, c, p})}, "Agenda[&Cobros,&Pacientes,&Turnos],&Sistema"},
        {"dos módulos de una entrada, ordenados",
         {FakeMenu("A 1.0", {t}), FakeMenu("B 1.0", {p})},
         "&Pacientes,&Turnos,&Sistema"},
        {"títulos iguales comparten submenú",
         {FakeMenu("Agenda 1.0", {t, p}), FakeMenu("Agenda 2.0", {c, p})},
         "Agenda[&Cobros,&Pacientes,&Pacientes,&Turnos],&Sistema"},
        {"módulo por ruta \"/\"", {FakeMenu("Ruta 1.0", {t, c, p}, "/")}, "&Cobros,&Pacientes,&Turnos,&Sistema"},
        {"módulo por ruta con segmentos",
         {FakeMenu("Ruta 1.0", {{"&Turnos", "Uno", "/Clínica/Agenda/"}, {"&Cobros", "Uno", "/Clínica/"}}, "/")},
         "Clínica[Agenda[&Turnos],&Cobros],&Sistema"},
        {"clase sin instancia: sin entrada", {FakeMenu("Agenda 1.0", {roto, p})}, "Agenda[&Pacientes],&Sistema"},
        {"submenú vacío se quita", {FakeMenu("Agenda 1.0", {roto, roto})}, "&Sistema"},
        {"sin entradas", {FakeMenu("Agenda 1.0", {})}, "&Sistema"},
    };
    for (Case& k : cases) {
        TQuelvixMainForm main;
        main.Construct();
        QStringList T;
        for (const FakeMenu& m : k.modules) main.AddModuleMenu(m, T);
        EXPECT_EQ(describe(main.MainMenu1->actions()).toStdString(), k.menu.toStdString()) << k.name;
    }
    broker_.removeClass(TMenuUno::StaticClass());
}

TEST(MenuText, CaptionsAndModuleTitles)
{
    EXPECT_EQ(WithoutAccel(QStringLiteral("&Pa&cientes")), QStringLiteral("Pa&cientes"));
    EXPECT_EQ(ModuleTitle(QStringLiteral("Agenda 1.0")), QStringLiteral("Agenda"));
    EXPECT_EQ(ModuleTitle(QStringLiteral("Historia clínica 2.1")), QStringLiteral("Historia clínica"));
    EXPECT_EQ(ModuleTitle(QStringLiteral("Agenda")), QString());
    EXPECT_EQ(ModuleTitle(QStringLiteral("Agenda1.0")), QStringLiteral("Agenda1"));
}

// The whole program twice with the valid fixture module: a pick opens the bound window and a
// second pick reuses it; the window open at closing opens again at the next start.
TEST_F(MenuTest, APickOpensTheWindowReusesItAndItReopensAtTheNextStart)
{
    HostHooks hooks;
    ASSERT_NO_FATAL_FAILURE(withValidModule(hooks));
    auto actionOf = [](TMainForm* main, const QString& clase) -> qx::TAction* {
        for (qx::TAction* a : main->EntityActions())
            if (a->Category == clase) return a;
        return nullptr;
    };

    QString menu;
    bool reused = false, bound = false;
    hooks.afterSetUp = [&](TMainForm* main) {
        menu = describe(main->MainMenu1->actions());
        qx::TAction* alfa = actionOf(main, QStringLiteral("Alfa"));
        ASSERT_TRUE(alfa);
        EXPECT_EQ(alfa->Tag, -1);
        alfa->trigger();
        ASSERT_EQ(main->Forms().size(), 1);
        QWidget* first = main->Forms()[0];
        auto* form = qobject_cast<TDEBaseForm*>(first);
        bound = form && form->DataEntity() && first->isVisible();
        TDataEntity* entity = form ? form->DataEntity() : nullptr;
        first->close();
        alfa->trigger();
        reused = main->Forms().size() == 1 && main->Forms()[0] == first && first->isVisible() &&
                 form->DataEntity() == entity;
    };
    EXPECT_EQ(RunQuelvix(headless(), hooks), kExitOk);
    EXPECT_EQ(menu.toStdString(), "[&Alfas,&Betas],&Sistema");
    EXPECT_TRUE(bound);
    EXPECT_TRUE(reused);
    EXPECT_EQ(ConfigManager().getString(QStringLiteral("General/Visible/Alfa")), QStringLiteral("1"));
    EXPECT_EQ(ConfigManager().getString(QStringLiteral("General/Visible/Beta")), QStringLiteral("0"));

    QStringList reopened;
    hooks.afterSetUp = [&](TMainForm* main) {
        for (qx::TAction* a : main->EntityActions())
            if (a->Tag >= 0 && main->Forms()[a->Tag] && main->Forms()[a->Tag]->isVisible()) reopened << a->Category;
        // Closed before the end: not reopened the time after.
        for (const QPointer<QWidget>& w : main->Forms())
            if (w) w->close();
    };
    EXPECT_EQ(RunQuelvix(headless(false), hooks), kExitOk);
    EXPECT_EQ(reopened, QStringList{QStringLiteral("Alfa")});
    EXPECT_EQ(ConfigManager().getString(QStringLiteral("General/Visible/Alfa")), QStringLiteral("0"));
}

// The windows' bars follow the stored settings; with none stored a window shows its buttons,
// the only bar that acts on it without a menu or a toolbar.
TEST_F(MenuTest, EntityWindowsShowTheBarsTheSettingsAsk)
{
    struct Case {
        const char *menu, *barra, *boton;
        bool menuShown, toolbarShown, buttonsShown;
    } cases[] = {
        {nullptr, nullptr, nullptr, false, false, true},
        {"true", nullptr, nullptr, true, false, false},
        {"false", "true", "true", false, true, true},
        {"false", "false", "false", false, false, true},
    };
    HostHooks hooks;
    ASSERT_NO_FATAL_FAILURE(withValidModule(hooks));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.menu ? c.menu : "-") + "/" + (c.barra ? c.barra : "-") + "/" + (c.boton ? c.boton : "-"));
        TOrvConfigManager& config = ConfigManager();
        auto store = [&](const char* path, const char* value) {
            if (value) config.saveString(QString::fromLatin1(path), QString::fromLatin1(value));
            else config.deleteValue(QString::fromLatin1(path));
        };
        store("General/MenuVisible", c.menu);
        store("General/BarraVisible", c.barra);
        store("General/BotonVisible", c.boton);
        bool shown[3] = {};
        hooks.afterSetUp = [&](TMainForm* main) {
            for (qx::TAction* a : main->EntityActions())
                if (a->Category == QStringLiteral("Alfa")) a->trigger();
            auto* form = qobject_cast<TDEBaseForm*>(main->Forms().value(0).data());
            ASSERT_TRUE(form);
            for (int kind = 1; kind <= 3; ++kind) shown[kind - 1] = form->GetMTBVisible(kind);
            form->close();
        };
        EXPECT_EQ(RunQuelvix(headless(), hooks), kExitOk);
        EXPECT_EQ(shown[0], c.menuShown);
        EXPECT_EQ(shown[1], c.toolbarShown);
        EXPECT_EQ(shown[2], c.buttonsShown);
        // The window keeps its own bars from now on; the next case starts from the settings.
        for (const char* item : {"MenuVisible", "ToolbarVisible", "ButtonsVisible"})
            config.deleteValue(QStringLiteral("AlfaForm/") + QString::fromLatin1(item));
    }
}

// End to end, in process through the program's hooks (a menu cannot be driven from outside a
// headless process): a fresh embedded database, the Alfa window opened from the menu, a row
// inserted through the window's entity, the program ended; the next start finds the row.
TEST_F(MenuTest, ARowInsertedThroughAMenuWindowIsThereAtTheNextStart)
{
    HostHooks hooks;
    ASSERT_NO_FATAL_FAILURE(withValidModule(hooks));
    auto openAlfa = [](TMainForm* main) -> TDataEntity* {
        for (qx::TAction* a : main->EntityActions())
            if (a->Category == QStringLiteral("Alfa")) {
                a->trigger();
                auto* form = qobject_cast<TDEBaseForm*>(main->Forms().value(a->Tag).data());
                return form ? form->DataEntity() : nullptr;
            }
        return nullptr;
    };
    bool posted = false;
    hooks.afterSetUp = [&](TMainForm* main) {
        TDataEntity* e = openAlfa(main);
        ASSERT_TRUE(e);
        if (!e->Query->Active()) e->Open();
        e->Query->Append();
        e->Query->FieldByName(QStringLiteral("CODIGO")).SetAsInteger(7);
        e->Query->Post();
        posted = !e->LastApplyFailed();
    };
    EXPECT_EQ(RunQuelvix(headless(), hooks), kExitOk);
    EXPECT_TRUE(posted);

    bool found = false;
    hooks.afterSetUp = [&](TMainForm* main) {
        TDataEntity* e = openAlfa(main);
        ASSERT_TRUE(e);
        if (!e->Query->Active()) e->Open();
        for (e->Query->First(); !e->Query->Eof(); e->Query->Next())
            if (e->Query->FieldByName(QStringLiteral("CODIGO")).AsInteger() == 7) found = true;
    };
    EXPECT_EQ(RunQuelvix(headless(false), hooks), kExitOk);
    EXPECT_TRUE(found);
}
