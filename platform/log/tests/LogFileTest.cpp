/*
 * Each test points a LogFile at candidate names, logs through it and checks the resulting file
 * name or the text read back. Competing writers are played by two LogFile objects in one process,
 * which is enough because the lock belongs to each separate open. The file can be read while its
 * writer is still open, since the lock is advisory and every line is written out as it is logged.
 */
#include "platform/core/Exceptions.h"
#include "platform/log/LogFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qx;

namespace {

QString testRoot() { return qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath()); }

// A file that cannot be opened reads as empty text. A check that something is absent therefore
// proves little unless the same text also passes a check that something is present.
QString readAll(const QString& name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// The host's naming: folder + title + ".bitácora", then title + ":" + n + ".bitácora".
std::function<QString(int)> namesIn(const QString& folder, const QString& title)
{
    // Captures by copy, because LogFile keeps the function and calls it after the arguments here
    // are gone.
    return [=](int n) {
        return n == 0 ? folder + "/" + title + QStringLiteral(".bitácora")
                      : folder + "/" + title + ":" + QString::number(n) + QStringLiteral(".bitácora");
    };
}

}  // namespace

TEST(LogFile, FirstLineCreatesTheFileOwnerOnly)
{
    // Declared before the log, so that it is destroyed after it: the file is closed before the
    // folder is removed.
    QTemporaryDir dir(testRoot() + "/log-XXXXXX");
    LogFile log(namesIn(dir.path(), "Quelvix 1.0"));
    EXPECT_TRUE(log.fileName().isEmpty());  // nothing opened before the first line
    log.log(LogLevel::Error, QStringLiteral("falló la validación de Paciente"));
    const QString expected = dir.path() + QStringLiteral("/Quelvix 1.0.bitácora");
    EXPECT_EQ(log.fileName(), expected);
    EXPECT_TRUE(readAll(expected).contains(QStringLiteral("falló la validación de Paciente")));
    // The mask keeps group read, other read and group write, and none of them may remain. The
    // owner's bits are left out of the comparison.
    EXPECT_EQ(QFileInfo(expected).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup),
              QFile::Permissions());
}

TEST(LogFile, SecondWriterTakesTheNumberedNameAndFilesAreAppended)
{
    QTemporaryDir dir(testRoot() + "/log-XXXXXX");
    const QString plain = dir.path() + QStringLiteral("/Quelvix 1.0.bitácora");
    {
        // The inner scope closes this handle, so the line is in the file before the first writer
        // opens it.
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("línea anterior\n");
    }
    LogFile first(namesIn(dir.path(), "Quelvix 1.0"));
    first.log(LogLevel::Error, "uno");
    LogFile second(namesIn(dir.path(), "Quelvix 1.0"));
    // The first writer still holds the plain name, so attempt 0 fails on the lock and attempt 1
    // yields the name with ":1".
    second.log(LogLevel::Error, "dos");
    EXPECT_EQ(first.fileName(), plain);
    EXPECT_EQ(second.fileName(), dir.path() + QStringLiteral("/Quelvix 1.0:1.bitácora"));
    const QString text = readAll(plain);
    // The old line must still come first, which shows that opening did not truncate the file.
    EXPECT_TRUE(text.startsWith(QStringLiteral("línea anterior\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains("uno"));
    EXPECT_FALSE(text.contains("dos"));

    // Once the first writer is gone its name is free again, and appended to.
    first.close();
    LogFile third(namesIn(dir.path(), "Quelvix 1.0"));
    third.log(LogLevel::Error, "tres");
    EXPECT_EQ(third.fileName(), plain);
    EXPECT_TRUE(readAll(plain).contains("uno"));
    EXPECT_TRUE(readAll(plain).contains("tres"));
}

TEST(LogFile, LevelsFilterWhatIsWritten)
{
    QTemporaryDir dir(testRoot() + "/log-XXXXXX");
    LogFile log(namesIn(dir.path(), "T"));
    log.setLevels(FailureLogLevels());
    // Refused before any file is opened, so it is the next line that creates the file.
    log.log(LogLevel::Info, "informativo");
    log.log(LogLevel::Custom1, "propio");
    log.setLevels(AllLogLevels());
    log.log(LogLevel::Debug, "depuración");
    // All levels are on at this point, and None must still be dropped.
    log.log(LogLevel::None, "nunca");
    const QString text = readAll(log.fileName());
    EXPECT_FALSE(text.contains("informativo"));
    EXPECT_TRUE(text.contains("propio"));
    EXPECT_TRUE(text.contains(QStringLiteral("depuración")));
    EXPECT_FALSE(text.contains("nunca"));
    EXPECT_TRUE(FailureLogLevels().test(static_cast<size_t>(LogLevel::StackTrace)));
    EXPECT_FALSE(FailureLogLevels().test(static_cast<size_t>(LogLevel::SQL)));
}

TEST(LogFile, ExceptionsAreWrittenWithClassAndMessage)
{
    QTemporaryDir dir(testRoot() + "/log-XXXXXX");
    LogFile log(namesIn(dir.path(), "T"));
    // Takes the branch for the program's own exceptions; the std::runtime_error below takes the
    // what() branch. Both class names must appear demangled, with their namespace.
    log.logException(EConvertError(QStringLiteral("'x' no es un valor entero válido")));
    log.logException(std::runtime_error("boom"));
    const QString text = readAll(log.fileName());
    EXPECT_TRUE(text.contains(QStringLiteral("qx::EConvertError (\"'x' no es un valor entero válido\")")))
        << text.toStdString();
    EXPECT_TRUE(text.contains("std::runtime_error (\"boom\")"));
}

TEST(LogFile, NoOpenableNameDropsLinesSilently)
{
    // The names x0.log to x2.log all fail because opening a file does not create its folder. The
    // call to log() must return normally and leave the file name empty.
    LogFile log([](int n) { return QStringLiteral("/nonexistent-folder/x%1.log").arg(n); }, 3);
    log.log(LogLevel::Error, "perdido");
    EXPECT_TRUE(log.fileName().isEmpty());
}
