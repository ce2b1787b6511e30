// Fetching 100,000 rows of six columns through qx::SqlStatement against the same fetch written
// directly on the Firebird object API, on one embedded database in one run. The "Ratio"
// benchmark alternates both and reports layer time / direct time as the counter "ratio".

#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <benchmark/benchmark.h>
#include <firebird/Interface.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace qx;

namespace {

// Times two readers of the same query over one shared temporary database. Both readers add what
// they fetch into a Sums, so every column is really converted and the results can be compared.
// main must set g_db before the benchmarks run, because both readers reach the connection and
// transaction through it. Rows only scales the items-per-second figure, so it has to equal the row
// count main passes to fillMovimientos.
constexpr int Rows = 100'000;
const char* const SelectSql = "SELECT ID, NOMBRE, CODIGO, IMPORTE, FECHA, CANTIDAD FROM MOVIMIENTO";

test::TempDatabase* g_db = nullptr;

struct Sums {
    qint64 ints = 0;
    qint64 chars = 0;
    double reals = 0;
};

void fetchLayer(Sums& s)
{
    SqlStatement st(&g_db->db(), &g_db->tr());
    st.SetSQLText(SelectSql);
    st.ExecQuery();
    // The fields are looked up once, before the loop; each then reads the current row as Next
    // advances, so the lookup cost stays out of the per-row work.
    const SqlField id = st.Field(0), nombre = st.Field(1), codigo = st.Field(2), importe = st.Field(3),
                   fecha = st.Field(4), cantidad = st.Field(5);
    for (; !st.Eof(); st.Next()) {
        s.ints += id.AsInteger();
        s.chars += nombre.AsString().size();
        s.chars += codigo.AsString().size();
        s.reals += importe.AsFloat();
        s.reals += fecha.AsDateTime();
        s.ints += cantidad.IsNull() ? 0 : cantidad.AsInt64();
    }
}

// Copies the bytes out instead of casting the pointer, since a column's offset in the message need
// not suit T's alignment.
template <class T>
T at(const unsigned char* buf, unsigned offset)
{
    T v;
    std::memcpy(&v, buf + offset, sizeof v);
    return v;
}

// Converts a Firebird date and time to a day count with day 0 at 15018 and time as a fraction of
// 864e6 ticks of 0.1 ms. Before day 0 the fraction is subtracted: noon on 15017 gives -1 - 0.5 =
// -1.5, while noon on 15019 gives 1.5.
double fromIsc(ISC_DATE date, ISC_TIME time)
{
    const double day = double(date - 15018);
    const double frac = double(time) / 864e6;
    return day < 0 ? day - frac : day + frac;
}

void fetchDirect(Sums& s)
{
    using namespace Firebird;
    IMaster* master = fb_get_master_interface();
    IStatus* raw = master->getStatus();
    ThrowStatusWrapper st(raw);
    IAttachment* att = g_db->db().AttachmentHandle();
    ITransaction* tr = g_db->tr().TransactionHandle();
    IStatement* stmt = att->prepare(&st, tr, 0, SelectSql, 3, IStatement::PREPARE_PREFETCH_METADATA);
    IMessageMetadata* meta = stmt->getOutputMetadata(&st);
    // Offsets are read once here, so the loop does no metadata calls. A nonzero short at the null
    // offset marks the column as NULL.
    unsigned off[6], nul[6];
    for (unsigned i = 0; i < 6; ++i) {
        off[i] = meta->getOffset(&st, i);
        nul[i] = meta->getNullOffset(&st, i);
    }
    std::vector<unsigned char> buffer(meta->getMessageLength(&st));
    unsigned char* b = buffer.data();
    const unsigned codigoLen = meta->getLength(&st, 2);
    IResultSet* rs = stmt->openCursor(&st, tr, nullptr, nullptr, meta, 0);
    while (rs->fetchNext(&st, b) == IStatus::RESULT_OK) {
        if (!at<short>(b, nul[0])) s.ints += at<ISC_LONG>(b, off[0]);
        // VARCHAR data starts with a two-byte length, so the text begins at offset + 2.
        if (!at<short>(b, nul[1]))
            s.chars += QString::fromLatin1(reinterpret_cast<const char*>(b + off[1] + 2), at<unsigned short>(b, off[1])).size();
        // CHAR has no length prefix; the full declared length is taken, padding included.
        if (!at<short>(b, nul[2])) s.chars += QString::fromLatin1(reinterpret_cast<const char*>(b + off[2]), codigoLen).size();
        // The column arrives as an integer scaled by 100: 12345 becomes 123.45.
        if (!at<short>(b, nul[3])) s.reals += double(at<qint64>(b, off[3])) / 100.0;
        if (!at<short>(b, nul[4])) {
            const auto ts = at<ISC_TIMESTAMP>(b, off[4]);
            s.reals += fromIsc(ts.timestamp_date, ts.timestamp_time);
        }
        if (!at<short>(b, nul[5])) s.ints += at<qint64>(b, off[5]);
    }
    rs->close(&st);
    meta->release();
    stmt->free(&st);
    raw->dispose();
}

void runFetch(benchmark::State& state, void (*fetch)(Sums&))
{
    for (auto _ : state) {
        Sums s;
        fetch(s);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}

void BM_SqlStatementFetch(benchmark::State& state) { runFetch(state, fetchLayer); }
void BM_DirectFetch(benchmark::State& state) { runFetch(state, fetchDirect); }

// Runs both readers back to back in each iteration, so slow drift of the machine affects both
// totals alike. The ratio is taken from the summed times, not averaged per iteration: 300 ms
// against 250 ms gives 1.2.
void BM_Ratio(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration layer{}, direct{};
    for (auto _ : state) {
        Sums a, b;
        auto t0 = Clock::now();
        fetchDirect(a);
        auto t1 = Clock::now();
        fetchLayer(b);
        auto t2 = Clock::now();
        direct += t1 - t0;
        layer += t2 - t1;
        if (a.ints != b.ints || a.chars != b.chars) state.SkipWithError("the two fetches read different values");
    }
    const double ratio = double(layer.count()) / double(direct.count());
    state.counters["ratio"] = ratio;
    state.counters["layer_ms"] = std::chrono::duration<double, std::milli>(layer).count() / double(state.iterations());
    state.counters["direct_ms"] = std::chrono::duration<double, std::milli>(direct).count() / double(state.iterations());
    state.counters["limit"] = 1.2;
}

BENCHMARK(BM_DirectFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlStatementFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    auto db = std::make_unique<test::TempDatabase>("bench");
    g_db = db.get();
    db->fillMovimientos(100000);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_db = nullptr;
    return 0;
}
