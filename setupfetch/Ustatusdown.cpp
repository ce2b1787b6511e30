/*
 * Carries one download from the first show to the saved file. FormShow creates the temporary file
 * and starts Timer2, whose tick sends the request; ReplyReadyRead then appends the body to the
 * file, and ReplyFinished ends in EndBody or Fail. Timer1 meanwhile redraws the texts from
 * FReceived, FTotal and FStTime. FClosing and FFailed tell the reply handlers to do nothing more,
 * so they must be set before the reply is aborted. Until the file has been saved, closing the
 * window removes the temporary one.
 */
#include "setupfetch/Ustatusdown.h"

#include "setupfetch/DownloadNaming.h"
#include "setupfetch/ProgressTexts.h"
#include "setupfetch/Udialogo.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <climits>

namespace {

// Unhandled errors of the window's steps are dropped, as the program always did; the
// window keeps its texts and the user can still cancel or use the browser.
template <class F>
void Guarded(F&& step)
{
    // Qt does not support exceptions that leave a slot and pass through its event loop, so they
    // have to end here.
    try {
        step();
    } catch (...) {
    }
}

bool IsWebUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QLabel* MakePanel(const char* name, const QString& text, QWidget* parent)
{
    auto* panel = new QLabel(text, parent);
    panel->setObjectName(QLatin1String(name));
    panel->setAlignment(Qt::AlignCenter);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setMinimumHeight(30);
    // The file name shown here comes from the reply or the address; as plain text, any markup
    // characters in it appear as they are.
    panel->setTextFormat(Qt::PlainText);
    return panel;
}

} // namespace

TForm1::TForm1(QString url, QString folder, QString programDir, QWidget* parent)
    : QDialog(parent), FUrl(std::move(url)), FFolder(std::move(folder)),
      FProgramDir(std::move(programDir))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(qx::kCaptionDownloading.toString());
    setMinimumHeight(170);
    resize(460, 170);

    Panel2 = MakePanel("Panel2", QStringLiteral("Determinando nombre.."), this);
    QFont bold = Panel2->font();
    bold.setBold(true);
    Panel2->setFont(bold);
    Panel3 = MakePanel("Panel3", QStringLiteral("Calculando tamaño.."), this);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);

    Button2 = new QPushButton(QStringLiteral("&Utilizar navegador"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button3 = new QPushButton(QStringLiteral("&Ejecutar"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setDefault(true);
    Button3->setVisible(false);
    Button1 = new QPushButton(QStringLiteral("&Cancelar"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // With autoDefault off, a focused Button1 or Button2 does not take the default role from
    // Button3.
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    buttons->addWidget(Button1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Panel2);
    layout->addWidget(Panel3);
    layout->addWidget(ProgressBar1);
    layout->addStretch();
    layout->addLayout(buttons);

    IdHTTP1 = new QNetworkAccessManager(this);
    IdHTTP1->setObjectName(QStringLiteral("IdHTTP1"));
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(850);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(100);
    Timer2->setSingleShot(true);

    // Not wrapped in Guarded, since Timer1Timer catches by itself and also stops the timer.
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(Timer2, &QTimer::timeout, this, [this] { Guarded([this] { Timer2Timer(); }); });
    connect(Button1, &QPushButton::clicked, this, &QWidget::close);
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(); }); });
}

TForm1::~TForm1()
{
    // For a window destroyed without being closed. After closeEvent the rest finds nothing left to
    // drop.
    FClosing = true;
    if (FReply) FReply->abort();
    DropTemp();
}

void TForm1::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A show event comes again whenever the window is hidden and shown; the flag keeps that from
    // starting a second download.
    if (FShown) return;
    FShown = true;
    Guarded([this] { FormShow(); });
}

void TForm1::FormShow()
{
    FFile = qx::CreateDownloadTemp(FProgramDir);
    // An installed program's folder is often read-only; the system's temporary folder
    // does instead.
    if (!FFile) FFile = qx::CreateDownloadTemp(QDir::tempPath());
    if (!FFile) {
        Fail(qx::kTextTempFailed.toString());
        return;
    }
    // Kept apart from FFile because the path is still needed to remove the file once the object is
    // gone.
    FTempNAme = FFile->fileName();
    Timer2->start();
}

void TForm1::Timer2Timer()
{
    Timer2->stop();
    // Counting starts with the request, so the speed shown includes the time spent connecting.
    FStTime = QDateTime::currentDateTime();
    const QUrl url(FUrl);
    // Only web addresses: anything else would copy local files or start other handlers.
    if (!IsWebUrl(url)) {
        Fail(qx::kTextBadAddress.toString());
        return;
    }
    QNetworkRequest request(url);
    // Uncompressed, so the announced length is the length of the file.
    request.setRawHeader("Accept-Encoding", "identity");
    FReply = IdHTTP1->get(request);
    connect(FReply, &QNetworkReply::readyRead, this, [this] { Guarded([this] { ReplyReadyRead(); }); });
    connect(FReply, &QNetworkReply::finished, this, [this] { Guarded([this] { ReplyFinished(); }); });
}

// Runs once per download, before any byte is counted: on the first data of a 2xx answer, or from
// ReplyFinished when the body is empty.
void TForm1::BeginBody()
{
    FBodyStarted = true;
    const QVariant length = FReply->header(QNetworkRequest::ContentLengthHeader);
    FTotal = length.isValid() ? length.toLongLong() : -1;
    if (FTotal > 0) {
        // The bar takes int values, so total and position are both shifted right, 10 bits at a
        // time, until the total fits. 3221225472 bytes exceed INT_MAX and become 3145728 with a
        // shift of 10.
        FBarShift = 0;
        while ((FTotal >> FBarShift) > INT_MAX) FBarShift += 10;
        ProgressBar1->setRange(0, int(FTotal >> FBarShift));
    } else {
        // No length announced: a busy bar instead of a percentage.
        FTotal = -1;
        ProgressBar1->setRange(0, 0);
    }
    FFileName = qx::DownloadFileName(FReply->rawHeader("Content-Disposition"), FUrl);
    Panel2->setText(FFileName);
    Timer1->start();
}

void TForm1::ReplyReadyRead()
{
    if (FClosing || !FReply) return;
    const int status = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Read before the status is checked, so the body of a refused answer does not pile up in the
    // reply.
    const QByteArray data = FReply->readAll();
    // An error page is not the file.
    if (status < 200 || status >= 300) return;
    if (!FBodyStarted) BeginBody();
    if (!FFile || FFile->write(data) != data.size()) {
        // Fail comes before abort() because abort() emits finished at once; ReplyFinished then
        // sees FFailed and leaves the write error text alone.
        Fail(qx::kTextWriteFailed.toString());
        FReply->abort();
        return;
    }
    FReceived += data.size();
    SetBarPosition(FReceived);
}

void TForm1::SetBarPosition(qint64 received)
{
    // Capped, since more bytes than announced would go past the bar's range. Without a length the
    // bar stays in its busy state.
    if (FTotal > 0) ProgressBar1->setValue(int(std::min(received, FTotal) >> FBarShift));
}

void TForm1::Timer1Timer()
{
    try {
        const double seconds = FStTime.msecsTo(QDateTime::currentDateTime()) / 1000.0;
        Panel3->setText(qx::ProgressText(FReceived, FTotal, seconds));
        SetCaption(qx::ProgressCaption(FReceived, FTotal));
    } catch (...) {
        // A failing refresh would otherwise repeat every 850 ms; the download itself goes on.
        Timer1->stop();
    }
}

void TForm1::SetCaption(const QString& caption)
{
    setWindowTitle(caption);
    // Message dialogs take their title from here: one opened while saving is headed "Información -
    // Descargando instalador.. (100%)".
    SetApplicationTitle(caption);
}

void TForm1::ReplyFinished()
{
    if (FClosing || !FReply) return;
    QNetworkReply* reply = FReply;
    // The reply is still emitting its signal, so it may only be deleted later. This precedes the
    // FFailed check so that a failed download releases it too.
    reply->deleteLater();
    if (FFailed) return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Without an HTTP answer the status is 0, which also falls outside the accepted range.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        Fail(qx::FailureText(reply->error(), status));
        return;
    }
    // An empty file brings no data signal, so its name has to be determined here before EndBody
    // uses it.
    if (!FBodyStarted) BeginBody();
    EndBody();
}

void TForm1::EndBody()
{
    // Stopped first: the dialogs opened while saving run their own event loop, in which a tick
    // would overwrite the texts set below.
    Timer1->stop();
    SetCaption(QStringLiteral("Descargando instalador.. (%1)").arg(QStringLiteral("100%")));
    Panel3->setText(qx::kTextSaving.toString());
    ProgressBar1->hide();
    // Writes out what QFile still buffers before SaveDownloaded works on the file by its path.
    FFile->close();

    qx::SaveDialogs dialogs;
    dialogs.notify = [](const QString& message) { ShowMessage(message); };
    dialogs.chooseFolder = [this](const QString& title) {
        return QFileDialog::getExistingDirectory(this, title, FFolder);
    };
    const QString saved =
        qx::SaveDownloaded(FTempNAme, FFolder, FFileName, FProgramDir, dialogs);
    Button1->setText(QStringLiteral("&Cerrar"));
    // FTempNAme stays set in this case, so closing the window removes the temporary file.
    if (saved.isEmpty()) {
        Panel3->setText(qx::kTextSaveFailed.toString());
        return;
    }
    // From a bare name to the saved file's path, which Button3Click opens. Clearing FTempNAme
    // below leaves DropTemp nothing to remove.
    FFileName = saved;
    FFile.reset();
    FTempNAme.clear();
    SetCaption(qx::kCaptionFinished.toString());
    Panel3->setText(qx::kCaptionFinished.toString());
    Button3->show();
    Button3->setFocus();
}

void TForm1::Fail(const QString& text)
{
    FFailed = true;
    Timer1->stop();
    ProgressBar1->hide();
    Panel3->setText(text);
}

void TForm1::Button3Click()
{
    // Opened through the desktop like a double click: the user decides, nothing is
    // made executable here.
    if (!FFileName.isEmpty() && QFileInfo::exists(FFileName))
        QDesktopServices::openUrl(QUrl::fromLocalFile(FFileName));
}

void TForm1::Button2Click()
{
    const QUrl url(FUrl);
    if (IsWebUrl(url)) QDesktopServices::openUrl(url);
}

void TForm1::reject()
{
    // Escape takes the same way as Button1, so closeEvent does the cleaning up.
    close();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Set before abort(), which emits finished within the call; ReplyFinished then returns without
    // reporting a failure.
    FClosing = true;
    Timer1->stop();
    Timer2->stop();
    if (FReply) FReply->abort();
    DropTemp();
    // QDialog::closeEvent is not called, as it would call reject(), which leads back to close().
    event->accept();
}

void TForm1::DropTemp()
{
    // Closed before removal because Windows does not delete an open file. A second call finds both
    // members empty and does nothing.
    if (FFile) {
        FFile->close();
        FFile.reset();
    }
    if (!FTempNAme.isEmpty()) {
        QFile::remove(FTempNAme);
        FTempNAme.clear();
    }
}
