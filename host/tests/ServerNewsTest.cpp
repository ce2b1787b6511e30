// The information servers' notices in the main window's news pane: the answer cut into its two
// parts, the servers asked in turn without the window waiting, the request's serial, the
// colours and plain text, late answers after closing, and the proxy of the settings. Fake HTTP
// servers on 127.0.0.1.
#include "host/tests/HostTestSupport.h"

#include "host/HostDataModule.h"
#include "host/UAMain.h"
#include "host/UServerNews.h"

#include "framework/core/UBDDataForm.h"
#include "framework/core/Udialogo.h"
#include "moduleruntime/UAConfigManager.h"
#include "platform/net/tests/TestHttpServer.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QUrlQuery>

using namespace qx::test;

// Checks the answer parser and the address builder directly, then drives a real main window
// against local HTTP servers. The fixture opens a data module on a temporary database and keeps
// the window, the module and the connection dialog as shared state. A test stores the server
// addresses with servers() before it calls show(), then lets Qt's event loop run so that requests
// and answers can travel. What arrived is judged from pane(), which turns the pane's document into
// comparable strings, and from the request counts and request lines that the fake servers kept.
TEST(ServerNotice, TheAnswerIsCutAtItsMarkers)
{
    // The byte 0xF1 followed by "a" is not valid UTF-8, so that row needs the Windows-1252
    // reading, while C3 B1 is the same letter in UTF-8. Both literals are split in two because a
    // hex escape takes every hex digit after it and would swallow the "a" of "ana".
    struct Case {
        const char* name;
        QByteArray answer;
        QString general, usuario;
    } cases[] = {
        {"ambas", "<x><general><![CDATA[Nueva versión]]></general><usuario><![CDATA[Su cuota vence]]></usuario></x>",
         "Nueva versión", "Su cuota vence"},
        {"sólo general", "<general><![CDATA[Aviso]]></general>", "Aviso", ""},
        {"sólo usuario", "<usuario><![CDATA[Hola]]></usuario>", "", "Hola"},
        {"ninguna", "<html>nada</html>", "", ""},
        {"sin marca final", "<general><![CDATA[cortado", "cortado", ""},
        {"ñ en Windows-1252", "<general><![CDATA[Ma\xf1" "ana]]></general>", "Mañana", ""},
        {"ñ en UTF-8", "<general><![CDATA[Ma\xc3\xb1" "ana]]></general>", "Mañana", ""},
    };
    for (const Case& c : cases) {
        const TServerNotice n = ParseServerNotice(c.answer);
        EXPECT_EQ(n.General, c.general) << c.name;
        EXPECT_EQ(n.Usuario, c.usuario) << c.name;
    }
    // "A" in base64 is "QQ==", and each "=" travels as %3D. A bare host name gets https and the
    // fixed path; an address that brings its own scheme keeps it, as the next check shows.
    EXPECT_EQ(ServerNewsUrl(QStringLiteral("noticias.example"), QStringLiteral("A")).toString(),
              "https://noticias.example/clientes/sinfo.php?user=QQ%3D%3D");
    EXPECT_EQ(ServerNewsUrl(QStringLiteral("http://127.0.0.1:8080"), QStringLiteral("A")).scheme(), "http");
    EXPECT_TRUE(ServerNewsUrl(QStringLiteral("  "), QStringLiteral("A")).isEmpty());
}

namespace {

class ServerNewsTest : public HostFixture {
protected:
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown, so TearDown
    // has to cope with members that were not filled.
    void SetUp() override
    {
        HostFixture::SetUp();
        // Every question gets Yes, so neither set-up nor closing the window waits for a person.
        qx::SetDialogHook([](const QString&, qx::TMsgDlgType, qx::TMsgDlgButtons) { return int(qx::mrYes); });
        ConfigManager().saveString(QString(), ConfigManager().ProgramFolder());
        ConfigManager().saveString(QStringLiteral("DBDir/Directorio"), QFileInfo(databasePath()).path());
        ConfigManager().saveString(QStringLiteral("DB"), QFileInfo(databasePath()).fileName());
        // dm_ is still null on this line. The lambda reads it when called, not when created, so a
        // call made after the assignment below gets the module.
        dialog_ = CreateHeadlessConnectionDialog([this] { return DefaultCredentials(dm_.get()); });
        dm_ = CreateHostDataModule();
        dm_->SetConfigManager(&ConfigManager());
        ASSERT_TRUE(dm_->Connected());
    }
    // The window goes first because it was given a raw pointer to the data module. The
    // configuration manager is then cut off from its database while the module still exists, and
    // the dialog, whose lambda reads dm_, goes after it.
    void TearDown() override
    {
        main_.reset();
        ConfigManager().setUseDatabase(nullptr);
        dm_.reset();
        dialog_.reset();
        qx::SetDialogHook({});
        HostFixture::TearDown();
    }
    // Leaving out the second address stores an empty one, which overwrites whatever an earlier
    // call had put there.
    void servers(const QString& first, const QString& second = {})
    {
        ConfigManager().saveString(QStringLiteral("General/Internet/ServidorNoticias0"), first);
        ConfigManager().saveString(QStringLiteral("General/Internet/ServidorNoticias1"), second);
    }
    // The module and the settings are handed over between Construct() and show(), so the window
    // has both by the time it appears. A second call replaces the earlier window.
    TQuelvixMainForm& show()
    {
        main_ = std::make_unique<TQuelvixMainForm>();
        main_->Construct();
        main_->SetDataModule(dm_.get());
        main_->SetConfigManager(&ConfigManager());
        main_->show();
        return *main_;
    }
    // The pane's lines as "colour:text" ("#rrggbb", or "-" for none), empty lines included.
    QStringList pane() const
    {
        // An empty document still has one block, so a pane without notices gives the single entry
        // "-:". Waiting for two entries therefore means waiting for one more line.
        QStringList out;
        for (QTextBlock b = main_->ServerInfo->document()->begin(); b.isValid(); b = b.next()) {
            QString colour = QStringLiteral("-");
            // Fragments without a foreground of their own leave the colour as it was; with several
            // coloured fragments in a line the last one wins.
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush))
                    colour = it.fragment().charFormat().foreground().color().name();
            out << colour + QLatin1Char(':') + b.text();
        }
        return out;
    }
    static CannedResponse answer(const QByteArray& body, int status = 200)
    {
        CannedResponse r;
        r.status = status;
        r.reason = status == 200 ? "OK" : "Error";
        r.body = body;
        return r;
    }

    // Members are destroyed in reverse order of declaration, so this order repeats the one in
    // TearDown: window, module, dialog.
    std::unique_ptr<TBDDataForm> dialog_;
    std::unique_ptr<THostDataModule> dm_;
    std::unique_ptr<TQuelvixMainForm> main_;
};

const QByteArray kBoth = "<general><![CDATA[Nueva versión]]></general><usuario><![CDATA[Su cuota vence]]></usuario>";

}  // namespace

TEST_F(ServerNewsTest, TheFirstServerThatAnswersIsShownInItsColours)
{
    // A 500 still counts as a request to the first server, hence 1 and 1. With nothing listening
    // the first count stays 0 and the second server gets the only request.
    struct Case {
        const char* name;
        int firstStatus;  // 0: nothing listens there
        int firstRequests, secondRequests;
    } cases[] = {{"responde el primero", 200, 1, 0}, {"el primero da 500", 500, 1, 1}, {"el primero no está", 0, 0, 1}};
    for (const Case& c : cases) {
        TestHttpServer first, second;
        ASSERT_TRUE(first.start());
        ASSERT_TRUE(second.start());
        first.route("/clientes/sinfo.php", answer(kBoth, c.firstStatus ? c.firstStatus : 200));
        second.route("/clientes/sinfo.php", answer(kBoth));
        QString firstUrl = first.url(QString());
        if (!c.firstStatus) {
            // Listening for a moment obtains a free port; the listener dies at the end of this
            // block, so the port then refuses connections.
            QTcpServer closed;
            ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
            firstUrl = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        }
        servers(firstUrl, second.url(QString()));
        TQuelvixMainForm& m = show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane().size() >= 3; }, 10000)) << c.name << ": " << pane().join(" | ").toStdString();
        EXPECT_EQ(pane(), (QStringList{"-:", "#008000:Nueva versión", "#ff0000:Su cuota vence"})) << c.name;
        // The cursor is back at the start, with nothing selected, although text was added after
        // it.
        EXPECT_EQ(m.ServerInfo->textCursor().position(), 0);
        EXPECT_FALSE(m.ServerInfo->textCursor().hasSelection());
        EXPECT_EQ(first.requests(), c.firstRequests) << c.name;
        EXPECT_EQ(second.requests(), c.secondRequests) << c.name;
        // The request names this installation.
        const QByteArray line = (c.secondRequests ? second : first).requestLines().value(0);
        // A request line is "GET target HTTP/1.1", so piece 1 is the target. Full decoding turns
        // %3D back into "=" before the base64 is undone.
        const QUrlQuery query(QUrl(QString::fromLatin1(line.split(' ').value(1))));
        EXPECT_EQ(QByteArray::fromBase64(query.queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded).toLatin1()),
                  dm_->SerialSource()->GetSerial().toUtf8())
            << line.toStdString();
        // The window must go before the two servers of this round, which end with the loop body.
        main_.reset();
    }
}

TEST_F(ServerNewsTest, AGeneralNoticeAloneIsOneGreenLineAndMarkupShowsAsTyped)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.route("/clientes/sinfo.php", answer("<general><![CDATA[<b>Cerrado</b> el 31/12]]></general>"));
    servers(server.url(QString()));
    show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane().size() >= 2; }, 10000));
    // The wait above ends as soon as two lines exist; this extra time lets an unwanted third one
    // show up.
    QTest::qWait(50);
    EXPECT_EQ(pane(), (QStringList{"-:", "#008000:<b>Cerrado</b> el 31/12"}));
}

TEST_F(ServerNewsTest, WithoutServersNothingIsAsked)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.route("/clientes/sinfo.php", answer(kBoth));
    // The second alone is not asked: the list ends at the first empty name.
    servers(QString(), server.url(QString()));
    show();
    // There is no event to wait for when nothing should happen, so a fixed time has to do.
    QTest::qWait(300);
    EXPECT_EQ(server.requests(), 0);
    EXPECT_TRUE(main_->ServerInfo->document()->isEmpty());
}

TEST_F(ServerNewsTest, AnAnswerAfterTheWindowClosedIsNotShown)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    CannedResponse held = answer(kBoth);
    held.holdAfter = 0;
    server.route("/clientes/sinfo.php", held);
    servers(server.url(QString()));
    show();
    // Closing before the request reached the server would not test a late answer, so the count is
    // awaited first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests() == 1; }, 10000));
    ASSERT_TRUE(main_->close());
    server.release();
    QTest::qWait(300);
    // The closed window is still owned by main_, which is why its document can be read here.
    EXPECT_TRUE(main_->ServerInfo->document()->isEmpty()) << pane().join(" | ").toStdString();
}

TEST_F(ServerNewsTest, TheProxyOfTheSettingsCarriesTheRequest)
{
    TestHttpServer proxy;
    ASSERT_TRUE(proxy.start());
    proxy.route("/clientes/sinfo.php", answer(kBoth));
    ConfigManager().saveString(QStringLiteral("General/Internet/Acceso"), QStringLiteral("1"));
    ConfigManager().saveString(QStringLiteral("General/Internet/Proxy"), QStringLiteral("127.0.0.1"));
    ConfigManager().saveString(QStringLiteral("General/Internet/ProxyPort"), QString::number(proxy.serverPort()));
    servers(QStringLiteral("http://noticias.example"));
    show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane().size() >= 3; }, 10000)) << pane().join(" | ").toStdString();
    // Stops the test before the index 0 below could run past an empty list.
    ASSERT_EQ(proxy.requestLines().size(), 1);
    // A request sent through an HTTP proxy carries the whole address in its first line, not just
    // the path; that form proves the proxy was used.
    EXPECT_TRUE(proxy.requestLines()[0].startsWith("GET http://noticias.example/clientes/sinfo.php?user="))
        << proxy.requestLines()[0].toStdString();
}
