// Prepares a 1,000-row listing, exports it to PDF and stores it; reports pages per second and
// the memory a stored page takes. "Ratio" alternates the report's prepare-and-export with the
// same listing painted straight onto a PDF writer, in this process, and reports their ratio.
#include "platform/core/DateTime.h"
#include "platform/core/DateTimeFormat.h"
#include "platform/core/NumberFormat.h"
#include "platform/report/Report.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>

#include <chrono>

#include <benchmark/benchmark.h>

using namespace qx;

namespace {

// A data source with no storage: each value is computed from the row position, so the benchmarks
// measure the report and not a database. The cursor runs from first() through next() until eof().
class Rows : public IReportData {
public:
    explicit Rows(int n) : n_(n) {}
    QString name() const override { return QStringLiteral("Pacientes1.Query"); }
    bool active() const override { return true; }
    // With no rows the end is reached at once, before any field is read.
    void first() override { pos_ = 0; eof_ = n_ == 0; }
    void next() override
    {
        // On the last row the position stays and only the end flag is set. With three rows, next()
        // goes to 1, then 2, and the third call sets the flag with the position still at 2.
        if (pos_ + 1 < n_) ++pos_;
        else eof_ = true;
    }
    bool eof() const override { return eof_; }
    int recordCount() const override { return n_; }
    bool hasField(const QString& f) const override
    {
        return f == QLatin1String("DNI") || f == QLatin1String("Nombre") || f == QLatin1String("Alta") ||
               f == QLatin1String("Saldo");
    }
    Variant fieldValue(const QString& f) const override
    {
        if (f == QLatin1String("DNI")) return Variant(20000000 + pos_);
        if (f == QLatin1String("Nombre")) return Variant(QStringLiteral("Paciente número %1 de la lista").arg(pos_ + 1));
        if (f == QLatin1String("Alta")) return Variant::FromDateTime(EncodeDate(2020, 1, 1) + pos_);
        // Any name not matched above ends here as the balance, so callers should ask hasField()
        // first. The last of 1,000 rows gives 999 * 10.25 = 10239.75.
        return Variant::FromCurrency(pos_ * 10.25);
    }
    QString fieldText(const QString& f) const override { return fieldValue(f).toString(); }
    QByteArray bookmark() const override { return QByteArray::number(pos_); }
    // Clears the end flag too, since going back to a row makes it current again.
    void gotoBookmark(const QByteArray& b) override { pos_ = b.toInt(); eof_ = false; }

private:
    int n_;
    int pos_ = 0;
    bool eof_ = false;
};

// Lays out the listing that paintDirect() repeats by hand; texts, positions and fonts must be
// changed in both, or the ratio compares different work.
void buildListing(TfrReport& r)
{
    TfrPage* page = r.addPage();
    auto band = [&](const char* name, int type, double top, double h) {
        auto* b = page->create<TfrBandView>(QString::fromLatin1(name), type);
        b->setBounds(0, top, 0, h);
        return b;
    };
    // A memo is not told its band; its top lies within the band's range instead. The data texts
    // start at 41 and are 10 high, inside the band from 40 to 52.
    auto text = [&](double left, double top, double w, const QString& t, const QString& fmt = {}) {
        auto* m = page->create<TfrMemoView>();
        m->setBounds(left, top, w, 10);
        m->setText(t);
        m->format = fmt;
        return m;
    };
    band("Header", btPageHeader, 0, 30);
    text(0, 5, 300, "[Titulo]")->font.size = 14;
    text(420, 5, 100, "[DATE]");
    auto* line = page->create<TfrLineView>();
    line->setBounds(0, 25, 527, 0);
    // Each benchmark must register its rows under this same name before preparing. The field
    // expressions use the other name, the one Rows::name() returns.
    band("Data", btMasterData, 40, 12)->dataSetName = QStringLiteral("frDBPacientes1");
    text(0, 41, 80, "[Pacientes1.Query.\"DNI\"]");
    text(90, 41, 260, "[Pacientes1.Query.\"Nombre\"]");
    text(360, 41, 70, "[Pacientes1.Query.\"Alta\"]", QStringLiteral("dd/mm/yyyy"));
    // The column ends at 440 + 87 = 527, level with the header line and the footer text.
    text(440, 41, 87, "[Pacientes1.Query.\"Saldo\"]", QStringLiteral("#,##0.00"))->align = TfrHAlign::Right;
    band("Footer", btPageFooter, 60, 20);
    text(400, 65, 127, QStringLiteral("Página [PAGE#]"))->align = TfrHAlign::Right;
    r.setVariable(QStringLiteral("Titulo"), QStringLiteral("Listado de pacientes"));
}

// Times preparing and exporting together, writing over the same PDF in each round and removing it
// at the end.
void BM_PrepareAndExportPdf(benchmark::State& state)
{
    // Declared before the report, which is given its address, so the rows are destroyed after it.
    Rows rows(int(state.range(0)));
    TfrReport r;
    buildListing(r);
    r.addDataSet(QStringLiteral("frDBPacientes1"))->setData(&rows);
    // QX_TEST_TMP, when set, replaces the system's temporary folder.
    const QString pdf = QDir(qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath())).filePath(QStringLiteral("qxreport-bench.pdf"));
    qint64 pages = 0;
    for (auto _ : state) {
        if (!r.PrepareReport()) state.SkipWithError(r.LastError().toStdString().c_str());
        r.prepared().exportPdf(pdf, 300);
        pages += r.prepared().count();
    }
    state.counters["pages"] = double(r.prepared().count());
    // The total over all rounds, which the library divides by the elapsed time; "pages" above is
    // the size of the last report alone.
    state.counters["pages/s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
    QFile::remove(pdf);
}
BENCHMARK(BM_PrepareAndExportPdf)->Arg(1000)->Unit(benchmark::kMillisecond);

// The same listing without the export, so the difference from BM_PrepareAndExportPdf shows what
// the PDF costs.
void BM_PrepareOnly(benchmark::State& state)
{
    Rows rows(int(state.range(0)));
    TfrReport r;
    buildListing(r);
    r.addDataSet(QStringLiteral("frDBPacientes1"))->setData(&rows);
    qint64 pages = 0;
    for (auto _ : state) {
        if (!r.PrepareReport()) state.SkipWithError(r.LastError().toStdString().c_str());
        pages += r.prepared().count();
    }
    state.counters["pages/s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrepareOnly)->Arg(1000)->Unit(benchmark::kMillisecond);

// The stored file: written, then read back through every check it makes.
void BM_SaveAndLoad(benchmark::State& state)
{
    Rows rows(int(state.range(0)));
    TfrReport r;
    buildListing(r);
    r.addDataSet(QStringLiteral("frDBPacientes1"))->setData(&rows);
    // Prepared once outside the loop, so only storing and loading are timed.
    if (!r.PrepareReport()) state.SkipWithError(r.LastError().toStdString().c_str());
    qint64 pages = 0, bytes = 0;
    for (auto _ : state) {
        QBuffer b;
        b.open(QIODevice::ReadWrite);
        r.prepared().save(b);
        // Writing leaves the buffer at its end; loading has to start from the beginning.
        b.seek(0);
        PreparedReport loaded;
        loaded.load(b);
        pages += loaded.count();
        bytes = b.size();
    }
    // The divisor is at least 1, so a report without pages does not divide by zero.
    state.counters["bytes/page"] = double(bytes) / std::max(1, r.prepared().count());
    state.counters["pages/s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SaveAndLoad)->Arg(1000)->Unit(benchmark::kMillisecond);

// The listing as a program would paint it by hand: the same texts, fonts and page breaks.
int paintDirect(const QString& fileName, int n)
{
    QPdfWriter writer(fileName);
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    const double scale = 300.0 / 72.0;  // the listing's layout is in points
    p.scale(scale, scale);
    QFont body = QApplication::font();
    // Sizes in points, resolved at the writer's resolution and then scaled with the painter.
    body.setPointSizeF(10 * 72.0 / 300.0);
    QFont title = body;
    title.setPointSizeF(14 * 72.0 / 300.0);
    // The last row starts at 41 + 58 * 12 = 737 and ends at 749, above the footer at 780.
    const int perPage = 59;
    int page = 0;
    for (int row = 0; row < n; ++page) {
        // The writer opens with a page ready, so only later ones are asked for.
        if (page > 0) writer.newPage();
        p.setFont(title);
        p.drawText(QRectF(0, 5, 300, 20), QStringLiteral("Listado de pacientes"));
        p.setFont(body);
        p.drawText(QRectF(420, 5, 100, 20), DateToStr(Date()));
        p.drawLine(QPointF(0, 25), QPointF(527, 25));
        for (int i = 0; i < perPage && row < n; ++i, ++row) {
            const double top = 41 + i * 12;
            p.drawText(QRectF(0, top, 80, 12), QString::number(20000000 + row));
            p.drawText(QRectF(90, top, 260, 12), QStringLiteral("Paciente número %1 de la lista").arg(row + 1));
            p.drawText(QRectF(360, top, 70, 12), FormatDateTime(QStringLiteral("dd/mm/yyyy"), EncodeDate(2020, 1, 1) + row));
            p.drawText(QRectF(440, top, 87, 12), Qt::AlignRight, FormatFloat(QStringLiteral("#,##0.00"), row * 10.25));
        }
        p.drawText(QRectF(400, 780, 127, 20), Qt::AlignRight, QStringLiteral("Página %1").arg(page + 1));
    }
    return page;
}

// The baseline alone, to be read next to BM_PrepareAndExportPdf. The page count goes to
// DoNotOptimize so that the call's result counts as used.
void BM_PaintDirect(benchmark::State& state)
{
    const QString pdf = QDir(qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath())).filePath(QStringLiteral("qxreport-direct.pdf"));
    for (auto _ : state) benchmark::DoNotOptimize(paintDirect(pdf, int(state.range(0))));
    QFile::remove(pdf);
}
BENCHMARK(BM_PaintDirect)->Arg(1000)->Unit(benchmark::kMillisecond);

// Both ways run in turn within each round, so a slow spell of the machine tends to weigh on both
// and disturbs the ratio less than separate runs would.
void BM_Ratio(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    Rows rows(int(state.range(0)));
    TfrReport r;
    buildListing(r);
    r.addDataSet(QStringLiteral("frDBPacientes1"))->setData(&rows);
    const QDir tmp(qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath()));
    const QString a = tmp.filePath(QStringLiteral("qxreport-ratio.pdf")), b = tmp.filePath(QStringLiteral("qxreport-ratio-direct.pdf"));
    Clock::duration report{}, direct{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!r.PrepareReport()) state.SkipWithError(r.LastError().toStdString().c_str());
        r.prepared().exportPdf(a, 300);
        // One reading ends the report's share and starts the direct one, leaving no gap between
        // them.
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(paintDirect(b, int(state.range(0))));
        report += t1 - t0;
        direct += Clock::now() - t1;
    }
    const double n = double(state.iterations());
    // Taken from the sums, not averaged per round: 300 ms against 200 ms gives 1.5. Both use the
    // same clock, so the tick unit cancels out.
    state.counters["ratio"] = double(report.count()) / double(direct.count());
    // Reported beside the ratio for comparison; nothing here stops the run when it is exceeded.
    state.counters["limit"] = 2;
    state.counters["report_ms"] = std::chrono::duration<double, std::milli>(report).count() / n;
    state.counters["direct_ms"] = std::chrono::duration<double, std::milli>(direct).count() / n;
    QFile::remove(a);
    QFile::remove(b);
}
// At least two seconds of running gives more rounds to even out the noise.
BENCHMARK(BM_Ratio)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is built, which picks the platform then; offscreen lets the
    // benchmarks run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fonts and painting need the application object, so it exists before any benchmark runs. No
    // event loop is started.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
