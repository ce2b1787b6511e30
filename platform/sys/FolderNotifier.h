#pragma once
// Watching folders for new files, for one subscriber at a time.
//
//   notifier.start(this, {"/captures/"});
//   connect(&notifier, &FolderNotifier::fileCreated, ...);   // main thread
//   notifier.stop(this);
//
// start() replaces the former subscriber; stop() and the subscriber's destruction end the
// watching only for the current subscriber, so one subscriber never stops another's.
// FileSystemFolderNotifier is the product's: a file counts as new when it was not in the
// folder's listing taken at start (created or renamed into the folder; subfolders and what
// was there at start do not count), and it is handed over only once it is complete: readable,
// with its size and modification time unchanged over two checks a check interval apart. A
// file still changing after the give-up time is skipped (fileSkipped).

#include "qxsys_export.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <memory>

class QFileSystemWatcher;
class QTimer;

namespace qx {

// A folder in the form watched folders are compared in: its canonical path (the cleaned
// absolute path while it does not exist) with a final "/". Letter case is kept.
QXSYS_EXPORT QString CanonicalFolder(const QString& folder);

class QXSYS_EXPORT FolderNotifier : public QObject {
    Q_OBJECT
public:
    ~FolderNotifier() override;

    // Watches folders for subscriber (replacing any former subscriber and folders).
    void start(QObject* subscriber, const QStringList& folders);
    // Stops only when subscriber is the current one; answers whether it did.
    bool stop(QObject* subscriber);
    QObject* subscriber() const { return subscriber_; }
    bool active() const { return subscriber_ != nullptr; }
    // The folders being watched, in CanonicalFolder form.
    const QStringList& folders() const { return folders_; }

signals:
    // The full path of a new complete file, delivered on the thread the notifier lives in.
    void fileCreated(const QString& path);
    void fileSkipped(const QString& path);

protected:
    explicit FolderNotifier(QObject* parent = nullptr);
    virtual void startWatching() {}
    virtual void stopWatching() {}

private:
    QPointer<QObject> subscriber_;
    QMetaObject::Connection destroyed_;
    QStringList folders_;
};

class QXSYS_EXPORT FileSystemFolderNotifier : public FolderNotifier {
    Q_OBJECT
public:
    explicit FileSystemFolderNotifier(QObject* parent = nullptr);
    ~FileSystemFolderNotifier() override;

    // The pause between two checks of a new file (about 300 ms) and the time after which a
    // file still changing is skipped (10 s).
    void setTimings(int checkMs, int giveUpMs);

protected:
    void startWatching() override;
    void stopWatching() override;

private:
    struct Candidate {
        qint64 size = -1;
        QDateTime modified;
        int stableChecks = 0;
        qint64 firstSeenMs = 0;
    };
    void folderChanged(const QString& folder);
    void check();
    QSet<QString> listing(const QString& folder) const;

    std::unique_ptr<QFileSystemWatcher> watcher_;
    std::unique_ptr<QTimer> timer_;
    QHash<QString, QSet<QString>> known_;  // per folder: file names seen (at start or handed over)
    QHash<QString, Candidate> candidates_;  // full path
    int checkMs_ = 300;
    int giveUpMs_ = 10000;
};

}  // namespace qx
