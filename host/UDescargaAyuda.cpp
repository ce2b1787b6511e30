/*
 * Fetches a help file over HTTP into a ".temporal" copy beside its target, shows progress and
 * speed, then puts the copy in the target's place and opens it. Start() resets the state and shows
 * the window; showEvent() arms Timer2, whose tick runs startStep(), and the stream's callbacks
 * write to FTemp until endOfReading(). A whole download arms Timer2 again for finishStep(), while
 * a failed or cancelled one leaves the copy on disk, where the next startStep() finds it and asks
 * only for the rest. Each way of closing passes through done(), which stops the timers and the
 * transfer.
 */
#include "host/UDescargaAyuda.h"

#include "framework/core/Udialogo.h"
#include "host/UServerNews.h"
#include "platform/core/NumberFormat.h"
#include "platform/net/HttpGet.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>

namespace {

QString tr8(const char* text) { return QString::fromUtf8(text); }

const char* const kFallo = "No ha podido realizarse la descarga del archivo";
const char* const kNoAbre = "No se pudo abrir el archivo de ayuda: %1";

// The hook is a static inside the function, so it is built on first use and is ready even for a
// caller that runs during program start-up.
THelpOpener& opener()
{
    static THelpOpener hook;
    return hook;
}

bool desktopOpen(const QString& path)
{
    // A help viewer of its own when one is installed; otherwise whatever the desktop uses.
    const QString viewer = QStandardPaths::findExecutable(QStringLiteral("xchm"));
    if (!viewer.isEmpty() && QProcess::startDetached(viewer, {path})) return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace

void SetHelpOpener(THelpOpener hook) { opener() = std::move(hook); }

void OpenHelpFile(const QString& path)
{
    // An empty hook tests false and falls through to the desktop, which is how SetHelpOpener()
    // with an empty function brings back the normal behaviour.
    const bool opened = opener() ? opener()(path) : desktopOpen(path);
    if (!opened) ShowMessage(tr8(kNoAbre).arg(QDir::toNativeSeparators(path)));
}

QUrl HelpDownloadUrl(const QString& Host, const QString& AppName, const QString& FileName, qint64 Have)
{
    QUrl url = ServerBaseUrl(Host);
    if (url.isEmpty()) return {};
    url.setPath(QStringLiteral("/descargas/descargarAyuda.php"));
    const QString fl = AppName.toLower() + QLatin1Char('/') + FileName.toLower();
    // The slash between folder and file is left unencoded: "Mi App", "Guia.chm" and 500 give
    // "fl=mi%20app/guia.chm&st=500". A Have of 0 still sends "&st=0"; only a negative one leaves
    // it out.
    QString query = QStringLiteral("fl=") + QString::fromLatin1(QUrl::toPercentEncoding(fl, "/"));
    if (Have >= 0) query += QStringLiteral("&st=") + QString::number(Have);
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

QString DownloadSpeedText(double BytesPerSecond)
{
    // Both limits are exclusive: 1024 still reads as bytes, 1536 becomes 1.5 kilobytes, and
    // 3145728 is 3072 kilobytes, which passes the second limit and becomes 3 megabytes.
    if (BytesPerSecond > 1024) {
        const double kb = BytesPerSecond / 1024;
        if (kb > 1024) return qx::FormatFloat(QStringLiteral("####.##"), kb / 1024) + QStringLiteral(" Mbytes/seg.");
        return qx::FormatFloat(QStringLiteral("####.##"), kb) + QStringLiteral(" Kbytes/seg.");
    }
    return QString::number(qint64(BytesPerSecond)) + QStringLiteral(" bytes/seg.");
}

TFormDescargAyuda::TFormDescargAyuda(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormDescargAyuda"));
    setWindowTitle(QStringLiteral("Descargando ayuda.."));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("Archivo a descargar"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    Label2 = new QLabel(QStringLiteral("Velocidad de descarga"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Button1 = new QPushButton(QStringLiteral("&Cancelar"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(Label2);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumWidth(360);

    IdHTTP1 = new qx::HttpGet(this);
    IdHTTP1->setObjectName(QStringLiteral("IdHTTP1"));
    // Inactivity, not the whole transfer: a help file may take minutes.
    IdHTTP1->SetTimeout(30000);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(850);
    connect(Timer1, &QTimer::timeout, this, &TFormDescargAyuda::showSpeed);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(500);
    Timer2->setSingleShot(true);
    // One single-shot timer serves both delayed steps, and FFinishNext tells which is due. It must
    // be set before the timer is started for the finish, or the download would begin again.
    connect(Timer2, &QTimer::timeout, this, [this] {
        if (FFinishNext)
            finishStep();
        else
            startStep();
    });
}

// The transfer is stopped before its file is closed, because the stream's callbacks write to FTemp
// through this object.
TFormDescargAyuda::~TFormDescargAyuda()
{
    IdHTTP1->Abort();
    FTemp.close();
}

void TFormDescargAyuda::SetProxy(const QNetworkProxy& Proxy) { IdHTTP1->SetProxy(Proxy); }

void TFormDescargAyuda::Prepare(const QString& AppName, const QString& Target)
{
    FClosing = false;
    FTarget = Target;
    FAppName = AppName;
    Label1->setText(QFileInfo(Target).fileName());
    Label2->setText(QStringLiteral("Velocidad de descarga"));
    FStart = QDateTime::currentDateTime();
    setWindowTitle(QStringLiteral("Descargando ayuda.."));
    Button1->setText(QStringLiteral("&Cancelar"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    FFinished = false;
    FFinishNext = false;
    FOld = 0;
    FReceived = 0;
    FLength = -1;
}

void TFormDescargAyuda::Start(const QString& AppName, const QString& Target)
{
    Prepare(AppName, Target);
    show();
    raise();
    activateWindow();
}

void TFormDescargAyuda::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window can be shown more than once during a download. The timer is armed only when nothing
    // is closing, finishing, running or holding the file open, so a repeated show does not start a
    // second transfer.
    if (!FClosing && !FFinishNext && !IdHTTP1->Running() && !FTemp.isOpen()) Timer2->start();
}

void TFormDescargAyuda::startStep()
{
    Timer2->stop();
    const QString temp = tempPath();
    const bool resume = QFileInfo::exists(temp);
    FOld = resume ? QFileInfo(temp).size() : 0;
    // An existing copy, even an empty one, sends its size as the starting offset; without a copy,
    // -1 asks for the file from its beginning.
    const QUrl url = HelpDownloadUrl(FServer, FAppName, QFileInfo(FTarget).fileName(), resume ? FOld : -1);
    if (url.isEmpty()) {
        fail();
        return;
    }
    QDir().mkpath(QFileInfo(temp).path());
    FTemp.setFileName(temp);
    // Append keeps the bytes of the earlier attempt and adds the answer behind them; WriteOnly
    // starts a fresh file.
    if (!FTemp.open(resume ? QIODevice::Append : QIODevice::WriteOnly)) {
        fail();
        return;
    }
    FStart = QDateTime::currentDateTime();
    IdHTTP1->Stream(
        url,
        [this](qint64 length) {
            // The length covers only this answer, so the bar's total adds what was on disk: with
            // 300 bytes kept and 700 coming it runs from 0 to 1000 and starts at 300.
            FLength = length;
            // A bar of unknown length runs as a busy indicator.
            const qint64 max = length >= 0 ? FOld + length : 0;
            // The bar counts in int. A total above INT_MAX is shown in units of 1024 bytes, and
            // the data callback below must pick the same scale, or the position would not match
            // the range.
            const int scale = max > INT_MAX ? 1024 : 1;
            ProgressBar1->setRange(0, int(max / scale));
            ProgressBar1->setValue(int(FOld / scale));
            Timer1->start();
        },
        [this](const QByteArray& part) {
            if (FTemp.write(part) != part.size()) return false;
            FReceived += part.size();
            if (ProgressBar1->maximum() > 0) {
                const int scale = FOld + FLength > INT_MAX ? 1024 : 1;
                ProgressBar1->setValue(int((FOld + FReceived) / scale));
            }
            return true;
        },
        [this](bool ok, const QByteArray&, const QString&) { endOfReading(ok); });
}

void TFormDescargAyuda::endOfReading(bool ok)
{
    Timer1->stop();
    // Once done() has begun, the end of the transfer needs no handling here; going on could report
    // a failure for a window that is already closing.
    if (FClosing) return;
    FTemp.flush();
    // Only the whole file becomes the help file; anything less stays for a later resume.
    if (!ok || (FLength >= 0 && FReceived != FLength)) {
        fail();
        return;
    }
    ProgressBar1->hide();
    Button1->setText(QStringLiteral("&Cerrar"));
    setWindowTitle(QStringLiteral("Descarga terminada"));
    FFinished = true;
    FFinishNext = true;
    Timer2->start();
}

void TFormDescargAyuda::finishStep()
{
    Timer2->stop();
    ReleaseTempFile();
    // Read after ReleaseTempFile(), which clears FFinished when the rename fails, and before
    // done(), which clears it in any case.
    const bool open = FFinished && QFileInfo::exists(FTarget);
    const QString target = FTarget;
    done(QDialog::Accepted);
    if (open) OpenHelpFile(target);
}

void TFormDescargAyuda::ReleaseTempFile()
{
    FTemp.close();
    if (!FFinished) return;
    const QString temp = tempPath();
    if (!QFileInfo::exists(temp)) return;
    // QFile::rename() does not overwrite, so an older help file has to go first. If the rename
    // fails, FFinished turns false and finishStep() does not open anything.
    if (QFileInfo::exists(FTarget)) QFile::remove(FTarget);
    if (!QFile::rename(temp, FTarget)) FFinished = false;
}

void TFormDescargAyuda::fail()
{
    FTemp.close();
    done(QDialog::Rejected);
    ShowMessage(tr8(kFallo));
}

void TFormDescargAyuda::showSpeed()
{
    // FReceived leaves out the bytes kept from an earlier attempt and FStart is set when the
    // request starts, so this is the average speed of the current transfer alone.
    const double seconds = FStart.msecsTo(QDateTime::currentDateTime()) / 1000.0;
    if (seconds <= 0) return;
    Label2->setText(DownloadSpeedText(FReceived / seconds));
}

void TFormDescargAyuda::done(int r)
{
    // Read before Abort(), after which it could no longer tell a cancelled transfer from an idle
    // one. FClosing is set first as well, so that endOfReading() ignores a result arriving from
    // here on.
    const bool interrupted = IdHTTP1->Running();
    FClosing = true;
    Timer1->stop();
    Timer2->stop();
    IdHTTP1->Abort();
    // A download that already ended whole keeps its file even when closed before the rename.
    ReleaseTempFile();
    FFinished = false;
    FFinishNext = false;
    QDialog::done(r);
    if (interrupted) ShowMessage(tr8(kFallo));
}
