// One representation posted with 200 rows in the table and five palettes of kind oskAll open:
// the post and the registry refilled in every palette. Reports the time ("ms") and its ratio to
// 200 ms ("ratio"); above the limit is reported as an error.

#include "dental/dentalreps/UERepresentacionO.h"

#include "dental/charts/PanelOperaciones.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"

#include "platform/db/tests/support/TempDatabase.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace qx;

namespace {

// The count drives the inserts, the generator's value and the final registry check, so these three
// change together.
constexpr int Rows = 200;
constexpr double LimitMs = 200.0;
using Clock = std::chrono::steady_clock;

// Borrowed pointer: main owns the database and sets this before populate and the benchmark run,
// which both use it without a null check.
test::TempDatabase* g_db = nullptr;

QString Rep(int i)
{
    // The first member cycles through 01 to 18: row 200 gives 200 % 18 = 2, so "03". The second is
    // fixed at 13, which makes row 12 name 13 twice.
    return QStringLiteral("v3" "00000000" "11111" "0001" "11" "19" "02") + QString::number(1 + i % 18).rightJustified(2, u'0') +
           QStringLiteral("13" "0002" "00FF0000" "000000FF" "00" "0") + QStringLiteral("R%1").arg(i);
}

void populate()
{
    QStringList lines;
    TEntidadRepresentacionOdontologica::getCreateSQL(lines);
    QStringList statement;
    for (const QString& line : lines) {
        if (line.isEmpty()) continue;
        statement << line;
        // Lines pile up until one holds a semicolon, then run as one statement. The chop below
        // drops the last character, so the semicolon has to end its line.
        if (!line.contains(QLatin1Char(';'))) continue;
        QString sql = statement.join(QLatin1Char(' ')).trimmed();
        sql.chop(1);
        g_db->exec(sql);
        statement.clear();
    }
    for (int i = 1; i <= Rows; ++i)
        g_db->exec(QStringLiteral("INSERT INTO RepresentacionO (Codigo, Descripcion, Representacion) VALUES (%1, 'R %1', '%2')")
                       .arg(i)
                       .arg(Rep(i)));
    // Moves the generator past the hand-numbered rows: the next value drawn is 201, not a key in
    // use.
    g_db->exec(QStringLiteral("SET GENERATOR scRepresentacionO TO %1").arg(Rows));
}

void BM_PostWithFivePalettes(benchmark::State& state)
{
    TEntityBroker broker;
    broker.SetDataBase(&g_db->db());
    broker.addClass(TEntidadRepresentacionOdontologica::StaticClass());
    TEntityBroker* previous = SetEntityBroker(&broker);
    std::vector<std::unique_ptr<TListaOperaciones>> palettes;
    for (int i = 0; i < 5; ++i) {
        palettes.push_back(std::make_unique<TListaOperaciones>());
        palettes.back()->SetShowKind(oskAll);
        palettes.back()->resize(72, 300);
        palettes.back()->show();
    }
    TDataEntity* e = broker.getEntity(QStringLiteral("RepresentacionOdontologica"), TEntityType::etMain);
    e->Open();
    // Drains the events left by showing the palettes and opening the entity, so the first timed
    // run does not pay for them.
    QApplication::processEvents();
    double spent = 0;
    int runs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        e->Query->Edit();
        e->Query->FieldByName(QStringLiteral("Descripcion")).SetAsString(QStringLiteral("R %1").arg(runs));
        e->Query->Post();
        // Inside the timed stretch on purpose: repaints the post has queued count as part of its
        // cost.
        QApplication::processEvents();
        spent += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        ++runs;
    }
    // Without this check a run that registered too few rows could pass as a fast one.
    if (CustomOpCount() != Rows) state.SkipWithError("el registro no tiene todas las representaciones");
    const double each = spent / runs;
    state.counters["ms"] = each;
    state.counters["ratio"] = each / LimitMs;
    if (each > LimitMs) state.SkipWithError("el cambio supera los 200 ms");
    broker.releaseEntity(e);
    palettes.clear();
    // The local broker dies when this function returns, so the global pointer has to leave it
    // first.
    SetEntityBroker(previous);
}

BENCHMARK(BM_PostWithFivePalettes)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv)
{
    // Must precede the QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    SetDialogHook([](const QString&, TMsgDlgType, TMsgDlgButtons) { return int(mrYes); });
    auto db = std::make_unique<test::TempDatabase>(QStringLiteral("dentalreps-bench"));
    g_db = db.get();
    populate();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ClearCustomOps();
    SetDialogHook(nullptr);
    return 0;
}
