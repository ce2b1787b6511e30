/*
 * Filters lines by level and appends them to a file held under an exclusive lock. A line passes
 * the level mask in log(), takes the mutex, opens the file if needed through ensureOpen(), and
 * travels through an spdlog logger to FdSink, which writes to the locked descriptor. The mutex
 * guards the descriptor, logger and file name, while the mask is atomic so that a disabled level
 * costs no lock. A failed search for a name is remembered until close() clears it, so later lines
 * are dropped without trying again.
 */
#include "platform/log/LogFile.h"

#include "platform/core/Exceptions.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/version.h>

#include <QFile>
#include <atomic>
#include <cxxabi.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

namespace qx {

namespace {

// Indexed by the numeric value of LogLevel, so the order must follow the enum. A level added there
// without a name here would leave a null pointer at the end.
constexpr const char* kLevelNames[LogLevelCount] = {
    "none",  "error",  "info",   "debug",  "enter",  "leave",    "lasterror", "EXC",  "EXCOS",
    "memory", "trace", "fail",   "SQL",    "result", "DB",       "http",      "clnt", "srvr",
    "call",  "ret",    "auth",   "cust1",  "cust2",  "cust3",    "cust4",
};

// Writes formatted lines straight to a descriptor we opened and locked ourselves.
class FdSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // The sink borrows the descriptor; Impl::closeFile() is what closes it.
    explicit FdSink(int fd) : fd_(fd) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        spdlog::memory_buf_t buf;
        formatter_->format(msg, buf);
        const char* p = buf.data();
        size_t left = buf.size();
        // write() may take only part of the buffer, so the loop goes on from where it stopped. On
        // an error the rest of the line is given up.
        while (left > 0) {
            const ssize_t n = ::write(fd_, p, left);
            if (n <= 0) return;  // a full disk must not stop the program
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
    // The logger flushes on every level, so each logged line waits here for the disk.
    void flush_() override { ::fdatasync(fd_); }

private:
    int fd_;
};

// Opens for appending, owner-only, and takes the write lock without waiting.
int openLocked(const QString& name)
{
    const QByteArray path = QFile::encodeName(name);
    // O_APPEND keeps earlier contents, and O_CLOEXEC stops programs started by this process from
    // inheriting the descriptor and with it the lock. The mode counts only when the file is
    // created; the fchmod below tightens an existing file, and only once the lock is won.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // flock also conflicts between two separate opens in one process, so two LogFile objects never
    // share a file.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    ::fchmod(fd, 0600);
    return fd;
}

}  // namespace

LogLevels AllLogLevels()
{
    LogLevels all;
    all.set();
    all.reset(static_cast<size_t>(LogLevel::None));
    return all;
}

LogLevels FailureLogLevels()
{
    LogLevels l;
    for (LogLevel level : {LogLevel::Error, LogLevel::LastError, LogLevel::Exception, LogLevel::ExceptionOS,
                           LogLevel::StackTrace, LogLevel::Custom1})
        l.set(static_cast<size_t>(level));
    return l;
}

// The level must be a real enumerator, since the index is not checked.
QString LogLevelName(LogLevel level) { return QString::fromLatin1(kLevelNames[static_cast<int>(level)]); }

QString ExceptionClassName(const std::exception& e)
{
    // typeid on the reference gives the thrown object's dynamic class. The demangler allocates its
    // result with malloc, hence the free below; when it fails the mangled name is shown instead.
    const char* mangled = typeid(e).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}

struct LogFile::Impl {
    std::function<QString(int)> nameForAttempt;
    int maxAttempts;
    std::atomic<unsigned long> levels{AllLogLevels().to_ulong()};
    std::mutex mutex;
    bool tried = false;
    int fd = -1;
    QString fileName;
    std::unique_ptr<spdlog::logger> logger;

    // Under mutex.
    spdlog::logger* ensureOpen()
    {
        if (logger || tried) return logger.get();
        tried = true;
        for (int attempt = 0; attempt < maxAttempts; ++attempt) {
            const QString name = nameForAttempt(attempt);
            // An empty name skips this candidate but still uses up one of the attempts.
            if (name.isEmpty()) continue;
            fd = openLocked(name);
            if (fd < 0) continue;
            fileName = name;
            auto sink = std::make_shared<FdSink>(fd);
            logger = std::make_unique<spdlog::logger>("qx", sink);
            logger->set_pattern("%Y%m%d %H%M%S%e %v");
            // All lines are sent with info(), so spdlog's own filter is left fully open and the
            // choice is made by isEnabled() alone.
            logger->set_level(spdlog::level::trace);
            logger->flush_on(spdlog::level::trace);
            return logger.get();
        }
        return nullptr;
    }

    void closeFile()
    {
        // The logger goes first, so no sink is left holding a descriptor number that has been
        // closed and may be reused.
        logger.reset();
        if (fd >= 0) {
            ::flock(fd, LOCK_UN);
            ::close(fd);
            fd = -1;
        }
    }
};

LogFile::LogFile(std::function<QString(int)> nameForAttempt, int maxAttempts) : d(std::make_unique<Impl>())
{
    d->nameForAttempt = std::move(nameForAttempt);
    d->maxAttempts = maxAttempts;
}

LogFile::~LogFile() { close(); }

void LogFile::setLevels(LogLevels levels) { d->levels = levels.to_ulong(); }

LogLevels LogFile::levels() const { return LogLevels(d->levels.load()); }

bool LogFile::isEnabled(LogLevel level) const
{
    // None is refused even when its bit has been set through setLevels().
    return level != LogLevel::None && LogLevels(d->levels.load()).test(static_cast<size_t>(level));
}

void LogFile::log(LogLevel level, const QString& text) noexcept
{
    if (!isEnabled(level)) return;
    try {
        std::lock_guard lock(d->mutex);
        spdlog::logger* logger = d->ensureOpen();
        if (!logger) return;
        const QByteArray utf8 = text.toUtf8();
        // The text is passed as an argument, not as the format, so braces in it are written as
        // they stand. Names are padded to six columns: "SQL" gets three spaces plus the separator,
        // while "lasterror" is written whole and pushes its text to the right.
        logger->info("{:<6} {}", kLevelNames[static_cast<int>(level)],
                     std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    } catch (...) {
        // logging never reports its own failures
    }
}

void LogFile::logException(const std::exception& e) noexcept
{
    try {
        // Exceptions of the program carry a QString message; for the others the bytes of what()
        // are read as UTF-8. The mutex is not taken here because log() takes it.
        const auto* qe = dynamic_cast<const qx::Exception*>(&e);
        const QString message = qe ? qe->Message() : QString::fromUtf8(e.what());
        log(LogLevel::Exception, ExceptionClassName(e) + QStringLiteral(" (\"") + message + QStringLiteral("\")"));
    } catch (...) {
    }
}

void LogFile::flush() noexcept
{
    try {
        std::lock_guard lock(d->mutex);
        // Does not open the file: without a logged line there is nothing to flush.
        if (d->logger) d->logger->flush();
    } catch (...) {
    }
}

QString LogFile::fileName() const
{
    std::lock_guard lock(d->mutex);
    return d->fileName;
}

void LogFile::close() noexcept
{
    try {
        std::lock_guard lock(d->mutex);
        d->closeFile();
        // Makes closing reversible: the next enabled line searches again from candidate 0.
        d->tried = false;
        d->fileName.clear();
    } catch (...) {
    }
}

QString LoggingLibraryVersion()
{
    return QStringLiteral("%1.%2.%3").arg(SPDLOG_VER_MAJOR).arg(SPDLOG_VER_MINOR).arg(SPDLOG_VER_PATCH);
}

QString FormattingLibraryVersion()
{
    // The macro packs the version as major * 10000 + minor * 100 + patch, so 70305 gives "7.3.5".
    return QStringLiteral("%1.%2.%3").arg(FMT_VERSION / 10000).arg(FMT_VERSION / 100 % 100).arg(FMT_VERSION % 100);
}

}  // namespace qx
