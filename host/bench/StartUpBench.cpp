// Start-up of the program to the end of its set-up (every built module in its folder, an
// existing embedded database), against a bare Qt program that shows one window and quits, and
// against a reference that also attaches the database and prepares one SELECT per table. All
// run as processes, offscreen. "Setup" benchmarks stop the clock at the mark each program
// writes when its window is shown; the program's closing wait (from that mark to its exit) is
// a figure of its own. The ratios are printed at the end, from the mean of every run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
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

bool runProcess(const QString& program, const QStringList& args, const QString& mark = QString())
{
    QProcess p;
    QProcessEnvironment env = environment();
    if (!mark.isEmpty()) env.insert(QStringLiteral("QX_SETUP_MARK"), mark);
    p.setProcessEnvironment(env);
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

qint64 nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Times one start to the program's mark, and the mark to the process's end.
void timeToMark(benchmark::State& state, const QString& program, const QStringList& args)
{
    const QString mark = g_folder + QStringLiteral("/marca");
    double closing = 0;
    for (auto _ : state) {
        QFile::remove(mark);
        const qint64 start = nowMicros();
        const bool ok = runProcess(program, args, mark);
        const qint64 end = nowMicros();
        QFile f(mark);
        if (!ok || !f.open(QIODevice::ReadOnly)) {
            state.SkipWithError("el programa no llegó al final de su preparación");
            break;
        }
        const qint64 marked = f.readAll().toLongLong();
        state.SetIterationTime(double(marked - start) / 1e6);
        closing += double(end - marked) / 1e3;
    }
    if (state.iterations() > 0) state.counters["closing_ms"] = closing / double(state.iterations());
}

void BM_QuelvixSetup(benchmark::State& state) { timeToMark(state, QStringLiteral(QX_PROGRAM), hostArgs()); }
BENCHMARK(BM_QuelvixSetup)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_ReferenceSetup(benchmark::State& state)
{
    timeToMark(state, QStringLiteral(QX_REFERENCE), {g_folder + QStringLiteral("/bases/bench.fdb")});
}
BENCHMARK(BM_ReferenceSetup)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Prints as usual and keeps each benchmark's real time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Sum {
        double time = 0, iterations = 0;
    };
    std::map<std::string, Sum> sums;
    double mean(const std::string& name) const
    {
        const auto it = sums.find(name);
        return it == sums.end() || it->second.iterations == 0 ? 0 : it->second.time / it->second.iterations;
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Aggregates (with --benchmark_repetitions) repeat the name: only plain runs count, and
        // every repetition adds to the mean.
        for (const Run& r : runs) {
            if (r.iterations <= 0 || r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            Sum& s = sums[r.run_name.function_name];
            s.time += r.real_accumulated_time;
            s.iterations += double(r.iterations);
        }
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
    const double host = reporter.mean("BM_QuelvixStartUp"), bare = reporter.mean("BM_BareQtWindow");
    const double setup = reporter.mean("BM_QuelvixSetup"), reference = reporter.mean("BM_ReferenceSetup");
    if (host > 0 && bare > 0) std::printf("Quelvix entero (con la espera de cierre) / programa Qt mínimo: %.2f\n", host / bare);
    if (setup > 0 && reference > 0)
        std::printf("Preparación de Quelvix / referencia (límite 1.5): %.2f (%.1f ms / %.1f ms)\n", setup / reference,
                    setup * 1e3, reference * 1e3);
    return 0;
}
