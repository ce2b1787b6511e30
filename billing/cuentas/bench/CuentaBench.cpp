// The debtors over 50,000 patients and 250,000 account movements on one embedded database:
// calcularDeudores with no filter and with a minimum ("layer_ms"), beside the consolidated
// GROUP BY statement it runs, fetched alone through qx::SqlStatement ("direct_ms"), and their
// ratio; the list is expected within 3 times the statement ("limit").

#include "billing/cuentas/UEMovimientoCuenta.h"
#include "modules/registry/pacientes/UEPaciente.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"

#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace qx;

namespace {

// Five movements a patient: 250,000 / 50,000.
constexpr int Patients = 50'000;
constexpr int Movements = 250'000;
using Clock = std::chrono::steady_clock;

// Set by main before the benchmarks run, since the benchmark functions take no argument of their
// own that could carry them.
test::TempDatabase* g_db = nullptr;
TEntidadMovimientoCuenta* g_cuenta = nullptr;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs the text held by IBConsolidado at that moment, so it has to follow calcularDeudores to
// measure the statement of the same run. Returns the number of groups fetched.
int consolidadoDirecto()
{
    SqlStatement st(&g_db->db(), &g_db->tr());
    st.SetSQL(g_cuenta->IBConsolidado->SQL());
    st.ExecQuery();
    int rows = 0;
    double sink = 0;
    for (; !st.Eof(); st.Next()) {
        ++rows;
        // Reads each column, so that the direct time includes fetching and converting the values
        // and not just stepping over rows.
        sink += st.Field(0).AsInteger() + st.Field(1).AsFloat() + st.Field(2).AsFloat() + st.Field(3).AsFloat() +
                st.Field(4).AsDateTime();
    }
    st.Close();
    benchmark::DoNotOptimize(sink);
    return rows;
}

// Times both ways in each iteration, one after the other, so that they meet similar conditions.
// The benchmark's own time covers the two together; the separate figures are in the counters.
void deudores(benchmark::State& state, double minimo)
{
    Clock::duration layer{}, direct{};
    int filas = 0, grupos = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        g_cuenta->calcularDeudores(0, 0, minimo);
        const auto t1 = Clock::now();
        grupos = consolidadoDirecto();
        direct += Clock::now() - t1;
        layer += t1 - t0;
        filas = g_cuenta->CDSDeudores->RecordCount();
    }
    const double n = double(state.iterations());
    state.counters["layer_ms"] = ms(layer) / n;
    state.counters["direct_ms"] = ms(direct) / n;
    // Both totals are in the same clock units and cover the same iterations, so they divide
    // directly: 600 ms over 250 ms gives 2.4. The limit beside it is only reported; exceeding it
    // does not fail the run.
    state.counters["ratio"] = double(layer.count()) / double(direct.count());
    state.counters["limit"] = 3;
    state.counters["debtors"] = filas;
    state.counters["groups"] = grupos;
}

void BM_DeudoresSinFiltro(benchmark::State& state) { deudores(state, 0); }
void BM_DeudoresConMinimo(benchmark::State& state) { deudores(state, 500); }

BENCHMARK(BM_DeudoresSinFiltro)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DeudoresConMinimo)->Unit(benchmark::kMillisecond)->Iterations(5);

// Joins lines until one contains a semicolon, then executes them without the final one: "CREATE
// TABLE X (" and "A INTEGER);" run as "CREATE TABLE X ( A INTEGER)". Lines after the last
// semicolon are not executed.
void runScript(const QStringList& script)
{
    QStringList statement;
    for (const QString& line : script) {
        statement << line;
        if (!line.contains(QLatin1Char(';'))) continue;
        QString sql = statement.join(QLatin1Char(' ')).trimmed();
        if (sql.endsWith(QLatin1Char(';'))) sql.chop(1);
        g_db->exec(sql);
        statement.clear();
    }
}

void populate()
{
    QStringList script;
    TEntidadPaciente::getCreateSQL(script);
    runScript(script);
    script.clear();
    TEntidadMovimientoCuenta::getCreateSQL(script);
    runScript(script);
    SqlStatement fill(&g_db->db(), &g_db->tr());
    fill.SetParamCheck(false);
    fill.SetSQL({QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0;"), QStringLiteral("BEGIN"),
                 QStringLiteral("  WHILE (I < %1) DO BEGIN").arg(Patients),
                 QStringLiteral("    INSERT INTO Paciente (DNI, Apellido, Nombre, Telefono, HC) VALUES (:I + 1,"),
                 QStringLiteral("      'Ap' || LPAD(MOD(:I * 7919, 1000), 3, '0'), 'Nombre ' || :I, '261-' || :I, :I + 1);"),
                 QStringLiteral("    I = I + 1;"), QStringLiteral("  END"), QStringLiteral("END")});
    fill.ExecQuery();
    // Five movements a patient: charges on even numbers, payments partly collected on odd ones.
    fill.SetSQL({QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0;"), QStringLiteral("BEGIN"),
                 QStringLiteral("  WHILE (I < %1) DO BEGIN").arg(Movements),
                 QStringLiteral("    INSERT INTO MovimientoCuenta (Numero, Fecha, Paciente, Debito, Credito, Cobrado, Concepto)"),
                 QStringLiteral("    VALUES (:I + 1, DATEADD(-MOD(:I, 3000) DAY TO TIMESTAMP '2024-03-10 10:00:00'),"),
                 QStringLiteral("      MOD(:I, %1) + 1,").arg(Patients),
                 QStringLiteral("      IIF(MOD(:I, 2) = 0, MOD(:I * 37, 1000) + 0.5, NULL),"),
                 QStringLiteral("      IIF(MOD(:I, 2) = 1, MOD(:I * 53, 900), NULL),"),
                 QStringLiteral("      IIF(MOD(:I, 2) = 1, MOD(:I * 53, 900) * 0.8, NULL), 'Movimiento ' || :I);"),
                 QStringLiteral("    I = I + 1;"), QStringLiteral("  END"), QStringLiteral("END")});
    // I = 0 gives patient 1 a charge of 0.50; I = 1 gives patient 2 a payment of 53 with 42.40
    // collected. As 50,000 is even, the five rows of a patient share the parity of I, so each
    // patient has either charges alone or payments alone.
    fill.ExecQuery();
    // Commits the rows but keeps the transaction usable, as consolidadoDirecto reads through it
    // later.
    g_db->tr().CommitRetaining();
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is built, which is when Qt picks its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Answers No to any dialog, so that none waits for a user in an unattended run.
    SetDialogHook([](const QString&, TMsgDlgType, TMsgDlgButtons) { return int(mrNo); });
    auto db = std::make_unique<test::TempDatabase>(QStringLiteral("cuentas-bench"));
    g_db = db.get();
    populate();
    auto broker = std::make_unique<TEntityBroker>();
    broker->SetDataBase(&db->db());
    broker->addClass(TEntidadPaciente::StaticClass());
    broker->addClass(TEntidadMovimientoCuenta::StaticClass());
    TEntityBroker* previo = SetEntityBroker(broker.get());
    g_cuenta = dynamic_cast<TEntidadMovimientoCuenta*>(broker->getEntity(QStringLiteral("MovimientoCuenta"), TEntityType::etOther));
    g_cuenta->Open();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The entity goes back before its broker is destroyed, and the broker goes before the
    // database, which db holds until main returns.
    broker->releaseEntity(g_cuenta);
    g_cuenta = nullptr;
    SetEntityBroker(previo);
    broker.reset();
    SetDialogHook(nullptr);
    g_db = nullptr;
    return 0;
}
