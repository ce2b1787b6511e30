// The availability grid over 10 providers with the settings' hours (08-12 and 16-20,
// 30-minute slots) on one embedded database: opening the 15-day grid on a month already
// generated and counted (hours, RefreshAll, first paint), the same on days not generated yet
// until the range worker's last notification is painted, and one day refreshed after a
// notification. Each is reported beside its limit (300 ms, 1.5 s, 30 ms) as a ratio.

#include "modules/clinical/turnos/DisponibilidadGrid.h"
#include "modules/clinical/turnos/UDispWorkers.h"
#include "modules/clinical/turnos/UEDisponibilidad.h"
#include "modules/clinical/turnos/UETurno.h"
#include "modules/registry/prestadores/UEPrestador.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"

#include "platform/db/Transaction.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace qx;

namespace {

using Clock = std::chrono::steady_clock;
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

test::TempDatabase* g_db = nullptr;
TEntityBroker* g_broker = nullptr;
QDate g_hoy;

// An entity's create script run statement by statement, as the table-creation handler does.
void createTable(TDataEntity* e)
{
    QStringList lines;
    e->ClassType()->getCreateSQL(lines);
    QString st;
    for (const QString& l : lines) {
        if (l.trimmed().isEmpty()) continue;
        st += l + QLatin1Char('\n');
        if (l.contains(QLatin1Char(';'))) {
            st.chop(st.size() - st.lastIndexOf(QLatin1Char(';')));
            g_db->exec(st);
            st.clear();
        }
    }
}

void paint(QWidget& w)
{
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    w.render(&p);
}

// Days generated and counted as a worker makes them, one transaction each.
void generate(const QDate& desde, int dias)
{
    auto* d = dynamic_cast<TEntidadDisponibilidadTurno*>(
        g_broker->getEntity(QStringLiteral("DisponibilidadTurno"), TEntityType::etOther));
    for (int i = 0; i < dias; ++i) {
        turnos::ModuleGuard lock(turnos::ModuleMutex());
        Transaction* tr = d->Query->GetTransaction();
        if (!tr->InTransaction()) tr->StartTransaction();
        d->GenerarRango(FromQDate(desde.addDays(i)), FromQDate(desde.addDays(i)));
        tr->Commit();
    }
    g_broker->releaseEntity(d);
}

void BM_OpenGenerated(benchmark::State& state)
{
    Clock::duration total{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        TDisponibilidadGrid grid;
        grid.resize(1200, 700);
        paint(grid);
        total += Clock::now() - t0;
        if (!grid.HasHoras()) state.SkipWithError("sin horas");
    }
    const double n = double(state.iterations());
    state.counters["open_ms"] = ms(total) / n;
    state.counters["ratio"] = ms(total) / n / 300.0;
}

void BM_OpenNotGenerated(benchmark::State& state)
{
    Clock::duration total{};
    int turn = 0;
    for (auto _ : state) {
        // Days never generated: later than the former iteration's.
        const QDate desde = g_hoy.addDays(40 + 20 * turn++);
        TDisponibilidadGrid grid;
        grid.resize(1200, 700);
        const auto t0 = Clock::now();
        grid.SetStartDate(desde);
        // Until the worker has made every day and the grid has painted the last of them.
        while (grid.Cells().Count() < 15 * 16 || !grid.HasHoras()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (ms(Clock::now() - t0) > 20000) {
                state.SkipWithError("el proceso de rango no terminó");
                break;
            }
        }
        paint(grid);
        total += Clock::now() - t0;
    }
    const double n = double(state.iterations());
    state.counters["until_painted_ms"] = ms(total) / n;
    state.counters["ratio"] = ms(total) / n / 1500.0;
}

void BM_RefreshOneDay(benchmark::State& state)
{
    TDisponibilidadGrid grid;
    grid.resize(1200, 700);
    paint(grid);
    Clock::duration total{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        grid.RefreshData(g_hoy.addDays(3));
        paint(grid);
        total += Clock::now() - t0;
    }
    const double n = double(state.iterations());
    state.counters["refresh_ms"] = ms(total) / n;
    state.counters["ratio"] = ms(total) / n / 30.0;
}

BENCHMARK(BM_OpenGenerated)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenNotGenerated)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RefreshOneDay)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto db = std::make_unique<test::TempDatabase>("gridbench");
    g_db = db.get();
    turnos::Ajustes ajustes;
    ajustes.DurTurno = 30;
    ajustes.MaxDispAge = 0;
    for (auto& dia : ajustes.Horas) dia = {8 * 60, 12 * 60, 16 * 60, 20 * 60};
    turnos::SetAjustesFunction([ajustes] { return ajustes; });
    // Every question (the tables to create) answered yes.
    SetDialogHook([](const QString&, TMsgDlgType, TMsgDlgButtons) { return int(mrYes); });
    auto broker = std::make_unique<TEntityBroker>();
    g_broker = broker.get();
    broker->setOnCreate([](TDataEntity* e) { createTable(e); });
    broker->SetDataBase(&db->db());
    broker->addClass(TEntidadPrestador::StaticClass());
    broker->addClass(TEntidadDisponibilidadTurno::StaticClass());
    broker->addClass(TEntidadTurno::StaticClass());
    for (const char* c : {"Prestador", "DisponibilidadTurno", "Turno"}) {
        TDataEntity* e = broker->getEntity(QString::fromLatin1(c), TEntityType::etOther);
        e->Open();
        broker->releaseEntity(e);
    }
    for (int p = 1; p <= 10; ++p)
        db->exec(QStringLiteral("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula, DurTurno) VALUES (%1, 'P%1', 'N', 'M', 30)")
                     .arg(p * 100));
    g_hoy = ToQDate(turnos::Now());
    generate(g_hoy, 30);
    TEntityBroker* former = SetEntityBroker(broker.get());
    turnos::InstallWorkerScheduler();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    turnos::StopWorkers();
    turnos::ReleaseNotifier();
    turnos::SetGenerationScheduler(nullptr);
    SetEntityBroker(former);
    broker.reset();
    turnos::SetAjustesFunction(nullptr);
    SetDialogHook(nullptr);
    g_db = nullptr;
    return 0;
}
