/*
 * Builds the program's "about" dialog: title and version, the loaded modules with their versions,
 * and the open source components in use. The constructor creates the widgets and then calls
 * FormCreate, which fills in the texts; the module page stays empty until SetModuleVersions is
 * called with the library handles. Both lists are written line by line through addLine and
 * clearLines, which share a line counter kept on the text widget. Clicks on the maker's label and
 * on links in the component page end in OpenLink, which decides what may be opened.
 */
#include "host/FormAbout.h"

#include "host/UAEstatus.h"

#include "moduleruntime/ModuleInterface.h"

#include "platform/crypto/Hash.h"
#include "platform/db/Database.h"
#include "platform/log/LogFile.h"
#include "platform/net/MailSender.h"
#include "platform/sys/Application.h"
#include "platform/sys/Library.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>
#include <dlfcn.h>

#ifndef QX_MAKER_NAME
#define QX_MAKER_NAME ""
#endif
#ifndef QX_MAKER_URL
#define QX_MAKER_URL ""
#endif

namespace {

// A size of 0 sets none, so the text keeps the default size of the document.
QTextCharFormat textFormat(const QColor& colour, int points = 0, bool bold = false)
{
    QTextCharFormat f;
    f.setForeground(colour);
    if (points > 0) f.setFontPointSize(points);
    f.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    return f;
}

// Adds one line, as a list of lines would: the first line goes into the empty document.
void addLine(QTextEdit* edit, const QString& text, const QTextCharFormat& format)
{
    QTextCursor c(edit->document());
    c.movePosition(QTextCursor::End);
    // The count is kept in a property because the text cannot tell: a document with one blank line
    // looks just like an empty one, and both lists here begin with a blank line. An unset property
    // reads as 0.
    if (edit->property("qxLines").toInt() > 0) c.insertBlock(QTextBlockFormat(), format);
    c.insertText(text, format);
    edit->setProperty("qxLines", edit->property("qxLines").toInt() + 1);
}

void clearLines(QTextEdit* edit)
{
    edit->clear();
    // Has to go together with the clearing: with an old count, the next first line would open a
    // new block and leave an extra blank line on top.
    edit->setProperty("qxLines", 0);
}

QLabel* note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::darkGreen);
    label->setPalette(pal);
    return label;
}

}  // namespace

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("Acerca del Programa"));
    setModal(true);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    // Scaling by height keeps the proportions, so the width follows from the picture.
    Image1->setPixmap(QuelvixPicture().scaledToHeight(110, Qt::SmoothTransformation));

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(true);

    auto* programa = new QWidget(PageControl1);
    programa->setObjectName(QStringLiteral("TabPrograma"));
    auto* pl = new QVBoxLayout(programa);
    pl->setContentsMargins(12, 12, 12, 12);
    LTitulo = new QLabel(programa);
    LTitulo->setObjectName(QStringLiteral("LTitulo"));
    QFont bold = LTitulo->font();
    bold.setBold(true);
    // Relative to the label's own font: 10 points become 14.
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    LTitulo->setFont(bold);
    QPalette blue = LTitulo->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    LTitulo->setPalette(blue);
    LVersion = new QLabel(programa);
    LVersion->setObjectName(QStringLiteral("LVersion"));
    // This note and the next one quote the titles of the other two tabs, so a renamed tab needs
    // its note changed too.
    LNotaModulos = note(QString::fromUtf8("Los módulos instalados y sus versiones figuran en la página \"Módulos\"."), programa);
    LNotaModulos->setObjectName(QStringLiteral("LNotaModulos"));
    LNotaLibres = note(QString::fromUtf8("Los componentes de código abierto que el sistema utiliza figuran en la página "
                                         "\"Programas Libres\"."),
                       programa);
    LNotaLibres->setObjectName(QStringLiteral("LNotaLibres"));
    pl->addWidget(LTitulo);
    pl->addWidget(LVersion);
    pl->addSpacing(8);
    pl->addWidget(LNotaModulos);
    pl->addWidget(LNotaLibres);
    pl->addStretch();
    PageControl1->addTab(programa, QStringLiteral("Programa"));

    RichEdit1 = new QTextBrowser(PageControl1);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setOpenLinks(false);
    PageControl1->addTab(RichEdit1, QString::fromUtf8("Módulos"));
    RichEdit2 = new QTextBrowser(PageControl1);
    RichEdit2->setObjectName(QStringLiteral("RichEdit2"));
    // With links not opened by the browser itself, a click just emits anchorClicked and so passes
    // through OpenLink. Otherwise the browser would try to load the target in place of the list.
    RichEdit2->setOpenLinks(false);
    RichEdit2->setOpenExternalLinks(false);
    connect(RichEdit2, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { OpenLink(url); });
    PageControl1->addTab(RichEdit2, QStringLiteral("Programas Libres"));

    LFabricante = new QLabel(QString::fromUtf8(QX_MAKER_NAME), this);
    LFabricante->setObjectName(QStringLiteral("LFabricante"));
    LWeb = new QLabel(QString::fromUtf8(QX_MAKER_URL), this);
    LWeb->setObjectName(QStringLiteral("LWeb"));
    LWeb->setCursor(Qt::PointingHandCursor);
    QPalette link = LWeb->palette();
    link.setColor(QPalette::WindowText, Qt::blue);
    LWeb->setPalette(link);
    QFont underlined = LWeb->font();
    underlined.setUnderline(true);
    LWeb->setFont(underlined);
    // A QLabel has no clicked signal, so the click is caught in eventFilter.
    LWeb->installEventFilter(this);
    BCerrar = new QPushButton(QStringLiteral("&Cerrar"), this);
    BCerrar->setObjectName(QStringLiteral("BCerrar"));
    BCerrar->setDefault(true);
    connect(BCerrar, &QPushButton::clicked, this, &QDialog::reject);

    auto* bottom = new QHBoxLayout;
    auto* maker = new QVBoxLayout;
    maker->addWidget(LFabricante);
    maker->addWidget(LWeb);
    bottom->addLayout(maker, 1);
    bottom->addWidget(BCerrar, 0, Qt::AlignBottom);
    auto* main = new QVBoxLayout(this);
    main->addWidget(Image1);
    main->addWidget(PageControl1, 1);
    main->addLayout(bottom);
    resize(460, 420);

    // Comes last because it writes into the labels and the component page created above.
    FormCreate();
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::FormCreate()
{
    LTitulo->setText(qx::ApplicationTitle());
    // On Linux this path leads to the running executable, whatever the working directory or the
    // name it was started with.
    const auto record = qx::ReadVersionRecord(QStringLiteral("/proc/self/exe"));
    if (record)
        LVersion->setText(VersionText(*record));
    else
        LVersion->hide();
    // An empty maker name or address hides its label, so that it takes no room in the layout.
    LFabricante->setVisible(!LFabricante->text().isEmpty());
    LWeb->setVisible(!LWeb->text().isEmpty());
    fillComponents();
}

QString TAboutForm::VersionText(const qx::TVersionRecord& record)
{
    // A record of 2, 5, 1 and 340 gives "Versión: 2.5/1.340"; the slash separates major and minor
    // from release and build.
    return QString::fromUtf8("Versión: %1.%2/%3.%4").arg(record.Major).arg(record.Minor).arg(record.Release).arg(record.Build);
}

// The versions are asked for when the list is built, not written down here; qVersion(), for one,
// reports the Qt in use at run time. The order here is the order on the page.
QList<TAboutForm::TComponente> TAboutForm::Componentes()
{
    const QString open = QString::fromUtf8(" (código abierto)");
    return {
        {QStringLiteral("Firebird SQL"),
         QString::fromUtf8("Motor de base de datos embebido y servidor. Versión %1").arg(qx::Database::ClientVersion()) + open,
         QStringLiteral("Licencias IPL e IDPL")},
        {QStringLiteral("Qt"),
         QString::fromUtf8("Librerías de interfaz gráfica, impresión y red. Versión %1").arg(QString::fromLatin1(qVersion())) + open,
         QStringLiteral("Licencia LGPL 3")},
        {QStringLiteral("OpenSSL"),
         QString::fromUtf8("Librería y herramienta de criptografía. Versión %1").arg(qx::crypto::CryptoLibraryVersion()) + open,
         QStringLiteral("Licencia Apache 2.0")},
        {QStringLiteral("spdlog"),
         QString::fromUtf8("Librería de registro de eventos. Versión %1").arg(qx::LoggingLibraryVersion()) + open,
         QStringLiteral("Licencia MIT")},
        {QStringLiteral("{fmt}"),
         QString::fromUtf8("Librería de formato de texto, usada por spdlog. Versión %1").arg(qx::FormattingLibraryVersion()) +
             open,
         QStringLiteral("Licencia MIT")},
        {QStringLiteral("libcurl"),
         QString::fromUtf8("Librería de transferencia para el envío de correo. Versión %1").arg(qx::MailSender::LibraryVersion()) +
             open,
         QStringLiteral("Licencia curl")},
    };
}

bool TAboutForm::OpenLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) return false;
    return QDesktopServices::openUrl(url);
}

// Rebuilds the module page from the handles of loaded libraries. A null handle, a library without
// the ModuleName function or one without a version record is left out silently. The handles must
// still be open, since code inside the modules is called.
void TAboutForm::SetModuleVersions(const QList<QPair<QString, void*>>& modules)
{
    clearLines(RichEdit1);
    const QTextCharFormat nameFormat = textFormat(Qt::blue, 0, true);
    const QTextCharFormat versionFormat = textFormat(Qt::darkGreen);
    for (const auto& [file, handle] : modules) {
        if (!handle) continue;
        void* symbol = dlsym(handle, "ModuleName");
        if (!symbol) continue;
        // The record is read from the file in which the function was found, so name and version
        // come from the same library.
        const auto record = qx::ReadVersionRecord(qx::FileOfAddress(symbol));
        if (!record) continue;
        QString name;
        // The symbol is just an address; the call is right as long as the module exports the
        // function with exactly this signature.
        reinterpret_cast<qx::module::ModuleNameFn>(symbol)(&name);
        // The product name in the version record wins; the name given by the module is what
        // remains when the record has none.
        if (record->ProductName) name = *record->ProductName;
        addLine(RichEdit1, QString(), QTextCharFormat());
        // A copy of its own: the module's text may sit in its library's constant data.
        addLine(RichEdit1, QString(name.constData(), name.size()), nameFormat);
        addLine(RichEdit1, VersionText(*record), versionFormat);
    }
    // Brings the view back to the top of the list after filling it.
    RichEdit1->moveCursor(QTextCursor::Start);
    // Fills the component page anew as well; it is cleared first, so repeated calls do not double
    // the entries.
    fillComponents();
}

void TAboutForm::fillComponents()
{
    clearLines(RichEdit2);
    for (const TComponente& c : Componentes()) {
        // The blank line comes before each component, so the page also begins with one.
        addLine(RichEdit2, QString(), QTextCharFormat());
        addLine(RichEdit2, c.nombre, textFormat(Qt::red, 9, true));
        addLine(RichEdit2, c.descripcion, textFormat(Qt::darkGreen, 8));
        addLine(RichEdit2, c.tercera, textFormat(Qt::blue, 8));
    }
    RichEdit2->moveCursor(QTextCursor::Start);
}

// Widens the dialog when the title does not fit, with the left margin repeated on the right. With
// the label at x = 14 and a title 500 wide, 528 is wanted and a width of 460 grows to that. It
// does not make the dialog narrower. The label's position comes from the layout, so this runs at
// the first show and not in the constructor.
void TAboutForm::FormShow()
{
    const int margin = LTitulo->mapTo(this, QPoint(0, 0)).x();
    const int wanted = LTitulo->sizeHint().width() + 2 * margin;
    if (width() < wanted) resize(wanted, height());
}

void TAboutForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Once is enough: on a later show the size the user has chosen is kept.
    if (FShown) return;
    FShown = true;
    FormShow();
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event)
{
    // Acts on the release of the left button over the address and consumes that event; everything
    // else goes to the base class.
    if (watched == LWeb && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        OpenLink(QUrl(LWeb->text()));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
