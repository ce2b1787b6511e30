#pragma once
// The help download window: asks the download server for a help file, appends the answer to
// the file's ".temporal" copy (so an interrupted download resumes where it stopped), shows the
// progress and speed, and when the whole file has arrived renames it and opens it.

#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qx {
class HttpGet;
}

// Hands a help file to the desktop's viewer; false when none could open it. Tests replace it
// (an empty function restores the desktop's).
using THelpOpener = std::function<bool(const QString& path)>;
void SetHelpOpener(THelpOpener opener);
// Opens a help file through the opener, or says it could not.
void OpenHelpFile(const QString& path);

// The request for a help file on the server of Host (a bare host name is https; http only
// when spelled out): "/descargas/descargarAyuda.php?fl=" + application + "/" + the file name,
// both in lower case, and "&st=" + the bytes already here when Have is not negative. An empty
// URL for an empty or unusable host.
QUrl HelpDownloadUrl(const QString& Host, const QString& AppName, const QString& FileName, qint64 Have);
// The speed display: whole bytes up to 1024 per second, then kilobytes, then megabytes.
QString DownloadSpeedText(double BytesPerSecond);

class TFormDescargAyuda : public QDialog {
    Q_OBJECT
public:
    explicit TFormDescargAyuda(QWidget* parent = nullptr);
    ~TFormDescargAyuda() override;

    // The download server and the proxy, read by the caller from the settings.
    void SetServer(const QString& Host) { FServer = Host; }
    void SetProxy(const QNetworkProxy& Proxy);

    virtual void Prepare(const QString& AppName, const QString& Target);
    // Closes the temporary file; renames it to the target when the download finished.
    virtual void ReleaseTempFile();
    // Prepares and shows the window; the download starts shortly after.
    void Start(const QString& AppName, const QString& Target);

    bool Finished() const { return FFinished; }

    QProgressBar* ProgressBar1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Button1 = nullptr;
    qx::HttpGet* IdHTTP1 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;

    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startStep();
    void finishStep();
    void endOfReading(bool ok);
    void fail();
    void showSpeed();
    QString tempPath() const { return FTarget + QStringLiteral(".temporal"); }

    QString FServer;
    QString FTarget;
    QString FAppName;
    QDateTime FStart;
    QFile FTemp;
    qint64 FOld = 0;
    qint64 FReceived = 0;
    qint64 FLength = -1;
    bool FFinished = false;
    bool FClosing = false;
    bool FFinishNext = false;
};
