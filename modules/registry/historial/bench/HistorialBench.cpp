// Moving one row at a time through 1,000 patients in the patients' window (offscreen, by the
// grid's Down key), without and with the history recorded for "Pacientes". Each reports the
// time per move ("move_ms"); the recorded run also its ratio to the plain one ("ratio"). A move
// that costs more than 20 ms on average with the history is reported as an error.

#include "modules/registry/historial/UEHistorial.h"
#include "modules/registry/historial/UFHistorial.h"
#include "modules/registry/pacientes/UEPaciente.h"
#include "modules/registry/pacientes/UFPaciente.h"
#include "modules/registry/prestadores/UEPrestador.h"

#include "framework/core/UDEGrid.h"
#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"
#include "framework/views/UDEFormBroker.h"

#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <QApplication>
#include <QTest>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace qx;

namespace {

constexpr int Rows = 1'000;
constexpr double LimitMs = 20.0;
using Clock = std::chrono::steady_clock;

test::TempDatabase* g_db = nullptr;
double g_plainMs = 0;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void populate()
{
    for (void (*script)(QStringList&) : {&TEntidadPaciente::getCreateSQL, &TEntidadPrestador::getCreateSQL,
                                         &TEntidadHistorial::getCreateSQL}) {
        QStringList lines;
        script(lines);
        g_db->execScript(lines);
    }
    // Every row kept while the run lasts: no purge by age or count in between.
    g_db->exec(QStringLiteral("UPDATE Historiable SET cantidadmaxima = 0, edadmaxima = 0 WHERE entidad = 'Pacientes'"));
    SqlStatement fill(&g_db->db(), &g_db->tr());
    fill.SetParamCheck(false);
    fill.SetSQL({QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0;"), QStringLiteral("BEGIN"),
                 QStringLiteral("  WHILE (I < %1) DO BEGIN").arg(Rows),
                 QStringLiteral("    INSERT INTO Paciente (DNI, Apellido, Nombre, Domicilio, Telefono, HC, Medico)"),
                 QStringLiteral("    VALUES (:I + 1, 'Ap' || :I, 'Nombre ' || :I, 'Calle ' || :I, '261-' || :I, :I + 1, 0);"),
                 QStringLiteral("    I = I + 1;"), QStringLiteral("  END"), QStringLiteral("END")});
    fill.ExecQuery();
    g_db->tr().CommitRetaining();
}

// state.range(0): 1 with the history's classes registered, as its module registers them.
void BM_MoveOneRow(benchmark::State& state)
{
    const bool history = state.range(0) != 0;
    // Brokers of their own per run: instances a broker keeps are not made again.
    TEntityBroker broker;
    broker.SetDataBase(&g_db->db());
    broker.addClass(TEntidadPaciente::StaticClass());
    broker.addClass(TEntidadPrestador::StaticClass());
    TDEFormBroker forms;
    forms.addClass(TPacienteForm::StaticClass());
    if (history) {
        broker.addClass(TEntidadHistorial::StaticClass());
        forms.addClass(TFormHistorial::StaticClass());
    }
    TEntityBroker* previousE = SetEntityBroker(&broker);
    TDEFormBroker* previousF = SetFormBroker(&forms);
    g_db->exec(QStringLiteral("DELETE FROM Historial"));
    g_db->tr().CommitRetaining();
    auto* entity = dynamic_cast<TEntidadPaciente*>(broker.getEntity(QStringLiteral("Paciente"), TEntityType::etMain));
    std::unique_ptr<TDEBaseForm> form = forms.getForm(QStringLiteral("Paciente"), TEntityType::etMain);
    form->SetDataEntity(entity);
    form->show();
    QApplication::processEvents();
    if (history != static_cast<bool>(form->getChildFormAction(QStringLiteral("Historial"))))
        state.SkipWithError("la ventana no ofrece el historial como se esperaba");
    TDEGrid* grid = form->DEGrid1;
    grid->setFocus();
    entity->Query->First();
    Clock::duration spent{};
    qint64 moves = 0;
    for (auto _ : state) {
        if (entity->Query->Eof() || entity->Query->RecNo() >= Rows) {
            state.PauseTiming();
            entity->Query->First();
            state.ResumeTiming();
        }
        const auto t0 = Clock::now();
        QTest::keyClick(grid, Qt::Key_Down);
        spent += Clock::now() - t0;
        ++moves;
    }
    const double perMove = ms(spent) / double(moves);
    state.counters["move_ms"] = perMove;
    if (history) {
        const int recorded = g_db->column(QStringLiteral("SELECT COUNT(*) FROM Historial WHERE entidad = 'Pacientes'")).value(0).toInt();
        state.counters["recorded"] = recorded;
        if (recorded == 0) state.SkipWithError("no se registró ninguna visita");
        if (g_plainMs > 0) state.counters["ratio"] = perMove / g_plainMs;
        if (perMove > LimitMs) state.SkipWithError("cada movimiento supera los 20 ms");
    } else {
        g_plainMs = perMove;
    }
    form->SetDataEntity(nullptr);
    form.reset();
    broker.releaseEntity(entity);
    for (int i = 0; i < broker.ClassCount(); ++i)
        if (TBrokerData* d = broker.findData(broker.GetClass(i)->Clase())) d->CleanEntities();
    SetFormBroker(previousF);
    SetEntityBroker(previousE);
}

BENCHMARK(BM_MoveOneRow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2 * Rows);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    SetDialogHook([](const QString&, TMsgDlgType, TMsgDlgButtons) { return int(mrNo); });
    auto db = std::make_unique<test::TempDatabase>(QStringLiteral("historial-bench"));
    g_db = db.get();
    populate();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetDialogHook(nullptr);
    g_db = nullptr;
    return 0;
}
