// What a grid of tens of thousands of rows pays per cell for formatting and searching.

#include "platform/core/DateTimeFormat.h"
#include "platform/core/NumberFormat.h"
#include "platform/core/StringList.h"

#include <benchmark/benchmark.h>

using namespace qx;

static void FormatFloatAmount(benchmark::State& state)
{
    double v = 1234.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatFloat(QStringLiteral("#,0.00"), v));
        // Changing the amount on each pass keeps the formatter from seeing the same digits every
        // time.
        v += 0.01;
    }
}
BENCHMARK(FormatFloatAmount);

static void FormatDateTimeCell(benchmark::State& state)
{
    TDateTime v = EncodeDate(2026, 12, 21);
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), v));
        // One minute is added per pass, so the text being built keeps changing.
        v += 1.0 / 1440;
    }
}
BENCHMARK(FormatDateTimeCell);

static void ParseDateTime(benchmark::State& state)
{
    const QString text = QStringLiteral("21/12/2026 10:30:15");
    for (auto _ : state) benchmark::DoNotOptimize(StrToDateTime(text));
}
BENCHMARK(ParseDateTime);

static QStringList names(int n)
{
    QStringList out;
    // 7919 is prime and divides neither size used here, so the remainders visit each number below
    // n exactly once in scrambled order: for n = 10000 they begin 0, 7919, 5838.
    for (int i = 0; i < n; ++i) out << QStringLiteral("Paciente %1 Pérez").arg((i * 7919) % n);
    return out;
}

static void SortedAdd(benchmark::State& state)
{
    const QStringList items = names(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The list is created inside the loop so that each pass starts empty; its construction and
        // destruction are part of the measured time.
        TStringList list;
        list.setSorted(true);
        for (const QString& s : items) list.Add(s);
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SortedAdd)->Arg(10000);

static void UnsortedIndexOf(benchmark::State& state)
{
    TStringList list;
    list.AddStrings(names(static_cast<int>(state.range(0))));
    // The names are distinct, so looking for the last one forces a full scan, and the upper case
    // makes the match depend on ignoring case.
    const QString last = list[list.Count() - 1].toUpper();
    for (auto _ : state) benchmark::DoNotOptimize(list.IndexOf(last));
}
BENCHMARK(UnsortedIndexOf)->Arg(1000);

BENCHMARK_MAIN();
