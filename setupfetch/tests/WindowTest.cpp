/*
 * Drives the real download window against a local HTTP server and checks its texts, buttons and
 * files from opening to closing. The fixture gives each test its own program folder, target folder
 * and server; a test sets up a route, opens a form on it and then waits while the event loop runs.
 * Responses with holdAfter pause partway through the body, so the window can be examined in
 * mid-download until release() lets the rest through. Modal dialogs are answered by ModalHelper
 * and desktop calls are caught by UrlCatcher, so no test waits for a person or starts a program.
 */
#include "setupfetch/ProgressTexts.h"
#include "setupfetch/Udialogo.h"
#include "setupfetch/Ustatusdown.h"

#include "ModalHelper.h"
#include "TestFiles.h"
#include "platform/net/tests/TestHttpServer.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The buffer may start uninitialized because the loop sets each byte. i * 7 alone would repeat
// every 256 bytes; adding i / 251 shifts the pattern, so a lost, repeated or swapped block shows
// up in a comparison. For example, byte 251 is (1757 + 1) & 0xff = 222.
QByteArray Payload(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) data[i] = char((i * 7 + i / 251) & 0xff);
    return data;
}

// Catches what the window hands to the desktop instead of starting anything.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // The slot is found by its name, "open", so it must remain a slot of a Q_OBJECT class under
    // that name.
    UrlCatcher()
    {
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    // URL handlers apply to the whole process and must not outlive the object they call.
    ~UrlCatcher() override
    {
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// Members are destroyed in reverse order, so the server goes before the temporary folder. Forms
// are locals of the test bodies and are gone before either.
class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The title belongs to the application and is changed by each download, so it is set back
        // before every test.
        SetApplicationTitle(QStringLiteral("Descarga Instalador"));
        ASSERT_TRUE(dir_.isValid());
        program_ = dir_.filePath("programa");
        target_ = dir_.filePath("destino");
        QDir().mkpath(program_);
        QDir().mkpath(target_);
        ASSERT_TRUE(server_.start());
    }

    // An empty folder means the normal target. The program folder is where the temporary file is
    // created and where the "descargas" fallback belongs.
    std::unique_ptr<TForm1> Open(const QString& url, const QString& folder = {})
    {
        auto form = std::make_unique<TForm1>(url, folder.isEmpty() ? target_ : folder, program_);
        form->show();
        return form;
    }

    // Labels are tried first, then buttons, so one helper reads both kinds. The name must exist as
    // one of them, because the second lookup is used without a null check.
    static QString Text(TForm1& f, const char* name)
    {
        if (auto* label = f.findChild<QLabel*>(QLatin1String(name))) return label->text();
        return f.findChild<QPushButton*>(QLatin1String(name))->text();
    }
    static QPushButton* Button(TForm1& f, const char* name)
    {
        return f.findChild<QPushButton*>(QLatin1String(name));
    }
    static QProgressBar* Bar(TForm1& f) { return f.findChild<QProgressBar*>("ProgressBar1"); }

    // qWaitFor keeps processing events, which lets the download and the server in this same
    // process advance. On timeout it returns false, so callers must assert the result.
    static bool WaitFinished(TForm1& f, int ms = 15000)
    {
        return QTest::qWaitFor([&] { return f.windowTitle() == qx::kCaptionFinished; }, ms);
    }
    static bool WaitPanel3(TForm1& f, const QString& text, int ms = 15000)
    {
        return QTest::qWaitFor([&] { return Text(f, "Panel3") == text; }, ms);
    }

    // The pictures go to a fixed folder outside dir_, so they remain after the test and are
    // overwritten by the next run.
    static void Grab(TForm1& f, const QString& name)
    {
        const QString folder = TestTmp() + "/setupfetch-shots";
        QDir().mkpath(folder);
        EXPECT_TRUE(f.grab().save(folder + "/" + name + ".png"));
    }

    // Sorting by name gives a fixed order to compare with. Subfolders such as "descargas" are left
    // out.
    QStringList ProgramFiles() const
    {
        return QDir(program_).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir dir_{TestTmp() + "/window-XXXXXX"};
    QString program_;
    QString target_;
    TestHttpServer server_;
};

} // namespace

TEST_F(Window, TextsAtStartDuringAndAfterTheDownload)
{
    const QByteArray body = Payload(200000);
    CannedResponse r;
    r.headers = {{"Content-Disposition", "attachment; filename=\"setup.exe\""}};
    r.body = body;
    r.holdAfter = 100000;
    server_.route("/descargas/bajar.php", r);
    auto form = Open(server_.url("/descargas/bajar.php?id=7"));
    TForm1& f = *form;

    // The event loop has not been waited on since Open, so these are the texts from before any
    // reply was handled.
    EXPECT_EQ(f.windowTitle(), "Descargando instalador..");
    EXPECT_EQ(Text(f, "Panel2"), "Determinando nombre..");
    EXPECT_TRUE(f.findChild<QLabel*>("Panel2")->font().bold());
    EXPECT_EQ(Text(f, "Panel3"), "Calculando tamaño..");
    EXPECT_EQ(Text(f, "Button2"), "&Utilizar navegador");
    EXPECT_EQ(Text(f, "Button1"), "&Cancelar");
    EXPECT_EQ(Text(f, "Button3"), "&Ejecutar");
    EXPECT_FALSE(Button(f, "Button3")->isVisible());
    // Button3 is already the default button while hidden, so Enter runs the installer once it
    // becomes visible.
    EXPECT_TRUE(Button(f, "Button3")->isDefault());
    EXPECT_GE(f.minimumHeight(), 170);
    // The temporary file is taken as soon as the form exists, before any data arrives.
    EXPECT_EQ(ProgramFiles(), QStringList{"dwntmp0.tmp"});
    Grab(f, "1-inicio");

    // Half the body arrived: name, bar, and after a progress tick sizes and percentage.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Bar(f)->value() == 100000; }, 10000));
    EXPECT_EQ(Text(f, "Panel2"), "setup.exe");
    EXPECT_EQ(Bar(f)->maximum(), 200000);
    // The bar follows the data, but the caption changes on a later tick, so it needs a wait of its
    // own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.windowTitle() == "Descargando instalador.. (50%)"; }, 3000));
    EXPECT_EQ(ApplicationTitle(), "Descargando instalador.. (50%)");
    // The speed depends on timing, so only the text on either side of it is compared.
    EXPECT_TRUE(Text(f, "Panel3").startsWith("97,66 Kb./195,31 Kb.(")) << Text(f, "Panel3").toStdString();
    EXPECT_TRUE(Text(f, "Panel3").endsWith("/seg.)")) << Text(f, "Panel3").toStdString();
    Grab(f, "2-durante");

    server_.release();
    ASSERT_TRUE(WaitFinished(f));
    EXPECT_EQ(Text(f, "Panel3"), "Descarga finalizada");
    EXPECT_EQ(ApplicationTitle(), "Descarga finalizada");
    EXPECT_EQ(Text(f, "Button1"), "&Cerrar");
    EXPECT_TRUE(Button(f, "Button3")->isVisible());
    EXPECT_FALSE(Bar(f)->isVisible());
    EXPECT_EQ(ReadAll(target_ + "/setup.exe"), body);
    EXPECT_EQ(f.fileName(), QDir(target_).absoluteFilePath("setup.exe"));
    // After saving, the temporary file must no longer be in the program folder.
    EXPECT_TRUE(ProgramFiles().isEmpty()) << ProgramFiles().join(",").toStdString();
    Grab(f, "3-final");

    // Both buttons go through the desktop; nothing is started here.
    UrlCatcher catcher;
    Button(f, "Button3")->click();
    Button(f, "Button2")->click();
    // The order follows the clicks: Button3 opens the saved file, Button2 the original address
    // with its query intact.
    EXPECT_EQ(catcher.opened, QList<QUrl>({QUrl::fromLocalFile(target_ + "/setup.exe"),
                                           QUrl(server_.url("/descargas/bajar.php?id=7"))}));
    // The saved file gets no execute permission; running it is left to the desktop's handler.
    EXPECT_FALSE(QFileInfo(target_ + "/setup.exe").isExecutable());

    // Closing the one window ends the program's event loop (a watchdog answers 99).
    QTimer::singleShot(0, Button(f, "Button1"), &QPushButton::click);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(f.isVisible());
}

TEST_F(Window, NamesFromTheUrlAndShowsABusyBarWithoutLength)
{
    const QByteArray body = Payload(50000);
    CannedResponse r;
    r.body = body;
    r.noLength = true;
    r.holdAfter = 3000;
    server_.route("/files/setup.exe", r);
    auto form = Open(server_.url("/files/setup.exe?x=1"));
    TForm1& f = *form;

    // Busy bar, sizes without a total and a caption without a percentage.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Text(f, "Panel2") == "setup.exe"; }, 10000));
    // With minimum and maximum both 0, QProgressBar shows a busy indicator instead of a share.
    EXPECT_EQ(Bar(f)->maximum(), 0);
    // 3000 / 1024 = 2.93. No slash follows, because there is no total to show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Text(f, "Panel3").startsWith("2,93 Kb.("); }, 3000))
        << Text(f, "Panel3").toStdString();
    EXPECT_EQ(f.windowTitle(), "Descargando instalador..");
    Grab(f, "4-sin-longitud");
    server_.release();
    ASSERT_TRUE(WaitFinished(f));
    EXPECT_EQ(ReadAll(target_ + "/setup.exe"), body);
}

// The four blocks cover a 500 answer, an unknown route, a refused connection and an unsupported
// scheme. Each form is destroyed at the end of its block, so the folder checks at the end also
// cover the cleanup of all four.
TEST_F(Window, ServerErrorsShowAFailureAndSaveNothing)
{
    CannedResponse r;
    r.status = 500;
    r.reason = "Internal Server Error";
    r.headers = {{"Content-Disposition", "attachment; filename=\"setup.exe\""}};
    r.body = "fallo interno";
    server_.route("/roto", r);
    {
        auto form = Open(server_.url("/roto"));
        ASSERT_TRUE(WaitPanel3(*form, "Error en la descarga: el servidor respondió 500"))
            << Text(*form, "Panel3").toStdString();
        // The error answer does carry a file name, but it is not shown: naming waits for a
        // successful reply.
        EXPECT_EQ(Text(*form, "Panel2"), "Determinando nombre..");
        EXPECT_FALSE(Button(*form, "Button3")->isVisible());
        Grab(*form, "5-error");
        form->close();
    }
    {
        auto form = Open(server_.url("/no/existe.exe"));
        ASSERT_TRUE(WaitPanel3(*form, "Error en la descarga: el servidor respondió 404"));
    }
    {
        // A port where nobody listens.
        TestHttpServer closed;
        // Starting and then closing a server yields a port that was free a moment ago. The address
        // is read while the server is still up.
        ASSERT_TRUE(closed.start());
        const QString url = closed.url("/setup.exe");
        closed.close();
        auto form = Open(url);
        ASSERT_TRUE(WaitPanel3(*form, "Error en la descarga: no se pudo conectar con el servidor"))
            << Text(*form, "Panel3").toStdString();
    }
    {
        // A file address is turned down as invalid, even though Qt's network classes could read
        // it.
        auto form = Open("file:///etc/hostname");
        ASSERT_TRUE(WaitPanel3(*form, "Error en la descarga: dirección no válida"));
    }
    EXPECT_TRUE(QDir(target_).isEmpty());
    EXPECT_TRUE(ProgramFiles().isEmpty()) << ProgramFiles().join(",").toStdString();
}

TEST_F(Window, TwoInstancesUseTwoTemporaryFilesAndClosingRemovesThem)
{
    CannedResponse r;
    r.body = Payload(10000);
    // Ten of 10000 bytes keep both downloads unfinished until release().
    r.holdAfter = 10;
    server_.route("/setup.exe", r);
    auto first = Open(server_.url("/setup.exe"));
    auto second = Open(server_.url("/setup.exe"));
    EXPECT_EQ(QFileInfo(first->tempName()).fileName(), "dwntmp0.tmp");
    EXPECT_EQ(QFileInfo(second->tempName()).fileName(), "dwntmp1.tmp");
    EXPECT_EQ(ProgramFiles(), QStringList({"dwntmp0.tmp", "dwntmp1.tmp"}));
    // Both requests must have reached the server, otherwise closing would test a download that had
    // not begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.requests() == 2; }, 10000));

    // Closing mid-download stops it and leaves nothing behind.
    first->close();
    second->close();
    server_.release();
    // Gives late data and pending deletions time to be processed, so a file created or left after
    // closing would be noticed.
    QTest::qWait(200);
    EXPECT_TRUE(ProgramFiles().isEmpty()) << ProgramFiles().join(",").toStdString();
    EXPECT_TRUE(QDir(target_).isEmpty());
}

TEST_F(Window, UnwritableFolderFallsBackToDescargasAfterACancelledChoice)
{
    CannedResponse r;
    // The name tries to climb two levels. Joined unchanged to programa/descargas it would land in
    // dir_/setup.exe, which the last check of this test proves absent.
    r.headers = {{"Content-Disposition", "attachment; filename=../../setup.exe"}};
    r.body = Payload(5000);
    server_.route("/bajar", r);
    // Running as root ignores permissions, so the "folder" is a plain file.
    const QString blocked = dir_.filePath("no-es-carpeta");
    {
        QFile f(blocked);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QStringList seen;
    // The helper must exist before the form opens, because the dialogs run nested event loops
    // while WaitFinished is still waiting. Answers are queued with a zero timer, so the handler
    // returns before the dialog closes. The list then records the order: notice title, its
    // message, chooser title.
    ModalHelper helper([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<TDialogoForm*>(modal)) {
            seen << dialog->windowTitle() << dialog->getMensaje();
            QTimer::singleShot(0, dialog->findChild<QPushButton*>("Button1"), &QPushButton::click);
        } else if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
            seen << chooser->windowTitle();
            QTimer::singleShot(0, chooser, &QDialog::reject);
        }
    });
    auto form = Open(server_.url("/bajar"), blocked);
    ASSERT_TRUE(WaitFinished(*form));
    // The notice takes its title from the caption of that moment, which is already at 100% because
    // saving starts after the last byte.
    EXPECT_EQ(seen, QStringList({"Información - Descargando instalador.. (100%)",
                                 "No se puede copiar el archivo al directorio seleccionado. "
                                 "Seleccione otra ubicación",
                                 "Seleccione el directorio donde almacenar el archivo descargado"}));
    EXPECT_EQ(ReadAll(program_ + "/descargas/setup.exe"), r.body);
    EXPECT_EQ(form->fileName(), QDir(program_).absoluteFilePath("descargas/setup.exe"));
    EXPECT_FALSE(QFile::exists(dir_.filePath("setup.exe")));
}

namespace {

// A certificate for 127.0.0.1 made for this run with the openssl tool.
bool MakeCertificate(const QString& folder, QSslCertificate& certificate, QSslKey& key)
{
    QProcess openssl;
    // The address is an IP, so it is listed as a subjectAltName entry for host verification to
    // match. -nodes leaves the key unencrypted, so it can be read below without a passphrase.
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes", "-keyout", folder + "/key.pem", "-out", folder + "/cert.pem",
                              "-days", "2", "-subj", "/CN=127.0.0.1",
                              "-addext", "subjectAltName=IP:127.0.0.1"});
    // A missing openssl tool also ends here, since waitForFinished returns false for a process
    // that did not start.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) return false;
    QFile c(folder + "/cert.pem"), k(folder + "/key.pem");
    if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly)) return false;
    certificate = QSslCertificate(c.readAll());
    key = QSslKey(k.readAll(), QSsl::Ec);
    // Unreadable PEM data gives null objects rather than an error, so both are checked.
    return !certificate.isNull() && !key.isNull();
}

} // namespace

TEST_F(Window, HttpsIsVerifiedAgainstTrustedCertificates)
{
    QSslCertificate certificate;
    QSslKey key;
    ASSERT_TRUE(MakeCertificate(dir_.path(), certificate, key));
    TestHttpServer tls;
    tls.useTls(certificate, key);
    ASSERT_TRUE(tls.start());
    CannedResponse r;
    r.body = Payload(70000);
    tls.route("/seguro/setup.exe", r);

    {
        // Not trusted yet: refused, nothing saved.
        auto form = Open(tls.url("/seguro/setup.exe"));
        // The certificate is self-signed and no authority vouches for it, so the handshake must
        // fail before any body is received.
        ASSERT_TRUE(WaitPanel3(*form, "Error en la descarga: el certificado del servidor no es válido"))
            << Text(*form, "Panel3").toStdString();
        EXPECT_FALSE(QFile::exists(target_ + "/setup.exe"));
    }

    // The default configuration is shared by the whole process. It is changed before the second
    // form opens, so that its request picks up the added certificate.
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = original;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
    auto form = Open(tls.url("/seguro/setup.exe"));
    const bool finished = WaitFinished(*form);
    // Restored before the assertion, because a failing ASSERT returns at once and would leave the
    // extra certificate trusted in later tests.
    QSslConfiguration::setDefaultConfiguration(original);
    ASSERT_TRUE(finished) << Text(*form, "Panel3").toStdString();
    EXPECT_EQ(ReadAll(target_ + "/setup.exe"), r.body);
}

#include "WindowTest.moc"
