// Opening a Query over 100,000 rows (all fetched into its records) and locating a row by a
// non-key field, against the same fetch written directly on the Firebird object API, on one
// embedded database in one run. "Ratio" alternates both and reports, as counters, the
// dataset/direct time ratios (fetch alone and fetch plus Locate) and the memory per row.

#include "platform/db/Query.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <benchmark/benchmark.h>
#include <firebird/Interface.h>

#include <chrono>
#include <cstring>
#include <memory>

using namespace qx;

namespace {

// Times two ways of reading the same six-column select: a hand-written loop over raw message
// buffers, and a Query that keeps the rows. main fills a temporary database and lends it through
// g_db before any benchmark runs, so fetchDirect and openQuery work on the same database and
// transaction objects. The single benchmarks time each step alone, while BM_Ratio runs the steps
// back to back in each iteration, so a slow spell of the machine tends to weigh on both sides.
constexpr int Rows = 100'000;
const char* const SelectSql = "SELECT ID, NOMBRE, CODIGO, IMPORTE, FECHA, CANTIDAD FROM MOVIMIENTO";
// The last row's name: Locate walks the whole result.
const char* const LastName = "Paciente número 99999";

// Not owned: main sets it before the benchmarks run and clears it before the database is
// destroyed.
test::TempDatabase* g_db = nullptr;

// Copies the bytes instead of casting the pointer, so the offset needs no alignment for T. T must
// be trivially copyable.
template <class T>
T at(const unsigned char* buf, unsigned offset)
{
    T v;
    std::memcpy(&v, buf + offset, sizeof v);
    return v;
}

// Reads every value of every row once, as the simplest client of the object API would.
qint64 fetchDirect()
{
    using namespace Firebird;
    IMaster* master = fb_get_master_interface();
    IStatus* raw = master->getStatus();
    ThrowStatusWrapper st(raw);
    IAttachment* att = g_db->db().AttachmentHandle();
    // Needs an active transaction, since the handle is nullptr otherwise.
    ITransaction* tr = g_db->tr().TransactionHandle();
    IStatement* stmt = att->prepare(&st, tr, 0, SelectSql, 3, IStatement::PREPARE_PREFETCH_METADATA);
    IMessageMetadata* meta = stmt->getOutputMetadata(&st);
    unsigned off[6], nul[6];
    // Indexes follow the column order of SelectSql; a change there must be matched here and in the
    // typed reads below.
    for (unsigned i = 0; i < 6; ++i) {
        off[i] = meta->getOffset(&st, i);
        nul[i] = meta->getNullOffset(&st, i);
    }
    std::vector<unsigned char> buffer(meta->getMessageLength(&st));
    unsigned char* b = buffer.data();
    const unsigned codigoLen = meta->getLength(&st, 2);
    // Every value feeds the sum, which the caller passes to DoNotOptimize, so the compiler cannot
    // drop the reads.
    qint64 sum = 0;
    // Passing meta as the output format makes rows arrive in the layout whose offsets were just
    // taken.
    IResultSet* rs = stmt->openCursor(&st, tr, nullptr, nullptr, meta, 0);
    while (rs->fetchNext(&st, b) == IStatus::RESULT_OK) {
        // The short at the null offset is nonzero for a null, and such a column adds nothing.
        if (!at<short>(b, nul[0])) sum += at<ISC_LONG>(b, off[0]);
        // A VARCHAR starts with a two-byte length, so its text begins at offset + 2.
        if (!at<short>(b, nul[1]))
            sum += QString::fromLatin1(reinterpret_cast<const char*>(b + off[1] + 2), at<unsigned short>(b, off[1])).size();
        // A CHAR has no length prefix: its full declared length is read, padding included.
        if (!at<short>(b, nul[2])) sum += QString::fromLatin1(reinterpret_cast<const char*>(b + off[2]), codigoLen).size();
        // Integer division drops the remainder: a raw 1234 adds 12.
        if (!at<short>(b, nul[3])) sum += at<qint64>(b, off[3]) / 100;
        if (!at<short>(b, nul[4])) sum += at<ISC_TIMESTAMP>(b, off[4]).timestamp_date;
        if (!at<short>(b, nul[5])) sum += at<qint64>(b, off[5]);
    }
    // A successful close also releases the cursor, as free does for the statement; the metadata
    // needs its own release.
    rs->close(&st);
    meta->release();
    stmt->free(&st);
    raw->dispose();
    return sum;
}

std::unique_ptr<Query> openQuery()
{
    auto q = std::make_unique<Query>(&g_db->db(), &g_db->tr());
    q->SQL() = QStringList{QString::fromUtf8(SelectSql)};
    q->Open();
    return q;
}

// The name holds a non-ASCII letter, so it is decoded as UTF-8 to match the field's text.
bool locateLast(Query& q)
{
    return q.Locate(QStringLiteral("NOMBRE"), Variant(QString::fromUtf8(LastName)));
}

void BM_DirectFetch(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(fetchDirect());
    state.SetItemsProcessed(state.iterations() * Rows);
}

// The Query is destroyed inside the loop, so freeing its records is part of the measured time.
void BM_QueryOpen(benchmark::State& state)
{
    for (auto _ : state) {
        auto q = openQuery();
        benchmark::DoNotOptimize(q->RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}

void BM_QueryLocateNonKey(benchmark::State& state)
{
    // Opened before the loop, so the fetch stays out of the time.
    auto q = openQuery();
    for (auto _ : state) {
        q->First();
        if (!locateLast(*q)) state.SkipWithError("row not found");
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}

// Times are summed over all iterations before dividing. With totals of 200 ms direct, 210 ms open
// and 8 ms locate, fetch_ratio is 1.05 and fetch_locate_ratio 1.09. The Query's destruction falls
// after t3 and counts in neither.
void BM_Ratio(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration direct{}, open{}, locate{};
    double bytesPerRow = 0, recordBytesPerRow = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(fetchDirect());
        auto t1 = Clock::now();
        auto q = openQuery();
        auto t2 = Clock::now();
        const bool found = locateLast(*q);
        auto t3 = Clock::now();
        direct += t1 - t0;
        open += t2 - t1;
        locate += t3 - t2;
        // A short result would make the ratios look better than they are, so it is reported as an
        // error.
        if (!found || q->RecordCount() != Rows) state.SkipWithError("the query did not read every row");
        recordBytesPerRow = double(q->RecordBytes()) / Rows;
        // Records (fetched ones share large blocks) and their bookkeeping (record slot,
        // natural order, view).
        bytesPerRow = recordBytesPerRow + double(sizeof(Record)) + 2 * sizeof(int);
    }
    const double n = double(state.iterations());
    state.counters["fetch_ratio"] = double(open.count()) / double(direct.count());
    state.counters["fetch_locate_ratio"] = double((open + locate).count()) / double(direct.count());
    // Both limits are only published beside the measured values; nothing here compares them.
    state.counters["limit"] = 1.1;
    state.counters["bytes_limit"] = 140;
    state.counters["direct_ms"] = std::chrono::duration<double, std::milli>(direct).count() / n;
    state.counters["query_open_ms"] = std::chrono::duration<double, std::milli>(open).count() / n;
    state.counters["locate_ms"] = std::chrono::duration<double, std::milli>(locate).count() / n;
    state.counters["record_bytes_per_row"] = recordBytesPerRow;
    state.counters["bytes_per_row"] = bytesPerRow;
}

BENCHMARK(BM_DirectFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryLocateNonKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    auto db = std::make_unique<test::TempDatabase>("dsbench");
    g_db = db.get();
    // Must equal Rows, and the last row must carry LastName, or the checks in the benchmarks
    // report errors.
    db->fillMovimientos(100000);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_db = nullptr;
    return 0;
}
