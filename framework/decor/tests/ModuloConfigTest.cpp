// The module settings page: values loaded as soon as a store is given and saved only on
// accept, docked as a tab of a host's window and undocked again, shown floating or through its
// host; and the name/value frame's geometry. The docked page is rendered to
// QX_TEST_TMP/modulo_config.png.
#include "framework/views/UModuloConfig.h"
#include "framework/views/UNombreValorConfigFrame.h"

#include "framework/core/tests/TestApp.h"

#include "platform/ui/Actions.h"
#include "platform/ui/Guard.h"
#include "platform/core/Exceptions.h"

#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace qx;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Keeps what it is given and writes down every save.
class TRecordingPrefStore : public IPrefStore {
public:
    QMap<QString, QString> values;  // "owner/item"
    QStringList saves;
    bool Save(const QString& Owner, const QString& Item, const QString& Value) override
    {
        saves << Owner + QLatin1Char('/') + Item + QLatin1Char('=') + Value;
        values[Owner + QLatin1Char('/') + Item] = Value;
        return true;
    }
    bool Load(const QString& Owner, const QString& Item, QString& Value) override
    {
        const auto it = values.constFind(Owner + QLatin1Char('/') + Item);
        if (it == values.constEnd()) return false;
        Value = *it;
        return true;
    }
    QString RetrieveSerial() override { return QStringLiteral("serie"); }
};

// A page with two named values, as a module writes one.
class TPaginaSMTP : public TConfiguracionModuloForm {
public:
    TNombreValorFrame* Servidor;
    TNombreValorFrame* Puerto;
    int loads = 0;
    bool failSave = false;

    TPaginaSMTP()
    {
        setObjectName(QStringLiteral("SMTPConfigForm"));
        setWindowTitle(QStringLiteral("Correo"));
        Servidor = new TNombreValorFrame(this);
        Servidor->setObjectName(QStringLiteral("Servidor"));
        Servidor->setGeometry(8, 8, 230, 27);
        Servidor->setRotulo(QStringLiteral("Servidor"));
        Puerto = new TNombreValorFrame(this);
        Puerto->setObjectName(QStringLiteral("Puerto"));
        Puerto->setGeometry(8, 40, 230, 27);
        Puerto->setRotulo(QStringLiteral("Puerto"));
        Puerto->setMaxLength(5);
    }
    void LoadConfig() override
    {
        ++loads;
        QString v;
        if (FPrefS->Load(QStringLiteral("SMTP"), QStringLiteral("Servidor"), v)) Servidor->setValor(v);
        if (FPrefS->Load(QStringLiteral("SMTP"), QStringLiteral("Puerto"), v)) Puerto->setValor(v);
    }
    void SaveConfig() override
    {
        if (failSave) throw qx::Exception(QStringLiteral("no se pudo guardar"));
        FPrefS->Save(QStringLiteral("SMTP"), QStringLiteral("Servidor"), Servidor->Valor());
        FPrefS->Save(QStringLiteral("SMTP"), QStringLiteral("Puerto"), Puerto->Valor());
    }
};

// The host's configuration window: a tab widget with a page of its own.
struct Host {
    QDialog window;
    QTabWidget* tabs;
    Host()
    {
        window.resize(520, 340);
        window.setWindowTitle(QStringLiteral("Configuración"));
        auto* layout = new QVBoxLayout(&window);
        tabs = new QTabWidget(&window);
        tabs->setObjectName(QStringLiteral("PageControl1"));
        layout->addWidget(tabs);
        tabs->addTab(new QLabel(QStringLiteral("Ajustes generales")), QStringLiteral("&General"));
    }
};

void typeInto(TNombreValorFrame* f, const QString& text)
{
    f->Edit1->selectAll();
    QTest::keyClicks(f->Edit1, text);
}

}  // namespace

class ModuloConfig : public ::testing::Test {
protected:
    TRecordingPrefStore store;
    void SetUp() override
    {
        test::app();
        store.values[QStringLiteral("SMTP/Servidor")] = QStringLiteral("mail.consultorio.com.ar");
        store.values[QStringLiteral("SMTP/Puerto")] = QStringLiteral("25");
    }
};

TEST_F(ModuloConfig, DockedPageLoadsSavesOnAcceptAndUndocks)
{
    Host host;
    TPaginaSMTP page;
    page.Servidor->setValor(QStringLiteral("sin tocar"));
    page.setPrefs(nullptr);  // no store: nothing loaded, nothing touched
    EXPECT_EQ(page.loads, 0);
    EXPECT_EQ(page.Servidor->Valor(), "sin tocar");
    page.setPrefs(&store);
    EXPECT_EQ(page.loads, 1);
    EXPECT_EQ(page.Servidor->Valor(), "mail.consultorio.com.ar");
    EXPECT_EQ(page.Puerto->Valor(), "25");
    EXPECT_FALSE(page.Docked());
    EXPECT_DOUBLE_EQ(page.Version(), 1.0);

    page.DoDockConfig(host.tabs);
    ASSERT_EQ(host.tabs->count(), 2);
    EXPECT_EQ(host.tabs->widget(1), &page);
    EXPECT_EQ(host.tabs->tabText(1), "Correo");
    EXPECT_TRUE(page.Docked());
    EXPECT_FALSE(page.isWindow());
    EXPECT_TRUE(page.Panel1->isHidden());
    EXPECT_EQ(page.window(), &host.window);

    host.window.show();
    host.tabs->setCurrentIndex(1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host.window));
    EXPECT_TRUE(page.isVisible());
    typeInto(page.Servidor, QStringLiteral("smtp.prueba.ar"));
    typeInto(page.Puerto, QStringLiteral("5870000"));  // five characters at most
    EXPECT_EQ(page.Puerto->Valor(), "58700");

    const QString png = QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath(QStringLiteral("modulo_config.png"));
    EXPECT_TRUE(host.window.grab().save(png));

    // Cancelling leaves the store as it was; accepting writes the page's values.
    page.ACancelar->Execute();
    EXPECT_EQ(page.ShowResult(), mrCancel);
    EXPECT_TRUE(store.saves.isEmpty());
    page.AAceptar->Execute();
    EXPECT_EQ(page.ShowResult(), mrOk);
    EXPECT_EQ(store.saves, (QStringList{"SMTP/Servidor=smtp.prueba.ar", "SMTP/Puerto=58700"}));
    EXPECT_TRUE(page.isVisible());  // accepting closes nothing

    page.DoUnDockConfig();
    EXPECT_EQ(host.tabs->count(), 1);
    EXPECT_FALSE(page.Docked());
    EXPECT_TRUE(page.isWindow());
    EXPECT_TRUE(page.isHidden());
    EXPECT_FALSE(page.Panel1->isHidden());
    // Docking again gives one tab, not two.
    page.DoDockConfig(host.tabs);
    page.DoDockConfig(host.tabs);
    EXPECT_EQ(host.tabs->count(), 2);
    page.DoUnDockConfig();
    page.DoUnDockConfig();
    EXPECT_EQ(host.tabs->count(), 1);

    // A host that is no tab widget takes the page as a plain child, where it stood.
    QWidget plain(&host.window);
    page.move(12, 20);
    page.DoDockConfig(&plain);
    EXPECT_EQ(page.parentWidget(), &plain);
    EXPECT_EQ(page.pos(), QPoint(12, 20));
    EXPECT_TRUE(page.Docked());
    EXPECT_FALSE(page.isHidden());
    page.DoDockConfig(host.tabs);  // docking elsewhere leaves the former host
    EXPECT_EQ(page.parentWidget()->parentWidget(), host.tabs);
    EXPECT_TRUE(plain.children().isEmpty());
    page.DoUnDockConfig();
    EXPECT_TRUE(page.isWindow());
    host.window.hide();
}

TEST_F(ModuloConfig, ShowMeDocked)
{
    Host host;
    TPaginaSMTP page;
    page.setPrefs(&store);
    page.DoDockConfig(host.tabs);

    // Without NeedToShow the host's window is shown modally; the answer is OK only when the
    // page's accept ran while it was open.
    const struct {
        bool accept;
        TModalResult expected;
    } cases[] = {{true, mrOk}, {false, mrCancel}};
    for (const auto& c : cases) {
        QTimer::singleShot(0, &host.window, [&] {
            EXPECT_TRUE(host.window.isVisible());
            if (c.accept) page.AAceptar->Execute();
            host.window.accept();
        });
        EXPECT_EQ(page.ShowMe(), c.expected) << "accept " << c.accept;
        EXPECT_FALSE(host.window.isVisible());
    }

    // With NeedToShow bound, the host's step runs instead, with the page as sender.
    TConfiguracionModuloForm* sender = nullptr;
    page.NeedToShow = [&](TConfiguracionModuloForm* s) {
        sender = s;
        s->AAceptar->Execute();
    };
    EXPECT_EQ(page.ShowMe(), mrOk);
    EXPECT_EQ(sender, &page);
    EXPECT_FALSE(host.window.isVisible());
    page.DoUnDockConfig();
}

TEST_F(ModuloConfig, ShowMeFloating)
{
    TPaginaSMTP page;
    page.setPrefs(&store);
    EXPECT_FALSE(page.Panel1->isHidden());
    EXPECT_EQ(page.Button1->text(), "&Aceptar");
    EXPECT_EQ(page.Button2->text(), "&Cancelar");
    EXPECT_EQ(page.windowTitle(), "Correo");

    // Esc cancels and stores nothing.
    QTimer::singleShot(0, &page, [&] {
        typeInto(page.Servidor, QStringLiteral("otro"));
        QTest::keyClick(&page, Qt::Key_Escape);
    });
    EXPECT_EQ(page.ShowMe(), mrCancel);
    EXPECT_TRUE(store.saves.isEmpty());

    // A failed save shows its error and keeps the page open; then accepting works.
    SetUnhandledExceptionHandler([](const std::exception*, const QString&) {});
    page.failSave = true;
    QTimer::singleShot(0, &page, [&] {
        page.Button1->click();
        EXPECT_TRUE(page.isVisible());
        page.failSave = false;
        page.Button1->click();
    });
    EXPECT_EQ(page.ShowMe(), mrOk);
    SetUnhandledExceptionHandler(nullptr);
    EXPECT_EQ(store.saves, (QStringList{"SMTP/Servidor=otro", "SMTP/Puerto=25"}));
    EXPECT_FALSE(page.isVisible());
}

TEST(NombreValorFrame, EditFollowsTheLabelAndTheFrame)
{
    test::app();
    TNombreValorFrame frame;
    EXPECT_EQ(frame.size(), QSize(294, 27));
    EXPECT_EQ(frame.Edit1->geometry(), QRect(40, 3, 121, 21));
    EXPECT_EQ(frame.MaxLength(), 0);
    frame.show();  // resizes reach a shown frame at once
    EXPECT_EQ(frame.Edit1->width(), 294 - 40 - 4);

    int lastLeft = 0;
    int lastWidth = 1 << 20;
    for (const char* rotulo : {"IP", "Servidor", "Servidor de correo saliente"}) {
        frame.setRotulo(QString::fromLatin1(rotulo));
        EXPECT_EQ(frame.Rotulo(), rotulo);
        EXPECT_EQ(frame.Edit1->x(), frame.Label1->x() + frame.Label1->width() + 4) << rotulo;
        EXPECT_EQ(frame.Edit1->x() + frame.Edit1->width(), frame.width() - 4) << rotulo;
        EXPECT_GT(frame.Edit1->x(), lastLeft) << rotulo;  // a longer label pushes the edit right
        EXPECT_LT(frame.Edit1->width(), lastWidth) << rotulo;
        lastLeft = frame.Edit1->x();
        lastWidth = frame.Edit1->width();
    }
    for (int width : {400, 250, 60}) {
        frame.resize(width, 27);
        EXPECT_EQ(frame.Edit1->width(), std::max(0, width - frame.Edit1->x() - 4)) << width;
    }

    frame.setValor(QStringLiteral("valor"));
    EXPECT_EQ(frame.Edit1->text(), "valor");
    frame.setMaxLength(3);
    EXPECT_EQ(frame.MaxLength(), 3);
    frame.setMaxLength(0);
    EXPECT_EQ(frame.MaxLength(), 0);
}
