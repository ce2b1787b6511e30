// Availability for a month on one embedded database: 10 providers with the settings' hours
// (08-12 and 16-20, 30-minute contados) and 1,500 appointments spread over the month, generated
// and counted day by day as a worker runs them (one day per transaction, under the module
// lock). Reports the total and the longest day (the time the lock is held), each beside its
// limit (2 s and 150 ms) as a ratio.

#include "modules/clinical/turnos/UEDisponibilidad.h"
#include "modules/clinical/turnos/UETurno.h"
#include "modules/clinical/turnos/UTurnosSync.h"
#include "modules/registry/prestadores/UEPrestador.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"

#include "platform/db/SqlStatement.h"
#include "platform/db/Transaction.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace qx;

namespace {

using Clock = std::chrono::steady_clock;
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Benchmark functions receive only their state, so main hands them the database and broker through
// these globals, set before the benchmarks run.
test::TempDatabase* g_db = nullptr;
TEntityBroker* g_broker = nullptr;
const TDateTime kDesde = EncodeDate(2024, 3, 1);

// An entity's create script run statement by statement, as the table-creation handler does.
void createTable(TDataEntity* e)
{
    // Lines gather in st until one holds a semicolon, which ends the statement. The script must
    // therefore close its last statement with one, or that statement is never run.
    QStringList lines;
    e->ClassType()->getCreateSQL(lines);
    QString st;
    for (const QString& l : lines) {
        if (l.trimmed().isEmpty()) continue;
        st += l + QLatin1Char('\n');
        if (l.contains(QLatin1Char(';'))) {
            // Cuts from the last semicolon to the end, so ");" and its line break leave just ")".
            st.chop(st.size() - st.lastIndexOf(QLatin1Char(';')));
            g_db->exec(st);
            st.clear();
        }
    }
}

void fill()
{
    // Providers get the numbers 100, 200 and so on to 1000; the appointments below refer to the
    // same numbers.
    for (int p = 1; p <= 10; ++p)
        g_db->exec(QStringLiteral(
                       "INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula, DurTurno) VALUES (%1, 'P%1', 'N', 'M', 30)")
                       .arg(p * 100));
    SqlStatement ins(&g_db->db(), &g_db->tr());
    ins.SetSQL({QStringLiteral(
        "INSERT INTO Turno (Numero, Inicio, Fin, Paciente, Prestador, Estado) VALUES (:N, :I, :F, 1, :P, 1)")});
    for (int i = 0; i < 1500; ++i) {
        // 50 a day over 30 days, on the providers in turn, at whole and odd minutes.
        const int dia = i / 50, k = i % 50;
        // Minutes from midnight divided by 1440 give the fraction of a day that TDateTime adds.
        // The last row, i = 1499, has dia 29 and k 49: 480 + 24 * 20 + 1 * 5 = 965 minutes, so
        // 16:05 on 30 March, for provider 1000.
        const TDateTime ini = kDesde + dia + (8 * 60 + (k % 25) * 20 + (k % 3) * 5) / 1440.0;
        ins.ParamByName(QStringLiteral("N")).SetAsInteger(i + 1);
        ins.ParamByName(QStringLiteral("I")).SetAsDateTime(ini);
        ins.ParamByName(QStringLiteral("F")).SetAsDateTime(ini + 30 / 1440.0);
        ins.ParamByName(QStringLiteral("P")).SetAsInteger((k % 10 + 1) * 100);
        ins.ExecQuery();
    }
    // Commits the rows so that other transactions can see them, while this one stays usable.
    g_db->tr().CommitRetaining();
}

void BM_MonthDayByDay(benchmark::State& state)
{
    auto* d = dynamic_cast<TEntidadDisponibilidadTurno*>(
        g_broker->getEntity(QStringLiteral("DisponibilidadTurno"), TEntityType::etOther));
    Clock::duration total{}, longest{};
    int contados = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Clearing the former iteration's availability is kept out of the timing; without it later
        // iterations would not start from the same state.
        d->eliminarDisponibilidad();
        state.ResumeTiming();
        for (int i = 0; i < 30; ++i) {
            // Taken before the lock and read after its scope closes, so a day's time covers
            // waiting for the lock, generation, commit and release.
            const auto t0 = Clock::now();
            {
                turnos::ModuleGuard lock(turnos::ModuleMutex());
                Transaction* tr = d->Query->GetTransaction();
                // Commit ends the transaction at the close of each day, so the next day has to
                // start its own.
                if (!tr->InTransaction()) tr->StartTransaction();
                d->GenerarRango(kDesde + i, kDesde + i);
                tr->Commit();
            }
            const auto dt = Clock::now() - t0;
            total += dt;
            longest = std::max(longest, dt);
        }
        state.PauseTiming();
        contados =
            g_db->column(QStringLiteral("SELECT COUNT(*) FROM DisponibilidadT WHERE Entregado <> -1")).value(0).toInt();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    // The total is averaged over the iterations, but the longest day is the worst of all of them
    // and is not divided. A ratio below 1 is within the limit: an average of 1500 ms gives 0.75.
    state.counters["total_ms"] = ms(total) / n;
    state.counters["total_ratio"] = ms(total) / n / 2000.0;
    state.counters["longest_day_ms"] = ms(longest);
    state.counters["day_ratio"] = ms(longest) / 150.0;
    state.counters["slots"] = contados;
    // Guards against a quick run that made too little: two periods of 240 minutes in 30-minute
    // slots give 16 a provider, so 30 days and 10 providers must give 4800. The count comes from
    // the last iteration.
    if (contados != 30 * 10 * 16) state.SkipWithError("no se contaron todos los turnos del mes");
    g_broker->releaseEntity(d);
}

BENCHMARK(BM_MonthDayByDay)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto db = std::make_unique<test::TempDatabase>("dispbench");
    g_db = db.get();
    turnos::Ajustes ajustes;
    ajustes.DurTurno = 30;
    ajustes.MaxDispAge = 0;
    // Hours are minutes from midnight, in pairs of start and end: 480 to 720 and 960 to 1200.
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
    // Opening each entity once lets the creation handler make its table, which must exist before
    // fill inserts rows.
    for (const char* c : {"Prestador", "DisponibilidadTurno", "Turno"}) {
        TDataEntity* e = broker->getEntity(QString::fromLatin1(c), TEntityType::etOther);
        e->Open();
        broker->releaseEntity(e);
    }
    fill();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The broker works on the database's connection, so it goes first; db itself is freed when
    // main returns.
    broker.reset();
    turnos::SetAjustesFunction(nullptr);
    SetDialogHook(nullptr);
    g_db = nullptr;
    return 0;
}
