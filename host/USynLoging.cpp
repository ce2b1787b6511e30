/*
 * Sends the program's error lines to one shared log object, which gets LogFileName as a callback
 * for its candidate file names.
 */
#include "host/USynLoging.h"

#include "platform/sys/Application.h"
#include "platform/sys/Folders.h"

namespace {

// Enough for several instances of the program on one account; after that lines are dropped.
constexpr int kLogAttempts = 10;

}  // namespace

qx::LogFile& TLogger::File()
{
    // Built on first use and then shared by the other members, so levels, file name and closing
    // concern the same file.
    static qx::LogFile file(&TLogger::LogFileName, kLogAttempts);
    return file;
}

QString TLogger::LogFileName(int attempt)
{
    const QString base = qx::getUserFolder() + qx::ApplicationTitle();
    if (attempt == 0) return base + QStringLiteral(".bitácora");
    // Attempt 2 gives the title followed by ":2.bitácora".
    return base + QLatin1Char(':') + QString::number(attempt) + QStringLiteral(".bitácora");
}

void TLogger::SetLevels(bool all) { File().setLevels(all ? qx::AllLogLevels() : qx::FailureLogLevels()); }

void TLogger::Log(const QString& text, const std::exception* e) noexcept
{
    if (e) File().logException(*e);
    File().log(qx::LogLevel::Error, text);
}

QString TLogger::FileName() { return File().fileName(); }

void TLogger::Close() noexcept { File().close(); }
