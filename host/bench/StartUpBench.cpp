// Start-up of the program to the end of its set-up (no modules in its folder, an existing
// embedded database), against a bare Qt program that shows one window and quits. Both run as
// processes, offscreen; the ratio of their times is printed at the end.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <string>

namespace {

QString g_folder;

QProcessEnvironment environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QX_USER_FOLDER"), g_folder + QStringLiteral("/usuario"));
    env.insert(QStringLiteral("QX_USERS_FOLDER"), g_folder + QStringLiteral("/usuarios"));
    return env;
}

QStringList hostArgs()
{
    return {QStringLiteral("--headless"), QStringLiteral("--quit-after-setup"), QStringLiteral("--database"),
            g_folder + QStringLiteral("/bases/bench.fdb"), QStringLiteral("--settings"), g_folder + QStringLiteral("/config")};
}

bool runProcess(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void BM_QuelvixStartUp(benchmark::State& state)
{
    for (auto _ : state)
        if (!runProcess(QStringLiteral(QX_PROGRAM), hostArgs())) state.SkipWithError("Quelvix no terminó bien");
}
BENCHMARK(BM_QuelvixStartUp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareQtWindow(benchmark::State& state)
{
    for (auto _ : state)
        if (!runProcess(QStringLiteral(QX_BARE_WINDOW), {})) state.SkipWithError("el programa de referencia falló");
}
BENCHMARK(BM_BareQtWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints as usual and keeps each benchmark's real time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> perIteration;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.iterations > 0) perIteration[r.run_name.function_name] = r.real_accumulated_time / r.iterations;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir(QDir(qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath())).filePath(QStringLiteral("startup-XXXXXX")));
    g_folder = dir.path();
    // The first start creates the database; the measured ones open it.
    QStringList create = hostArgs();
    create << QStringLiteral("--create-database") << QStringLiteral("--create-tables");
    if (!runProcess(QStringLiteral(QX_PROGRAM), create)) {
        std::fprintf(stderr, "Quelvix no pudo crear la base de prueba\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto host = reporter.perIteration.find("BM_QuelvixStartUp");
    const auto bare = reporter.perIteration.find("BM_BareQtWindow");
    if (host != reporter.perIteration.end() && bare != reporter.perIteration.end() && bare->second > 0)
        std::printf("Quelvix / programa Qt mínimo: %.2f\n", host->second / bare->second);
    return 0;
}
