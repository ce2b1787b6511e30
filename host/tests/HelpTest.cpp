// Help files: the help menu's entries, opening an installed file, the download question, and
// the download window against fake HTTP(S) servers on 127.0.0.1 (fresh, resumed, refused,
// short, cancelled downloads), the speed text and the help file's folder order.
#include "host/tests/HostTestSupport.h"

#include "host/UAMain.h"
#include "host/UDescargaAyuda.h"

#include "framework/core/Udialogo.h"
#include "platform/net/tests/FakeSmtp.h"
#include "platform/net/tests/TestHttpServer.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSslConfiguration>
#include <QTest>

using namespace qx::test;

namespace {
// Readable failures.
std::string str(const QStringList& l) { return l.join(QStringLiteral(" | ")).toStdString(); }
}  // namespace

namespace {

// A missing or unreadable file gives the same empty result as an empty one, so callers that care
// check for existence separately.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    // QFile does not create folders, so the path is made first. The result is true only when every
    // byte was accepted.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Fixture that replaces the two ways out to the user. Dialog texts are collected in messages_ and
// answered with answer_, and paths to open are collected in opened_ with opens_ as the viewer's
// result, so a test can read what the user would have seen.
class HelpTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        qx::SetDialogHook([this](const QString& msg, qx::TMsgDlgType, qx::TMsgDlgButtons) {
            messages_ << msg;
            // Read at each question, not when the hook is set, so a test may change its answer
            // between two triggers.
            return answer_;
        });
        SetHelpOpener([this](const QString& path) {
            opened_ << path;
            return opens_;
        });
    }
    void TearDown() override
    {
        // Both callbacks hold this fixture's address, so they must be gone before it is destroyed.
        SetHelpOpener({});
        qx::SetDialogHook({});
        HostFixture::TearDown();
    }
    // Waits until the window closes by itself.
    static bool closes(TFormDescargAyuda& form, int ms = 10000)
    {
        // The waiting loop uses qWait, which keeps events running; without them the download could
        // not advance and the window would never close. After ms the result is false if it is
        // still open.
        QElapsedTimer t;
        t.start();
        while (form.isVisible() && t.elapsed() < ms) QTest::qWait(20);
        return !form.isVisible();
    }

    QStringList messages_, opened_;
    int answer_ = qx::mrYes;
    bool opens_ = true;
};

const char* const kFallo = "No ha podido realizarse la descarga del archivo";

}  // namespace

TEST(HelpText, SpeedAndRequest)
{
    // The unit changes strictly above each limit: 1024 is still bytes and 1025 is already Kbytes.
    // Values are cut, not rounded up, so 1023.9 shows 1023 and 1025 / 1024 shows 1. One decimal is
    // kept when it is not zero, with a comma: 1536 / 1024 gives "1,5".
    struct Case {
        double speed;
        const char* text;
    } cases[] = {
        {0, "0 bytes/seg."},
        {1023.9, "1023 bytes/seg."},
        {1024, "1024 bytes/seg."},
        {1025, "1 Kbytes/seg."},
        {1536, "1,5 Kbytes/seg."},
        {1024.0 * 1024, "1024 Kbytes/seg."},
        {1024.0 * 1024 + 1, "1 Mbytes/seg."},
        {2.5 * 1024 * 1024, "2,5 Mbytes/seg."},
    };
    for (const Case& c : cases) EXPECT_EQ(DownloadSpeedText(c.speed).toStdString(), c.text) << c.speed;

    // A bare host gets https, the file name goes in lower case, and an offset of -1 leaves out
    // "st". With an explicit http address the scheme stays, and 1000 adds "&st=1000".
    EXPECT_EQ(HelpDownloadUrl("ayuda.example", "quelvix", "Turnos.chm", -1).toString(QUrl::FullyEncoded).toStdString(),
              "https://ayuda.example/descargas/descargarAyuda.php?fl=quelvix/turnos.chm");
    EXPECT_EQ(HelpDownloadUrl("http://127.0.0.1:8080", "q", "a.chm", 1000).toString(QUrl::FullyEncoded).toStdString(),
              "http://127.0.0.1:8080/descargas/descargarAyuda.php?fl=q/a.chm&st=1000");
    // No server, or a scheme that is not HTTP, gives an empty address, which leaves nothing to
    // request.
    EXPECT_TRUE(HelpDownloadUrl("", "q", "a.chm", -1).isEmpty());
    EXPECT_TRUE(HelpDownloadUrl("ftp://ayuda.example", "q", "a.chm", -1).isEmpty());
}

TEST_F(HelpTest, TheDownloadWindowAgainstALocalServer)
{
    // Each row is a whole download: what was on disk, what the server sends and how, and the
    // request expected. The last field tells whether the temporary file became the final one,
    // which decides the set of checks at the end.
    struct Case {
        const char* name;
        QByteArray partial;  // the ".temporal" left by an earlier try; null for none
        int status;
        QByteArray body;
        QString file;
        QByteArray query;
        // The short row announces 2000 bytes and sends 800, so the connection ends early and the
        // file must not pass as complete.
        qint64 announced = -1;
        bool noLength = false;
        // With -1 the bar is not checked. With 0 no byte of the body has been sent yet, so the
        // resumed row must already show the 1000 bytes it had.
        qsizetype hold = -1;   // bytes sent before the bar is checked (and the rest released)
        bool cancel = false;   // click "&Cancelar" instead of releasing
        bool renamed = true;
    } cases[] = {
        {"nueva", {}, 200, QByteArray(5000, 'a'), "turnos.chm", "fl=quelvix/turnos.chm", -1, false, 100},
        {"reanudada", QByteArray(1000, 'v'), 200, QByteArray(3000, 'n'), "turnos.chm", "fl=quelvix/turnos.chm&st=1000",
         -1, false, 0},
        {"404", QByteArray(10, 'v'), 404, "no existe", "turnos.chm", "fl=quelvix/turnos.chm&st=10", -1, false, -1, false,
         false},
        {"menos bytes que los anunciados", {}, 200, QByteArray(800, 'c'), "turnos.chm", "fl=quelvix/turnos.chm", 2000,
         false, -1, false, false},
        {"sin largo anunciado", {}, 200, QByteArray(700, 'd'), "turnos.chm", "fl=quelvix/turnos.chm", -1, true},
        {"nombre que se codifica", {}, 200, "x", QString::fromUtf8("Historia Clínica&1.chm"),
         "fl=quelvix/historia%20cl%C3%ADnica%261.chm"},
        {"cancelada", QByteArray(50, 'v'), 200, QByteArray(4000, 'e'), "turnos.chm", "fl=quelvix/turnos.chm&st=50", -1,
         false, 1500, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        opened_.clear();
        // A new server for each row, so its request list holds that row's requests alone.
        TestHttpServer server;
        ASSERT_TRUE(server.start());
        CannedResponse r;
        r.status = c.status;
        r.reason = c.status == 200 ? "OK" : "Not Found";
        r.body = c.body;
        r.announcedLength = c.announced;
        r.noLength = c.noLength;
        r.holdAfter = c.hold;
        server.route("/descargas/descargarAyuda.php", r);
        const QString target = users_ + QStringLiteral("/Ayuda/") + c.file;
        // Most rows share turnos.chm, so what the previous one left must go or it would be resumed
        // or taken as the result.
        QFile::remove(target);
        QFile::remove(target + ".temporal");
        // Null means no earlier try, which is not the same as an earlier try that left an empty
        // file.
        if (!c.partial.isNull()) ASSERT_TRUE(writeBytes(target + ".temporal", c.partial));

        TFormDescargAyuda form;
        form.SetServer(server.url(QString()));
        form.Start(QStringLiteral("quelvix"), target);
        EXPECT_EQ(form.Label1->text(), c.file);
        EXPECT_EQ(form.windowTitle(), "Descargando ayuda..");
        if (c.hold >= 0) {
            const qint64 old = c.partial.size();
            QElapsedTimer t;
            t.start();
            while (form.ProgressBar1->maximum() == 100 && t.elapsed() < 10000) QTest::qWait(20);
            // The bar starts with a maximum of 100, and the loop above ends when the real total
            // replaces it. This extra wait gives the held bytes time to arrive and move the value.
            QTest::qWait(100);
            // Bytes from the earlier try count in both value and maximum: the cancelled row shows
            // 50 + 1500 = 1550 out of 50 + 4000 = 4050.
            EXPECT_EQ(form.ProgressBar1->value(), int(old + c.hold)) << str(messages_);
            EXPECT_EQ(form.ProgressBar1->maximum(), int(old + c.body.size()));
            // The server is still holding the rest of the body, so the download cannot finish
            // before the click.
            if (c.cancel)
                QTest::mouseClick(form.Button1, Qt::LeftButton);
            else
                server.release();
        }
        ASSERT_TRUE(closes(form));
        // Exactly one request, also when the download fails: the window does not try again by
        // itself.
        ASSERT_EQ(server.requestLines().size(), 1);
        // The query is compared as sent. In the name with "&" that character must travel as %26,
        // or the server would read the rest as another parameter.
        EXPECT_EQ(server.requestLines()[0].toStdString(),
                  ("GET /descargas/descargarAyuda.php?" + c.query + " HTTP/1.1").toStdString());
        if (c.renamed) {
            // A resumed body is added after the old bytes: 1000 of 'v' and then 3000 of 'n'.
            EXPECT_EQ(fileBytes(target), c.partial + c.body);
            EXPECT_FALSE(QFile::exists(target + ".temporal"));
            EXPECT_EQ(str(opened_), str(QStringList{target}));
            EXPECT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
        } else {
            EXPECT_FALSE(QFile::exists(target));
            EXPECT_TRUE(opened_.isEmpty());
            // Cancelling ends with the same message as a failed download, and nothing is opened.
            EXPECT_EQ(str(messages_), str(QStringList{QString::fromUtf8(kFallo)}));
            const QByteArray kept = fileBytes(target + ".temporal");
            // The text of an error page must not end up in the partial file, so after the 404 the
            // ten old bytes are unchanged. After a 200 cut short, the new bytes stay behind the
            // old ones, ready for the next try.
            if (c.status != 200)
                EXPECT_EQ(kept, c.partial);
            else
                EXPECT_TRUE(kept.startsWith(c.partial) && kept.size() > c.partial.size() && (c.partial + c.body).startsWith(kept));
        }
        // Runs the events still pending after the close while the form and the server both exist.
        QTest::qWait(50);
    }
}

TEST_F(HelpTest, HttpsNeedsATrustedCertificateAndAnEmptyServerAsksNothing)
{
    TestPki pki;
    ASSERT_TRUE(MakeTestPki(dir_.path(), pki));
    TestHttpServer server;
    // TLS is set up before start(), so the server's address is already the https one when the form
    // receives it.
    server.useTls(pki.server, pki.serverKey);
    ASSERT_TRUE(server.start());
    CannedResponse r;
    r.body = "contenido";
    server.route("/descargas/descargarAyuda.php", r);
    const QString target = users_ + QStringLiteral("/Ayuda/general.chm");
    QDir().mkpath(users_ + "/Ayuda");

    {
        // The test authority is unknown here, so the handshake must fail. The user sees the
        // general message and no file appears.
        TFormDescargAyuda form;
        form.SetServer(server.url(QString()));
        form.Start("quelvix", target);
        ASSERT_TRUE(closes(form));
        EXPECT_EQ(str(messages_), str(QStringList{QString::fromUtf8(kFallo)}));
        EXPECT_FALSE(QFile::exists(target));
    }
    // The default configuration is shared by the whole process, so the original is kept to be put
    // back.
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = original;
    // The test authority is added to the known ones, not put in their place.
    trusting.setCaCertificates(trusting.caCertificates() + QSslCertificate::fromPath(pki.caFile));
    QSslConfiguration::setDefaultConfiguration(trusting);
    {
        messages_.clear();
        TFormDescargAyuda form;
        form.SetServer(server.url(QString()));
        form.Start("quelvix", target);
        const bool closed = closes(form);
        // Restored before the assertions, since a failed ASSERT leaves the test at once and the
        // extra authority would remain for later tests.
        QSslConfiguration::setDefaultConfiguration(original);
        ASSERT_TRUE(closed);
        EXPECT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
        EXPECT_EQ(fileBytes(target), "contenido");
    }
    {
        messages_.clear();
        // The count is compared before and after, which shows that an empty server name contacts
        // nobody, although the window still reports the failure and closes.
        const int before = server.requests();
        TFormDescargAyuda form;
        form.SetServer(QString());
        form.Start("quelvix", users_ + "/Ayuda/otro.chm");
        ASSERT_TRUE(closes(form));
        EXPECT_EQ(server.requests(), before);
        EXPECT_EQ(str(messages_), str(QStringList{QString::fromUtf8(kFallo)}));
    }
}

TEST_F(HelpTest, TheHelpMenuOpensAnInstalledFileOrOffersTheDownload)
{
    const QString program = QCoreApplication::applicationDirPath() + "/Ayuda/";
    // The help file is named after the executable up to its first dot: "pruebas.exe" would look
    // for "pruebas.chm".
    const QString base = QFileInfo(QCoreApplication::applicationFilePath()).fileName().section('.', 0, 0);
    const QString programHelp = program + base + ".chm";
    const QString usersHelp = users_ + "/Ayuda/" + base + ".chm";
    // A file already there would win over the users folder, and this test deletes that path later
    // on.
    ASSERT_FALSE(QFile::exists(programHelp)) << "the build folder holds a help file";

    TQuelvixMainForm main;
    main.Construct();
    ASSERT_TRUE(main.Ayuda1);
    EXPECT_EQ(main.Ayuda1->title(), "A&yuda");
    ASSERT_EQ(main.Ayuda1->actions().size(), 1);
    EXPECT_EQ(main.Ayuda1->actions()[0]->text(), "&General");

    // Found nowhere: the users folder's path, whose folder is made; "No" asks for nothing.
    answer_ = qx::mrNo;
    main.AAyudaGeneral->trigger();
    EXPECT_EQ(main.HelpFile().toStdString(), usersHelp.toStdString());
    EXPECT_TRUE(QDir(users_ + "/Ayuda").exists());
    EXPECT_EQ(messages_, QStringList{QString::fromUtf8(
                             "El archivo de ayuda requerido no está instalado en el equipo, ¿desea descargarlo ahora?")});
    // The download window does not exist until the question has been answered with Yes.
    EXPECT_FALSE(main.HelpDownload());

    // In the users folder: opened with no question; one in the program folder wins over it.
    messages_.clear();
    ASSERT_TRUE(writeBytes(usersHelp, "usuarios"));
    main.AAyudaGeneral->trigger();
    EXPECT_EQ(str(opened_), str(QStringList{usersHelp}));
    ASSERT_TRUE(writeBytes(programHelp, "programa"));
    main.AAyudaGeneral->trigger();
    // Removed before the checks, because the build folder outlasts the test and a file left there
    // would stop the next run at the first assertion. rmdir takes the folder away only if it is
    // empty.
    QFile::remove(programHelp);
    QDir().rmdir(program);
    // opened_ was not cleared, so the first entry is still the users file from the earlier trigger
    // and the second is the program's.
    EXPECT_EQ(str(opened_), str((QStringList{usersHelp, programHelp})));
    EXPECT_TRUE(messages_.isEmpty());

    // The viewer refuses: said so, with the path.
    opens_ = false;
    main.AAyudaGeneral->trigger();
    EXPECT_EQ(str(messages_), str(QStringList{QStringLiteral("No se pudo abrir el archivo de ayuda: ") + QDir::toNativeSeparators(usersHelp)}));

    // "Yes" opens the download window on the server of the settings.
    QFile::remove(usersHelp);
    messages_.clear();
    opens_ = true;
    answer_ = qx::mrYes;
    main.AAyudaGeneral->trigger();
    ASSERT_TRUE(main.HelpDownload());
    EXPECT_TRUE(main.HelpDownload()->isVisible());
    ASSERT_TRUE(closes(*main.HelpDownload()));
    // Entry 0 is the download question and entry 1 the failure. value() gives an empty text if the
    // second is missing, so the check fails without reading past the end.
    EXPECT_EQ(messages_.value(1), QString::fromUtf8(kFallo));
}
