// The patients' window over 50,000 patients on one embedded database: opening it, filtering
// by a surname prefix and sorting by name. Each step reports its own time ("layer_ms") beside
// the same statement the step sent to the server, fetched directly through qx::SqlStatement
// ("direct_ms"), their ratio and the ratio allowed ("limit"). Filter and sort must reach the
// server: a step whose query text lacks its condition or its ORDER BY is reported as an error.

#include "modules/registry/pacientes/UEPaciente.h"
#include "modules/registry/pacientes/UFPaciente.h"
#include "modules/registry/prestadores/UEPrestador.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/views/UDEFormBroker.h"

#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace qx;

namespace {

constexpr int Rows = 50'000;
// Opening the window and filtering it may cost this much more than the bare fetch.
constexpr double Limit = 1.3;
using Clock = std::chrono::steady_clock;

test::TempDatabase* g_db = nullptr;
TEntityBroker* g_broker = nullptr;
TDEFormBroker* g_forms = nullptr;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The rows of a statement read column by column, as a window's dataset reads them.
int fetchDirect(const QString& sql)
{
    SqlStatement st(&g_db->db(), &g_db->tr());
    st.SetSQLText(sql);
    st.ExecQuery();
    int rows = 0;
    qint64 sink = 0;
    for (; !st.Eof(); st.Next()) {
        ++rows;
        sink += st.Field(0).AsInteger();
        for (int i = 1; i <= 4; ++i) sink += st.Field(i).AsString().size();
        sink += qint64(st.Field(5).AsDateTime());
        sink += st.Field(6).AsInteger() + st.Field(7).AsInteger();
    }
    st.Close();
    benchmark::DoNotOptimize(sink);
    return rows;
}

struct Window {
    TEntidadPaciente* entity = nullptr;
    std::unique_ptr<TDEBaseForm> form;

    void open()
    {
        entity = dynamic_cast<TEntidadPaciente*>(g_broker->getEntity(QStringLiteral("Paciente"), TEntityType::etMain));
        form = g_forms->getForm(QStringLiteral("Paciente"), TEntityType::etMain);
        form->SetDataEntity(entity);
        form->show();
        QApplication::processEvents();
    }
    void close()
    {
        form->SetDataEntity(nullptr);  // closes the entity
        form.reset();
        g_broker->releaseEntity(entity);
        entity = nullptr;
    }
    QString sql() const { return entity->Query->SQL().join(QLatin1Char('\n')); }
};

void report(benchmark::State& state, Clock::duration layer, Clock::duration direct, int rows)
{
    const double n = double(state.iterations());
    state.counters["layer_ms"] = ms(layer) / n;
    state.counters["direct_ms"] = ms(direct) / n;
    state.counters["ratio"] = double(layer.count()) / double(direct.count());
    state.counters["limit"] = Limit;
    state.counters["rows"] = rows;
}

void BM_OpenWindow(benchmark::State& state)
{
    // The process's first window also pays for Qt's one-time set-up (fonts, style): one
    // untimed open leaves the patients window's own cost to measure.
    {
        Window warm;
        warm.open();
        warm.close();
    }
    Clock::duration layer{}, direct{};
    int rows = 0;
    for (auto _ : state) {
        Window w;
        const auto t0 = Clock::now();
        w.open();
        const auto t1 = Clock::now();
        rows = fetchDirect(w.sql());
        direct += Clock::now() - t1;
        layer += t1 - t0;
        if (w.entity->Query->RecordCount() != rows) state.SkipWithError("la ventana y la consulta leyeron filas distintas");
        state.PauseTiming();
        w.close();
        state.ResumeTiming();
    }
    report(state, layer, direct, rows);
}

void BM_FilterBySurnamePrefix(benchmark::State& state)
{
    Window w;
    w.open();
    Field& apellido = w.entity->Query->FieldByName(QStringLiteral("APELLIDO"));
    Clock::duration layer{}, direct{};
    int rows = 0;
    int turn = 0;
    for (auto _ : state) {
        // Two prefixes in turn, so that every step changes the query.
        TFieldMatchList criteria;
        criteria.Add(&apellido, QStringLiteral("LIKE"), (turn++ % 2) ? QStringLiteral("Ap12%") : QStringLiteral("Ap34%"));
        const auto t0 = Clock::now();
        w.form->filterEntity(&criteria);
        const auto t1 = Clock::now();
        if (!w.sql().contains(QStringLiteral("LIKE"), Qt::CaseInsensitive)) state.SkipWithError("el filtro no llegó al servidor");
        rows = fetchDirect(w.sql());
        direct += Clock::now() - t1;
        layer += t1 - t0;
        if (w.entity->Query->RecordCount() != rows) state.SkipWithError("la ventana y la consulta leyeron filas distintas");
    }
    report(state, layer, direct, rows);
    w.entity->ClearFilter();
    w.close();
}

void BM_SortByName(benchmark::State& state)
{
    Window w;
    w.open();
    Clock::duration layer{}, direct{};
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.entity->SetSortGroup(0);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        w.entity->SetSortGroup(1);  // Apellido, Nombre
        const auto t1 = Clock::now();
        if (!w.sql().contains(QStringLiteral("ORDER BY"), Qt::CaseInsensitive) ||
            !w.sql().contains(QStringLiteral("APELLIDO"), Qt::CaseInsensitive))
            state.SkipWithError("el orden no llegó al servidor");
        rows = fetchDirect(w.sql());
        direct += Clock::now() - t1;
        layer += t1 - t0;
    }
    report(state, layer, direct, rows);
    w.close();
}

BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond)->Iterations(10);
// A filter takes a few milliseconds: enough turns that one slow turn does not decide.
BENCHMARK(BM_FilterBySurnamePrefix)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_SortByName)->Unit(benchmark::kMillisecond)->Iterations(5);

void populate()
{
    QStringList script;
    TEntidadPaciente::getCreateSQL(script);
    g_db->execScript(script);
    script.clear();
    TEntidadPrestador::getCreateSQL(script);
    g_db->execScript(script);
    g_db->exec(QStringLiteral("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (1, 'Ibáñez', 'Laura', 'M-1')"));
    SqlStatement fill(&g_db->db(), &g_db->tr());
    fill.SetParamCheck(false);
    // 1,000 surnames "Ap000" .. "Ap999", 50 patients each; a prefix "Ap12" finds 500.
    fill.SetSQL({QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0;"), QStringLiteral("BEGIN"),
                 QStringLiteral("  WHILE (I < %1) DO BEGIN").arg(Rows),
                 QStringLiteral("    INSERT INTO Paciente (DNI, Apellido, Nombre, Domicilio, Telefono, FNacimiento, HC, Medico)"),
                 QStringLiteral("    VALUES (:I + 1, 'Ap' || LPAD(MOD(:I * 7919, 1000), 3, '0'), 'Nombre ' || :I,"),
                 QStringLiteral("      'Calle ' || :I, '261-' || :I, DATEADD(-MOD(:I, 30000) DAY TO DATE '2024-03-10'),"),
                 QStringLiteral("      :I + 1, MOD(:I, 2));"),
                 QStringLiteral("    I = I + 1;"), QStringLiteral("  END"), QStringLiteral("END")});
    fill.ExecQuery();
    g_db->tr().CommitRetaining();
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    SetDialogHook([](const QString&, TMsgDlgType, TMsgDlgButtons) { return int(mrNo); });
    auto db = std::make_unique<test::TempDatabase>(QStringLiteral("pacientes-bench"));
    g_db = db.get();
    populate();
    auto broker = std::make_unique<TEntityBroker>();
    broker->SetDataBase(&db->db());
    broker->addClass(TEntidadPaciente::StaticClass());
    broker->addClass(TEntidadPrestador::StaticClass());
    g_broker = broker.get();
    auto forms = std::make_unique<TDEFormBroker>();
    forms->addClass(TPacienteForm::StaticClass());
    SetFormBroker(forms.get());
    g_forms = forms.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetFormBroker(nullptr);
    forms.reset();
    broker.reset();
    SetDialogHook(nullptr);
    g_db = nullptr;
    return 0;
}
