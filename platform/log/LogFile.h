#pragma once
// A levelled log written to one file that this process holds for writing while others may
// only read it. The file is opened on the first line logged; when a name is held by another
// writer the next candidate name is tried. Logging never reports its own failures: when no
// candidate opens, lines are dropped and the program goes on.

#include "qxlog_export.h"

#include <QString>
#include <bitset>
#include <exception>
#include <functional>
#include <memory>

namespace qx {

enum class LogLevel {
    None,
    Error,
    Info,
    Debug,
    Enter,
    Leave,
    LastError,
    Exception,
    ExceptionOS,
    Memory,
    StackTrace,
    Fail,
    SQL,
    Result,
    DB,
    Web,
    Client,
    Server,
    ServiceCall,
    ServiceReturn,
    UserAuth,
    Custom1,
    Custom2,
    Custom3,
    Custom4,
};
constexpr int LogLevelCount = static_cast<int>(LogLevel::Custom4) + 1;
using LogLevels = std::bitset<LogLevelCount>;

// Every level but None, or only the failure levels (error, last error, both exception
// levels, stack trace and custom 1).
QXLOG_EXPORT LogLevels AllLogLevels();
QXLOG_EXPORT LogLevels FailureLogLevels();
QXLOG_EXPORT QString LogLevelName(LogLevel level);

// The class name of an exception as the log shows it, demangled.
QXLOG_EXPORT QString ExceptionClassName(const std::exception& e);

// The versions of the logging library and of its text-formatting library, as built ("1.10.0").
QXLOG_EXPORT QString LoggingLibraryVersion();
QXLOG_EXPORT QString FormattingLibraryVersion();

class QXLOG_EXPORT LogFile {
public:
    // nameForAttempt(0) is the preferred file name, nameForAttempt(n) the n-th alternative.
    explicit LogFile(std::function<QString(int)> nameForAttempt, int maxAttempts = 16);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    void setLevels(LogLevels levels);
    LogLevels levels() const;
    bool isEnabled(LogLevel level) const;

    void log(LogLevel level, const QString& text) noexcept;
    // Writes the exception's class and message at the exception level.
    void logException(const std::exception& e) noexcept;
    void flush() noexcept;

    // The file in use; empty before the first line and when no candidate could be opened.
    QString fileName() const;
    void close() noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace qx
