/*
 * Turns the system's bare notice that a folder changed into one signal per finished new file. The
 * base class keeps the subscriber and the canonical folder list and calls the start and stop hooks
 * around them. The file system version compares each changed folder with the names it knows and
 * puts unknown ones among the candidates. A timer then checks the candidates until each is ready,
 * given up or gone. Names reported either way join the known set, so a later change in the folder
 * does not bring them up again.
 */
#include "platform/sys/FolderNotifier.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace qx {

namespace {

// Counts from the first call on a clock of its own, so only differences between two results mean
// anything.
qint64 nowMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return clock.elapsed();
}

}  // namespace

QString CanonicalFolder(const QString& folder)
{
    QFileInfo info(folder);
    // canonicalFilePath gives an empty string for a path that does not exist, hence the other
    // form. For an existing folder symbolic links are resolved, so two routes to it compare equal.
    QString path = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

FolderNotifier::FolderNotifier(QObject* parent) : QObject(parent) {}

FolderNotifier::~FolderNotifier() { disconnect(destroyed_); }

void FolderNotifier::start(QObject* subscriber, const QStringList& folders)
{
    if (subscriber_) stopWatching();
    disconnect(destroyed_);
    subscriber_ = subscriber;
    folders_.clear();
    for (const QString& f : folders) {
        const QString c = CanonicalFolder(f);
        // "/a" and "/a/" both become "/a/" and are watched once.
        if (!folders_.contains(c)) folders_ << c;
    }
    // A null subscriber ends the former watch and starts none.
    if (!subscriber) return;
    destroyed_ = connect(subscriber, &QObject::destroyed, this, [this, subscriber] { stop(subscriber); });
    startWatching();
}

bool FolderNotifier::stop(QObject* subscriber)
{
    if (!subscriber_ || subscriber_ != subscriber) return false;
    stopWatching();
    disconnect(destroyed_);
    subscriber_ = nullptr;
    folders_.clear();
    return true;
}

// ---------------------------------------------------------------------------------------------

FileSystemFolderNotifier::FileSystemFolderNotifier(QObject* parent) : FolderNotifier(parent) {}

// The hook must run here: once the base destructor is reached, a virtual call no longer gets to
// this class.
FileSystemFolderNotifier::~FileSystemFolderNotifier() { stopWatching(); }

void FileSystemFolderNotifier::setTimings(int checkMs, int giveUpMs)
{
    checkMs_ = checkMs;
    giveUpMs_ = giveUpMs;
}

QSet<QString> FileSystemFolderNotifier::listing(const QString& folder) const
{
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    return QSet<QString>(names.begin(), names.end());
}

void FileSystemFolderNotifier::startWatching()
{
    stopWatching();
    watcher_ = std::make_unique<QFileSystemWatcher>();
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(checkMs_);
    QObject::connect(timer_.get(), &QTimer::timeout, this, [this] { check(); });
    QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, this,
                     [this](const QString& f) { folderChanged(f); });
    for (const QString& folder : folders()) {
        // "/captures/" is watched as "/captures", while the root folder "/" would become empty and
        // is kept as it is.
        const QString path = folder.chopped(1).isEmpty() ? folder : folder.chopped(1);
        // The listing comes before the watch. A file arriving between the two is then still
        // unknown and is found at the next change; in the other order it would pass for one
        // present at the start.
        known_.insert(folder, listing(folder));
        watcher_->addPath(path);
    }
}

void FileSystemFolderNotifier::stopWatching()
{
    if (timer_) timer_->stop();
    timer_.reset();
    watcher_.reset();
    known_.clear();
    candidates_.clear();
}

void FileSystemFolderNotifier::folderChanged(const QString& changed)
{
    // The watcher reports the path without its final slash; this restores the form used as the key
    // in known_.
    const QString folder = CanonicalFolder(changed);
    auto it = known_.find(folder);
    if (it == known_.end()) return;
    const QSet<QString> now = listing(folder);
    for (const QString& name : now) {
        const QString path = folder + name;
        // A candidate already under way keeps its first-seen time and its check count.
        if (it->contains(name) || candidates_.contains(path)) continue;
        Candidate c;
        c.firstSeenMs = nowMs();
        candidates_.insert(path, c);
    }
    // A name that went away may come back as a new file.
    for (auto k = it->begin(); k != it->end();) {
        if (!now.contains(*k))
            k = it->erase(k);
        else
            ++k;
    }
    // A running timer is left alone, because starting it again would put off the next check each
    // time another file arrives.
    if (!candidates_.isEmpty() && timer_ && !timer_->isActive()) timer_->start();
}

void FileSystemFolderNotifier::check()
{
    QStringList ready, skipped;
    for (auto it = candidates_.begin(); it != candidates_.end();) {
        const QString& path = it.key();
        Candidate& c = it.value();
        const QFileInfo info(path);
        // A candidate deleted or renamed before it was finished is dropped without a signal.
        if (!info.exists() || !info.isFile()) {
            it = candidates_.erase(it);
            continue;
        }
        const qint64 size = info.size();
        const QDateTime modified = info.lastModified();
        QFile probe(path);
        const bool readable = probe.open(QIODevice::ReadOnly);
        if (readable && size == c.size && modified == c.modified)
            ++c.stableChecks;
        else
            c.stableChecks = 0;
        c.size = size;
        c.modified = modified;
        // The stored size starts at -1, so the first check cannot match. With checks every 300 ms,
        // a file that no longer changes passes at the second one, about 600 ms after the timer
        // started. This test precedes the time limit, so a file that settles late is still handed
        // over.
        if (c.stableChecks >= 1) {
            ready << path;
            it = candidates_.erase(it);
        } else if (nowMs() - c.firstSeenMs > giveUpMs_) {
            skipped << path;
            it = candidates_.erase(it);
        } else {
            ++it;
        }
    }
    if (candidates_.isEmpty() && timer_) timer_->stop();
    // Names are recorded before any signal goes out, since a handler may restart the notifier and
    // replace known_.
    for (const QString& path : ready + skipped) {
        const QFileInfo info(path);
        auto k = known_.find(CanonicalFolder(info.absolutePath()));
        if (k != known_.end()) k->insert(info.fileName());
    }
    // Handlers may stop or restart the notifier: the lists above are our own.
    const QPointer<FileSystemFolderNotifier> self(this);
    for (const QString& path : skipped) {
        if (!self) return;
        emit fileSkipped(path);
    }
    for (const QString& path : ready) {
        // A handler may have deleted the notifier or stopped it; in both cases the remaining files
        // are not announced.
        if (!self || !active()) return;
        emit fileCreated(path);
    }
}

}  // namespace qx
