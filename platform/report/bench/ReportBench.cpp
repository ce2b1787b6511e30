// Prepares a 1,000-row listing, exports it to PDF and stores it; reports pages per second.
#include "platform/core/DateTime.h"
#include "platform/report/Report.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

using namespace qx;

namespace {

class Rows : public IReportData {
public:
    explicit Rows(int n) : n_(n) {}
    QString name() const override { return QStringLiteral("Pacientes1.Query"); }
    bool active() const override { return true; }
    void first() override { pos_ = 0; eof_ = n_ == 0; }
    void next() override
    {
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
        return Variant::FromCurrency(pos_ * 10.25);
    }
    QString fieldText(const QString& f) const override { return fieldValue(f).toString(); }
    QByteArray bookmark() const override { return QByteArray::number(pos_); }
    void gotoBookmark(const QByteArray& b) override { pos_ = b.toInt(); eof_ = false; }

private:
    int n_;
    int pos_ = 0;
    bool eof_ = false;
};

void buildListing(TfrReport& r)
{
    TfrPage* page = r.addPage();
    auto band = [&](const char* name, int type, double top, double h) {
        auto* b = page->create<TfrBandView>(QString::fromLatin1(name), type);
        b->setBounds(0, top, 0, h);
        return b;
    };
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
    band("Data", btMasterData, 40, 12)->dataSetName = QStringLiteral("frDBPacientes1");
    text(0, 41, 80, "[Pacientes1.Query.\"DNI\"]");
    text(90, 41, 260, "[Pacientes1.Query.\"Nombre\"]");
    text(360, 41, 70, "[Pacientes1.Query.\"Alta\"]", QStringLiteral("dd/mm/yyyy"));
    text(440, 41, 87, "[Pacientes1.Query.\"Saldo\"]", QStringLiteral("#,##0.00"))->align = TfrHAlign::Right;
    band("Footer", btPageFooter, 60, 20);
    text(400, 65, 127, QStringLiteral("Página [PAGE#]"))->align = TfrHAlign::Right;
    r.setVariable(QStringLiteral("Titulo"), QStringLiteral("Listado de pacientes"));
}

void BM_PrepareAndExportPdf(benchmark::State& state)
{
    Rows rows(int(state.range(0)));
    TfrReport r;
    buildListing(r);
    r.addDataSet(QStringLiteral("frDBPacientes1"))->setData(&rows);
    const QString pdf = QDir(qEnvironmentVariable("QX_TEST_TMP", QDir::tempPath())).filePath(QStringLiteral("qxreport-bench.pdf"));
    qint64 pages = 0;
    for (auto _ : state) {
        if (!r.PrepareReport()) state.SkipWithError(r.LastError().toStdString().c_str());
        r.prepared().exportPdf(pdf, 300);
        pages += r.prepared().count();
    }
    state.counters["pages"] = double(r.prepared().count());
    state.counters["pages/s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
    QFile::remove(pdf);
}
BENCHMARK(BM_PrepareAndExportPdf)->Arg(1000)->Unit(benchmark::kMillisecond);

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
    if (!r.PrepareReport()) state.SkipWithError(r.LastError().toStdString().c_str());
    qint64 pages = 0, bytes = 0;
    for (auto _ : state) {
        QBuffer b;
        b.open(QIODevice::ReadWrite);
        r.prepared().save(b);
        b.seek(0);
        PreparedReport loaded;
        loaded.load(b);
        pages += loaded.count();
        bytes = b.size();
    }
    state.counters["bytes/page"] = double(bytes) / std::max(1, r.prepared().count());
    state.counters["pages/s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SaveAndLoad)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
