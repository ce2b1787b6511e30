// A grid over 100,000 rows against the dataset alone, on one embedded database: the query is
// opened (all rows fetched), then a grid is bound to it, shown and painted once (time to
// first paint), and the cursor goes to the last row with the grid following and painting
// again. Counters give the times and the heap memory the query and the grid added.

#include "framework/core/DBGrid.h"

#include "platform/db/DataSource.h"
#include "platform/db/Query.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <chrono>
#include <malloc.h>
#include <memory>

using namespace qx;

namespace {

constexpr int Rows = 100'000;
test::TempDatabase* g_db = nullptr;

// Heap in use, in MB: unlike the resident size it goes down again when objects go, so every
// iteration measures what it holds.
double heapMB() { return double(mallinfo2().uordblks) / (1024.0 * 1024.0); }

std::unique_ptr<Query> openQuery()
{
    auto q = std::make_unique<Query>(&g_db->db(), &g_db->tr());
    q->SQL() = QStringList{QStringLiteral("SELECT ID, NOMBRE, CODIGO, IMPORTE, FECHA, CANTIDAD FROM MOVIMIENTO ORDER BY ID")};
    q->Open();
    return q;
}

void paint(QWidget& w)
{
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    w.render(&p);
}

using Clock = std::chrono::steady_clock;
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The dataset alone: open and move to the last row.
void BM_DataSetAlone(benchmark::State& state)
{
    double openMs = 0, lastMs = 0, mem = 0;
    for (auto _ : state) {
        const double before = heapMB();
        auto t0 = Clock::now();
        auto q = openQuery();
        auto t1 = Clock::now();
        q->Last();
        auto t2 = Clock::now();
        mem += heapMB() - before;
        openMs += ms(t1 - t0);
        lastMs += ms(t2 - t1);
        if (q->RecordCount() != Rows) state.SkipWithError("the query did not read every row");
    }
    const double n = double(state.iterations());
    state.counters["open_ms"] = openMs / n;
    state.counters["last_ms"] = lastMs / n;
    state.counters["heap_MB"] = mem / n;
}

// The same query shown in a grid: open, bind, first paint, last row painted.
void BM_GridOverDataSet(benchmark::State& state)
{
    double openMs = 0, firstPaintMs = 0, lastMs = 0, mem = 0, gridMem = 0;
    for (auto _ : state) {
        const double before = heapMB();
        auto t0 = Clock::now();
        auto q = openQuery();
        DataSource source(q.get());
        auto t1 = Clock::now();
        const double afterQuery = heapMB();
        auto grid = std::make_unique<TDBGrid>();
        grid->resize(900, 600);
        grid->SetDataSource(&source);
        grid->show();
        paint(*grid);
        auto t2 = Clock::now();
        q->Last();
        paint(*grid);
        auto t3 = Clock::now();
        if (grid->currentIndex().row() != Rows - 1) state.SkipWithError("the grid did not follow to the last row");
        mem += heapMB() - before;
        gridMem += heapMB() - afterQuery;
        openMs += ms(t1 - t0);
        firstPaintMs += ms(t2 - t1);
        lastMs += ms(t3 - t2);
    }
    const double n = double(state.iterations());
    state.counters["open_ms"] = openMs / n;
    state.counters["first_paint_ms"] = firstPaintMs / n;
    state.counters["last_row_painted_ms"] = lastMs / n;
    state.counters["heap_MB"] = mem / n;
    state.counters["grid_heap_MB"] = gridMem / n;
}

BENCHMARK(BM_DataSetAlone)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GridOverDataSet)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto db = std::make_unique<test::TempDatabase>("gridbench");
    g_db = db.get();
    db->fillMovimientos(100000);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_db = nullptr;
    return 0;
}
