// The program itself, started as a process the way scripts start it.
#include "host/tests/HostTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

using namespace qx::test;

class ProgramTest : public HostFixture {
protected:
    struct Result {
        int exitCode = -1;
        QString err;
    };
    Result run(const QStringList& args, const QStringList& env = {}, int timeLimitMs = 60000)
    {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // In sanitizer builds the Firebird client's one-time allocations must not turn the
        // program's exit status into a leak report.
        e.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        for (const QString& kv : env) e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(e);
        p.start(QStringLiteral(QX_PROGRAM), args);
        EXPECT_TRUE(p.waitForFinished(timeLimitMs)) << "still running after " << timeLimitMs << " ms";
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardError())};
    }
    QStringList args(const QStringList& extra = {}) const
    {
        return QStringList{QStringLiteral("--headless"), QStringLiteral("--quit-after-setup"), QStringLiteral("--database"),
                           databasePath(), QStringLiteral("--settings"), settings_} +
               extra;
    }
};

TEST_F(ProgramTest, HeadlessStartCreatesTheDatabaseOnlyWhenAsked)
{
    Result r = run(args());
    EXPECT_EQ(r.exitCode, kExitNoDatabase) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("¿Desea crearla?"))) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(databasePath()));

    r = run(args({QStringLiteral("--create-database")}));
    EXPECT_EQ(r.exitCode, kExitOk) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(databasePath()));

    // The environment does what the options do; the database is found without asking now.
    r = run({}, {QStringLiteral("QX_HEADLESS=1"), QStringLiteral("QX_QUIT_AFTER_SETUP=1"),
                 QStringLiteral("QX_SETTINGS=") + settings_});
    EXPECT_EQ(r.exitCode, kExitOk) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("¿Desea crearla?"))) << r.err.toStdString();
    QSettings ini(settings_ + QStringLiteral("/Quelvix 1.0.ini"), QSettings::IniFormat);
    // The outer bounds: the client area of 800 by 600 and the offscreen window's frame.
    const QStringList bounds = ini.value(QStringLiteral("-QUELVIX-SERIE-GRAL-/General/SizePos")).toString().split(',');
    ASSERT_EQ(bounds.size(), 4);
    EXPECT_EQ(bounds.mid(0, 2), QStringList({"0", "0"}));
    EXPECT_GE(bounds[2].toInt(), 800);
    EXPECT_GE(bounds[3].toInt(), 600);
}

// Without a window the table questions are answered to all: No, or Sí with --create-tables.
// Either way the first class is the only one asked, once, and a later start asks nothing.
TEST_F(ProgramTest, HeadlessTableQuestionComesOnceForTheFirstClass)
{
    const QString modules = dir_.filePath(QStringLiteral("modulos"));
    QDir().mkpath(modules);
    for (const QString& file : {QStringLiteral(QX_CHARTS_MODULE), QStringLiteral(QX_HISTORIAL_MODULE)})
        ASSERT_TRUE(QFile::copy(file, modules + QLatin1Char('/') + QFileInfo(file).fileName()));
    auto questions = [](const QString& err) {
        QStringList asked;
        for (const QString& line : err.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("Quelvix: La base de datos no posee la estructura requerida por ")))
                asked << line.section(QStringLiteral(" por "), 1).section(QStringLiteral(". ¿"), 0, 0);
        return asked.join(QStringLiteral(", ")).toStdString();
    };
    const QStringList withModules = {QStringLiteral("--modules"), modules, QStringLiteral("--create-database")};
    Result r = run(args(withModules));
    EXPECT_EQ(r.exitCode, kExitOk) << r.err.toStdString();
    EXPECT_EQ(questions(r.err), "Historia Clínica") << r.err.toStdString();
    r = run(args(withModules + QStringList{QStringLiteral("--create-tables")}));
    EXPECT_EQ(r.exitCode, kExitOk) << r.err.toStdString();
    EXPECT_EQ(questions(r.err), "Historia Clínica") << r.err.toStdString();
    r = run(args(withModules));
    EXPECT_EQ(r.exitCode, kExitOk) << r.err.toStdString();
    EXPECT_EQ(questions(r.err), "") << r.err.toStdString();
}

TEST_F(ProgramTest, BadCommandLineIsRefusedInSpanish)
{
    struct Case {
        QStringList args;
        const char* message;
    } cases[] = {
        {{QStringLiteral("--headless"), QStringLiteral("--base")}, "Opción desconocida: --base"},
        {{QStringLiteral("--headless"), QStringLiteral("--database")}, "Falta el valor de la opción --database"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.exitCode, kExitUsage);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
    }
}

// An empty user name is refused; nothing may leave the program trying for ever. (The process
// is killed at the time limit when it does not end.)
TEST_F(ProgramTest, EmptyUserEndsWithoutConnectionAndALogLine)
{
    const Result r = run(args({QStringLiteral("--create-database"), QStringLiteral("--create-tables")}),
                         {QStringLiteral("QX_DB_USER="), QStringLiteral("QX_DB_PASSWORD=")}, 20000);
    EXPECT_EQ(r.exitCode, kExitNoDatabase) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Debe especificar un usuario"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("¿Desea especificar otra base de datos?"))) << r.err.toStdString();
    const QString log = readAll(logPath());
    EXPECT_TRUE(log.contains(QStringLiteral("[Base de datos] consultorio.fdb: no se indicaron el usuario y la contraseña")))
        << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(databasePath()));
}
