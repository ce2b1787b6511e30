// The about box, offscreen, with the fixture modules: module versions in load order, the
// version text, the components list, links and the widening rule.
#include "host/tests/HostTestSupport.h"

#include "host/FormAbout.h"
#include "host/UAMain.h"

#include "platform/sys/Library.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

using namespace qx::test;

namespace {

// QX_FIXTURE_DIR has to be a string literal, because it is joined to "/" at compile time.
QString fixture(const char* name) { return QStringLiteral(QX_FIXTURE_DIR "/") + QString::fromLatin1(name); }

// Each line of a text view with its colour and weight: "text [colour bold]".
QStringList linesOf(QTextEdit* edit)
{
    QStringList lines;
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next()) {
        // Only the first fragment is looked at, so a format change later in the line goes
        // unnoticed. An empty block has no fragment and falls back to the block's own format.
        const QTextCharFormat f = b.begin() != b.end() ? b.begin().fragment().charFormat() : b.charFormat();
        QString line = b.text();
        if (!line.isEmpty()) {
            line += QStringLiteral(" [") + f.foreground().color().name();
            if (f.fontWeight() == QFont::Bold) line += QStringLiteral(" bold");
            // The point size is 0 when none was set, which is why the module lines expected below
            // carry no "pt" while the component lines end in "9pt" or "8pt".
            if (f.fontPointSize() > 0) line += QStringLiteral(" %1pt").arg(f.fontPointSize());
            line += QLatin1Char(']');
        }
        // Empty lines are kept, without a format suffix, so the spacing between entries is
        // compared as well.
        lines << line;
    }
    return lines;
}

// Records the URLs handed to the desktop services. They call the slot by its name, so the class
// needs Q_OBJECT and the moc include at the end of the file.
class Opened : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

}  // namespace

class AboutTest : public HostFixture {};

TEST_F(AboutTest, ModulesWithAVersionRecordAreListedInLoadOrder)
{
    // Load order as given, not sorted; modigual has no version record.
    const char* files[] = {"modvalido.qx", "modmayor.qx", "modsinobjeto.qx", "modigual.qx"};
    // Sized once, so no library object moves after loading. It is declared before the form, so the
    // form is destroyed first and the handles it was given stay loaded for its whole life.
    std::vector<qx::TLibrary> libraries(std::size(files));
    QList<QPair<QString, void*>> modules;
    for (std::size_t i = 0; i < std::size(files); ++i) {
        QString error;
        ASSERT_TRUE(libraries[i].Load(fixture(files[i]), error)) << error.toStdString();
        modules.append({QString::fromLatin1(files[i]), libraries[i].Handle()});
    }
    TAboutForm about;
    about.SetModuleVersions(modules);
    // A listed module takes three lines: a blank, its name and its version. Four modules are
    // loaded but only nine lines are expected, as modigual adds none. modmayor shows the fallback
    // to the file name given with the handle.
    const QStringList expected = {
        QString(),
        QString::fromUtf8("Módulo válido [#0000ff bold]"),
        QString::fromUtf8("Versión: 1.2/3.4 [#008000]"),
        QString(),
        QStringLiteral("modmayor.qx [#0000ff bold]"),
        QString::fromUtf8("Versión: 2.0/0.0 [#008000]"),
        QString(),
        // The record's product name in place of the module's own (empty) name.
        QStringLiteral("Sin objeto [#0000ff bold]"),
        QString::fromUtf8("Versión: 0.9/1.0 [#008000]"),
    };
    // Joined into one string so that a failure prints both lists in readable form.
    EXPECT_EQ(linesOf(about.RichEdit1).join(QStringLiteral(" | ")).toStdString(),
              expected.join(QStringLiteral(" | ")).toStdString());
    // The test program has no record: no version on "Programa".
    EXPECT_TRUE(about.LVersion->isHidden());
    EXPECT_EQ(about.LTitulo->text(), QStringLiteral("Quelvix 1.0"));
}

TEST_F(AboutTest, VersionTextAndComponentsList)
{
    // The last case shows that the parts are neither padded nor limited to one digit: 10, 0, 12,
    // 345 reads "10.0/12.345".
    struct Case {
        int major, minor, release, build;
        const char* text;
    } cases[] = {{1, 0, 0, 0, "Versión: 1.0/0.0"}, {1, 2, 3, 4, "Versión: 1.2/3.4"}, {10, 0, 12, 345, "Versión: 10.0/12.345"}};
    for (const Case& c : cases) {
        qx::TVersionRecord r;
        r.Major = c.major;
        r.Minor = c.minor;
        r.Release = c.release;
        r.Build = c.build;
        EXPECT_EQ(TAboutForm::VersionText(r), QString::fromUtf8(c.text));
    }

    const QList<TAboutForm::TComponente> list = TAboutForm::Componentes();
    const QStringList expected = {
        "Firebird SQL|Motor de base de datos embebido y servidor. Versión # (código abierto)|Licencias IPL e IDPL",
        "Qt|Librerías de interfaz gráfica, impresión y red. Versión # (código abierto)|Licencia LGPL 3",
        "OpenSSL|Librería y herramienta de criptografía. Versión # (código abierto)|Licencia Apache 2.0",
        "spdlog|Librería de registro de eventos. Versión # (código abierto)|Licencia MIT",
        "{fmt}|Librería de formato de texto, usada por spdlog. Versión # (código abierto)|Licencia MIT",
        "libcurl|Librería de transferencia para el envío de correo. Versión # (código abierto)|Licencia curl",
    };
    QStringList actual;
    // The version number is captured and replaced by "#", so updating a library does not break the
    // expected list. Letters are accepted after the first digit.
    const QRegularExpression version(QString::fromUtf8("Versión ([0-9][0-9.a-z]*) \\("));
    for (const TAboutForm::TComponente& c : list) {
        const QRegularExpressionMatch m = version.match(c.descripcion);
        EXPECT_TRUE(m.hasMatch()) << c.descripcion.toStdString();
        QString d = c.descripcion;
        // The offsets were found in c.descripcion; they fit d because it is still an unchanged
        // copy.
        if (m.hasMatch()) d.replace(m.capturedStart(1), m.capturedLength(1), QStringLiteral("#"));
        actual << c.nombre + QLatin1Char('|') + d + QLatin1Char('|') + c.tercera;
    }
    EXPECT_EQ(actual, expected);
    // Entry 1 is Qt, whose version must be that of the library running now.
    EXPECT_EQ(list[1].descripcion.contains(QString::fromLatin1(qVersion())), true);

    // The page shows the same rows: name red 9 pt bold, description green 8 pt, third blue 8 pt.
    TAboutForm about;
    const QStringList lines = linesOf(about.RichEdit2);
    // Each component takes four lines: a blank, the name, the description and the third text. The
    // assertion also protects the fixed indexes used below.
    ASSERT_EQ(lines.size(), list.size() * 4);
    EXPECT_EQ(lines[0], QString());
    EXPECT_EQ(lines[1], QStringLiteral("Firebird SQL [#ff0000 bold 9pt]"));
    EXPECT_EQ(lines[2], list[0].descripcion + QStringLiteral(" [#008000 8pt]"));
    EXPECT_EQ(lines[3], QStringLiteral("Licencias IPL e IDPL [#0000ff 8pt]"));
}

TEST_F(AboutTest, OnlyWebLinksAreOpened)
{
    // The schemes that must be refused are registered too, so a link opened by mistake is recorded
    // here instead of starting a program on the desktop. The handlers are removed again before
    // this object goes out of scope.
    Opened opened;
    for (const char* scheme : {"http", "https", "file", "ftp", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &opened, "open");
    struct Case {
        const char* url;
        // In the last case the scheme is allowed, but the URL has no host and is therefore
        // refused.
        bool opens;
    } cases[] = {{"http://www.firebirdsql.org/", true}, {"https://www.qt.io", true}, {"file:///etc/passwd", false},
                 {"ftp://servidor/x", false}, {"mailto:a@b.c", false}, {"http:sin-host", false}};
    for (const Case& c : cases) {
        // Emptied for each case, so the count can only be 1 for an opened link and 0 for a refused
        // one.
        opened.urls.clear();
        EXPECT_EQ(TAboutForm::OpenLink(QUrl(QString::fromLatin1(c.url))), c.opens) << c.url;
        EXPECT_EQ(opened.urls.size(), c.opens ? 1 : 0) << c.url;
    }
    // A link of the components page goes the same way.
    TAboutForm about;
    opened.urls.clear();
    // Emitting the signal stands for a click on the page; of the two links only the https one may
    // arrive.
    emit about.RichEdit2->anchorClicked(QUrl(QStringLiteral("https://www.openssl.org")));
    emit about.RichEdit2->anchorClicked(QUrl(QStringLiteral("file:///bin/sh")));
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl(QStringLiteral("https://www.openssl.org"))});
    for (const char* scheme : {"http", "https", "file", "ftp", "mailto"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    // No maker's address is built in: the link label stays hidden.
    EXPECT_TRUE(about.LWeb->isHidden());
}

TEST_F(AboutTest, WindowWidensToTheTitleOnShowAndTheMenuEntryShowsIt)
{
    // An 11-character title and one of 144 characters; the limit of 20 below tells them apart.
    for (const QString& title : {QStringLiteral("Quelvix 1.0"), QStringLiteral("Quelvix 1.0 ").repeated(12)}) {
        qx::SetApplicationTitle(title);
        TAboutForm about;
        about.show();
        QCoreApplication::processEvents();
        // The label's left offset counts twice, once for each side. It is read after the form is
        // shown and its events are processed, when the layout has placed the label.
        const int margin = about.LTitulo->mapTo(&about, QPoint(0, 0)).x();
        EXPECT_GE(about.width(), about.LTitulo->sizeHint().width() + 2 * margin) << title.size();
        // A title that fits must leave the width alone.
        if (title.size() < 20) EXPECT_EQ(about.width(), 460);
    }
    // The title is global to the process, so the long one must not reach the main window or later
    // tests.
    qx::SetApplicationTitle(QStringLiteral("Quelvix 1.0"));

    TQuelvixMainForm main;
    main.Construct();
    QString caption;
    QStringList pages;
    int shown = 0;
    const QString png = QDir(qEnvironmentVariable("QX_TEST_TMP")).filePath(QStringLiteral("quelvix-about.png"));
    // The box is modal and holds up trigger() until it is closed, so the checks run from a timer
    // inside its event loop. It must be started before the action is triggered.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* about = qobject_cast<TAboutForm*>(QApplication::activeModalWidget());
        // Ticks that come before the box is visible do nothing.
        if (!about || !about->isVisible()) return;
        // Counts boxes, not ticks, because the same tick closes the box; a second box would make
        // it 2.
        ++shown;
        caption = about->windowTitle();
        for (int i = 0; i < about->PageControl1->count(); ++i) pages << about->PageControl1->tabText(i);
        about->grab().save(png);
        // Index 2 is "Programas Libres", the page wanted in the second picture.
        about->PageControl1->setCurrentIndex(2);
        about->grab().save(QString(png).replace(QStringLiteral(".png"), QStringLiteral("-libres.png")));
        // Ends the modal loop, without which trigger() would not return.
        about->BCerrar->click();
    });
    poll.start();
    // One click, one about box: after it is closed no second one follows.
    main.AAbout->trigger();
    poll.stop();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(main.AAbout->text(), QStringLiteral("Acerca de Quelvix"));
    EXPECT_EQ(caption, QStringLiteral("Acerca del Programa"));
    EXPECT_EQ(pages, (QStringList{QStringLiteral("Programa"), QString::fromUtf8("Módulos"), QStringLiteral("Programas Libres")}));
    main.Destroy();
}

#include "AboutTest.moc"
