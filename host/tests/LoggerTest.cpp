// The program's log file: its names, appending, the numbered name when the file is held,
// the order of exception entries, the levels and the owner-only mode.
#include "host/tests/HostTestSupport.h"

#include "host/USynLoging.h"

#include "platform/core/Exceptions.h"

#include <QFileInfo>

using namespace qx::test;

class LoggerTest : public HostFixture {
protected:
    // The logger is shared by the whole process: its file is closed before the fixture's temporary
    // folder goes, and all levels are turned back on so that a test that narrowed them leaves no
    // trace.
    void TearDown() override
    {
        TLogger::Close();
        TLogger::SetLevels(true);
        HostFixture::TearDown();
    }
};

TEST_F(LoggerTest, NamesAreTheTitleInTheUserFolderThenNumberedWithAColon)
{
    const QString folder = user_ + QLatin1Char('/');
    EXPECT_EQ(TLogger::LogFileName(0), folder + QStringLiteral("Quelvix 1.0.bitácora"));
    EXPECT_EQ(TLogger::LogFileName(1), folder + QStringLiteral("Quelvix 1.0:1.bitácora"));
    EXPECT_EQ(TLogger::LogFileName(2), folder + QStringLiteral("Quelvix 1.0:2.bitácora"));
}

TEST_F(LoggerTest, FirstErrorCreatesAnOwnerOnlyFileThatLaterRunsAppendTo)
{
    EXPECT_FALSE(QFileInfo::exists(logPath()));
    TLogger::Log(QStringLiteral("primera línea"));
    EXPECT_EQ(TLogger::FileName(), logPath());
    // Closing and logging again stands for a second run: the file is reopened under the same name
    // and must be extended, not replaced.
    TLogger::Close();
    TLogger::Log(QStringLiteral("segunda línea"));
    TLogger::Close();

    const QString log = readAll(logPath());
    EXPECT_TRUE(log.contains(QStringLiteral("primera línea"))) << log.toStdString();
    EXPECT_GT(log.indexOf(QStringLiteral("segunda línea")), log.indexOf(QStringLiteral("primera línea")));
    // Two entries, two newlines: reopening adds no header or blank line.
    EXPECT_EQ(log.count(QLatin1Char('\n')), 2);
    // Qt reports the current user's rights beside the owner's, so both pairs are masked out; a bit
    // left over would be a right for group or others, or execution.
    EXPECT_EQ(QFileInfo(logPath()).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
}

TEST_F(LoggerTest, AFileHeldByAnotherWriterMovesToTheFirstNumberedName)
{
    // Built on the same naming function, this writer takes number 0 first and holds it, so the
    // logger has to go on to number 1.
    qx::LogFile other(&TLogger::LogFileName);
    other.log(qx::LogLevel::Error, QStringLiteral("la otra instancia"));
    ASSERT_EQ(other.fileName(), logPath());
    TLogger::Log(QStringLiteral("esta instancia"));
    EXPECT_EQ(TLogger::FileName(), TLogger::LogFileName(1));
    TLogger::Close();
    other.close();
    EXPECT_TRUE(readAll(TLogger::LogFileName(1)).contains(QStringLiteral("esta instancia")));
    EXPECT_FALSE(readAll(logPath()).contains(QStringLiteral("esta instancia")));
}

TEST_F(LoggerTest, ExceptionComesFirstWithItsClassThenTheText)
{
    const qx::EConvertError e(QStringLiteral("'abc' no es un número"));
    TLogger::Log(QStringLiteral("[Paciente]:'abc' no es un número"), &e);
    TLogger::Close();
    // The file ends in a newline, so a plain split would give an empty third part.
    const QStringList lines = readAll(logPath()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("EXC")) && lines[0].contains(QStringLiteral("EConvertError")) &&
                lines[0].contains(QStringLiteral("'abc' no es un número")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("error  [Paciente]:'abc' no es un número"))) << lines[1].toStdString();
}

TEST_F(LoggerTest, LevelSwitchTurnsEveryLevelOnOrOnlyTheFailures)
{
    TLogger::SetLevels(false);
    EXPECT_TRUE(TLogger::File().isEnabled(qx::LogLevel::Error));
    // Custom1 counts among the failures and stays on with Error.
    EXPECT_TRUE(TLogger::File().isEnabled(qx::LogLevel::Custom1));
    EXPECT_FALSE(TLogger::File().isEnabled(qx::LogLevel::Info));
    EXPECT_FALSE(TLogger::File().isEnabled(qx::LogLevel::SQL));
    TLogger::SetLevels(true);
    EXPECT_TRUE(TLogger::File().isEnabled(qx::LogLevel::Info));
    EXPECT_TRUE(TLogger::File().isEnabled(qx::LogLevel::Custom4));
    // None stays off even with everything else on.
    EXPECT_FALSE(TLogger::File().isEnabled(qx::LogLevel::None));
}
