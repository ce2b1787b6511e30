#pragma once
// The downloader's one window: fetches the URL into a temporary file beside the program,
// shows name, sizes, speed and percentage, saves the file into the target folder and
// offers to open it.

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

class QFile;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class QTimer;

class TForm1 : public QDialog {
    Q_OBJECT
public:
    // url and folder are the command line's two arguments; programDir holds the
    // temporary files and the "descargas" fallback.
    TForm1(QString url, QString folder, QString programDir, QWidget* parent = nullptr);
    ~TForm1() override;

    // The temporary file's path; after saving, the saved file's path.
    const QString& tempName() const { return FTempNAme; }
    const QString& fileName() const { return FFileName; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormShow();
    void Timer2Timer();
    void Timer1Timer();
    void ReplyReadyRead();
    void ReplyFinished();
    void BeginBody();
    void EndBody();
    void Fail(const QString& text);
    void Button3Click();
    void Button2Click();
    void SetCaption(const QString& caption);
    void SetBarPosition(qint64 received);
    void DropTemp();

    QString FUrl;
    QString FFolder;
    QString FProgramDir;

    QLabel* Panel2 = nullptr;
    QLabel* Panel3 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button1 = nullptr;
    QNetworkAccessManager* IdHTTP1 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QPointer<QNetworkReply> FReply;

    std::unique_ptr<QFile> FFile;
    QString FTempNAme;
    QString FFileName;
    QDateTime FStTime;
    bool FClosing = false;
    bool FShown = false;
    bool FBodyStarted = false;
    bool FFailed = false;
    qint64 FReceived = 0;
    qint64 FTotal = -1;
    int FBarShift = 0;
};
