// Load, paint at 96 DPI and save a chart of 200 operations.
#include "dental/charts/Odontograma.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

// Cycles through ten types, three states, five faces and 52 teeth, so the blob mixes record
// shapes. otNinguna is left out because adding it clears a tooth instead of storing an operation.
QByteArray ChartOf200()
{
    TOdontograma chart;
    const TOperationType kinds[] = {otCirculo, otLleno, otLlenoDoble, otDiagonales, otTexto,
                                    otZigzag,  otPerimetro, otUnion, otTrianguloArriba, otOther};
    for (int i = 0; i < 200; ++i) {
        TOperacion op;
        op.SetOperationType(kinds[i % 10]);
        op.SetEstado(TEstadoOperacion(i % 3));
        op.SetLineWidth(2);
        op.SetOpColor(qx::clRed);
        op.SetExtraColor(qx::clBlue);
        op.SetTexto(QStringLiteral("Rx"));
        op.SetCustomType({otCirculo, otTexto});
        op.SetCara(i % 5, true);
        TDiente a, b;
        a.SetNum(chart.GetDiente(i % 52)->getNum());
        b.SetNum(chart.GetDiente((i + 1) % 52)->getNum());
        op.SetDiente(0, &a);
        // Only a bridge gets a second tooth, the next by chart index: i = 7 joins indexes 7 and 8.
        if (op.OperationType() == otUnion) op.SetDiente(1, &b);
        chart.AddOperacion(op);
    }
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    chart.Save(&buf);
    return buf.data();
}

void LoadInto(TOdontograma& chart)
{
    QBuffer buf;
    // QBuffer ignores setData once it is open, so the data goes in first.
    buf.setData(ChartOf200());
    buf.open(QIODevice::ReadOnly);
    chart.Load(&buf);
}

void BM_Load(benchmark::State& state)
{
    // Built outside the loop so that only reading is timed. The chart is reused, so each pass also
    // pays for replacing the previous contents.
    const QByteArray blob = ChartOf200();
    TOdontograma chart;
    for (auto _ : state) {
        QBuffer buf;
        buf.setData(blob);
        buf.open(QIODevice::ReadOnly);
        chart.Load(&buf);
        benchmark::DoNotOptimize(chart.GetOpCount());
    }
    state.SetBytesProcessed(state.iterations() * blob.size());
}

void BM_Paint96(benchmark::State& state)
{
    TOdontograma chart;
    LoadInto(chart);
    QImage img(chart.width(), chart.height(), QImage::Format_RGB32);
    // 96 dots per inch / 0.0254 metres per inch = 3779.5, rounded to 3780.
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    for (auto _ : state) {
        QPainter p(&img);
        chart.PaintIn(p, {0, 0}, true, false);
    }
}

void BM_Save(benchmark::State& state)
{
    TOdontograma chart;
    LoadInto(chart);
    for (auto _ : state) {
        // A fresh buffer per pass; a reused one would keep its write position and grow with every
        // save.
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        chart.Save(&out);
        benchmark::DoNotOptimize(out.data().size());
    }
}

BENCHMARK(BM_Load)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paint96)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Save)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Charts are widgets, so the application object must exist before a benchmark runs.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
