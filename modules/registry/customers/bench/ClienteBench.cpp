// The customers over 50,000 patients and 5,000 customers on one embedded database:
// (a) opening the customers' window sorted by name, against the same union fetched directly
//     through qx::SqlStatement (ratio "ratio", expected within 1.5);
// (b) saving a patient's telephone while the customers' class is registered, against the same
//     save in a broker without it ("with_ms", "without_ms"; the save with customers is expected
//     under 200 ms).

#include "modules/registry/customers/UECliente.h"
#include "modules/registry/customers/UFCliente.h"
#include "modules/registry/pacientes/UEPaciente.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/UEntityDataBase.h"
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

// The customers take DNI 1 to 5,000 and the even ones are linked, so 2,500 patients drop out of
// the listing: 5,000 + 50,000 - 2,500 = 52,500 rows.
constexpr int Patients = 50'000;
constexpr int Customers = 5'000;  // half of them made from patients
using Clock = std::chrono::steady_clock;

// Benchmark functions receive only their state, so they reach the set-up through these pointers.
// They own nothing: main holds the objects.
test::TempDatabase* g_db = nullptr;
TEntityBroker* g_broker = nullptr;        // patients and customers
TEntityBroker* g_patientsOnly = nullptr;  // patients alone
TDEFormBroker* g_forms = nullptr;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The rows of a statement read column by column, as a window's dataset reads them.
int fetchDirect(const QString& sql)
{
    SqlStatement st(&g_db->db(), &g_db->tr());
    st.SetSQLText(sql);
    st.ExecQuery();
    int rows = 0;
    // The values read are summed and handed to DoNotOptimize, so the compiler cannot drop the
    // reads as unused.
    qint64 sink = 0;
    for (; !st.Eof(); st.Next()) {
        ++rows;
        sink += st.Field(0).AsInteger() + st.Field(1).AsInt64();
        // Columns 2 to 5 are name, address, telephone and IVA; the notes blob, column 6, is not
        // read.
        for (int i = 2; i <= 5; ++i) sink += st.Field(i).AsString().size();
    }
    st.Close();
    benchmark::DoNotOptimize(sink);
    return rows;
}

void BM_OpenCustomersSortedByName(benchmark::State& state)
{
    Clock::duration layer{}, direct{};
    int rows = 0;
    for (auto _ : state) {
        auto* entity = dynamic_cast<TEntidadCliente*>(g_broker->getEntity(QStringLiteral("Cliente"), TEntityType::etMain));
        // Chosen before the clock starts. Index 2 falls into the last branch of
        // AddSortGroupFields, which gives the name.
        entity->SetSortGroup(2);  // nombre
        const auto t0 = Clock::now();
        std::unique_ptr<TDEBaseForm> form = g_forms->getForm(QStringLiteral("Cliente"), TEntityType::etMain);
        form->SetDataEntity(entity);
        form->show();
        // Handles the events show() has queued, so that their cost counts as part of opening the
        // window.
        QApplication::processEvents();
        const auto t1 = Clock::now();
        // After opening, the entity has its own text back, with "ORDER BY nombre". Rewriting a
        // copy gives "ORDER BY 3", the statement the window sent, so both sides fetch the same
        // rows in the same order.
        QStringList text = entity->Query->SQL();
        if (!TEntidadCliente::OrdenPorPosicion(text)) state.SkipWithError("el orden no llegó al servidor");
        rows = fetchDirect(text.join(QLatin1Char('\n')));
        direct += Clock::now() - t1;
        layer += t1 - t0;
        if (entity->Query->RecordCount() != rows) state.SkipWithError("la ventana y la consulta leyeron filas distintas");
        state.PauseTiming();
        // The form lets go of the entity before it is destroyed, and only then does the entity go
        // back to the broker.
        form->SetDataEntity(nullptr);
        form.reset();
        g_broker->releaseEntity(entity);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["layer_ms"] = ms(layer) / n;
    state.counters["direct_ms"] = ms(direct) / n;
    // Both totals cover the same number of iterations, so their quotient needs no division by n.
    state.counters["ratio"] = double(layer.count()) / double(direct.count());
    state.counters["rows"] = rows;
}

// One save of a patient's telephone through the patients' entity of a broker.
Clock::duration savePhone(TEntityBroker* broker, int turn)
{
    auto* p = dynamic_cast<TEntidadPaciente*>(broker->getEntity(QStringLiteral("Paciente"), TEntityType::etMain));
    // Opening and locating happen before the clock starts; only the edit, the new value and the
    // post are measured.
    if (!p->Active()) p->Open();
    // A patient made a customer (even DNI up to 5,000), so the cascade has a row to change.
    const int dni = 2 * (1 + turn % 1000);
    // Turn 0 gives DNI 2, turn 999 gives 2,000 and turn 1,000 starts again at 2.
    p->Query->Locate(QStringLiteral("DNI"), dni);
    const auto t0 = Clock::now();
    p->Query->Edit();
    p->Query->FieldByName(QStringLiteral("TELEFONO")).SetAsString(QStringLiteral("261-%1").arg(turn));
    p->Query->Post();
    const auto spent = Clock::now() - t0;
    broker->releaseEntity(p);
    return spent;
}

void BM_SavePatientPhone(benchmark::State& state)
{
    Clock::duration with{}, without{};
    int turn = 0;
    for (auto _ : state) {
        with += savePhone(g_broker, turn);
        // The second save takes the next turn, so the two saves of an iteration touch different
        // patients: DNI 2 and then DNI 4 in the first one.
        without += savePhone(g_patientsOnly, turn + 1);
        ++turn;
    }
    const double n = double(state.iterations());
    state.counters["with_ms"] = ms(with) / n;
    state.counters["without_ms"] = ms(without) / n;
    state.counters["ratio"] = double(with.count()) / double(without.count());
    // Turn 0 saved DNI 2 through the broker with customers. The filling leaves the customers'
    // telephone null, so a value starting with "261-" can only have come through the cascade.
    const QStringList phone = g_db->column(QStringLiteral("SELECT telefono FROM Cliente WHERE paciente = 2"));
    if (phone.isEmpty() || !phone[0].startsWith(QLatin1String("261-"))) state.SkipWithError("el cliente no siguió al paciente");
}

BENCHMARK(BM_OpenCustomersSortedByName)->Unit(benchmark::kMillisecond)->Iterations(5);
// Twenty turns save DNI 2 to 40 with the customers and 4 to 42 without them, all of them linked
// patients.
BENCHMARK(BM_SavePatientPhone)->Unit(benchmark::kMillisecond)->Iterations(20);

void populate()
{
    QStringList script;
    TEntidadPaciente::getCreateSQL(script);
    g_db->execScript(script);
    script.clear();
    TEntidadCliente::getCreateSQL(script);
    g_db->execScript(script);
    SqlStatement fill(&g_db->db(), &g_db->tr());
    // The block's own variable is written :I; with parameter checking on, it would be taken for a
    // statement parameter.
    fill.SetParamCheck(false);
    // Multiplying by 7919 scatters the surnames: patient 1 is Ap919 and patient 2 is Ap838. Each
    // of the 1,000 surnames serves 50 patients, and rows are not inserted in name order, so the
    // sort has real work.
    fill.SetSQL({QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1;"), QStringLiteral("BEGIN"),
                 QStringLiteral("  WHILE (I <= %1) DO BEGIN").arg(Patients),
                 QStringLiteral("    INSERT INTO Paciente (DNI, Apellido, Nombre, Domicilio, Telefono, HC, Medico)"),
                 QStringLiteral("    VALUES (:I, 'Ap' || LPAD(MOD(:I * 7919, 1000), 3, '0'), 'Nombre ' || :I,"),
                 QStringLiteral("      'Calle ' || :I, '261-' || :I, :I, 0);"),
                 QStringLiteral("    IF (:I <= %1) THEN").arg(Customers),
                 QStringLiteral("      INSERT INTO Cliente (numero, CUIT, nombre, IVA, paciente)"),
                 QStringLiteral("      VALUES (GEN_ID(scCliente, 1), 20000000000 + :I, 'Cliente ' || :I, 'Inscripto',"),
                 QStringLiteral("        IIF(MOD(:I, 2) = 0, :I, NULL));"),
                 QStringLiteral("    I = I + 1;"), QStringLiteral("  END"), QStringLiteral("END")});
    fill.ExecQuery();
    // Makes the rows visible to other transactions while keeping this one usable for the direct
    // fetches.
    g_db->tr().CommitRetaining();
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which picks its platform when constructed; offscreen needs
    // no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Answers every dialog with No, since nobody is there to close one.
    SetDialogHook([](const QString&, TMsgDlgType, TMsgDlgButtons) { return int(mrNo); });
    auto db = std::make_unique<test::TempDatabase>(QStringLiteral("clientes-bench"));
    g_db = db.get();
    populate();
    auto broker = std::make_unique<TEntityBroker>();
    broker->SetDataBase(&db->db());
    broker->addClass(TEntidadPaciente::StaticClass());
    broker->addClass(TEntidadCliente::StaticClass());
    g_broker = broker.get();
    // Same database, but without the customers' class, so a patient saved here sets off no
    // customer cascade.
    auto alone = std::make_unique<TEntityBroker>();
    alone->SetDataBase(&db->db());
    alone->addClass(TEntidadPaciente::StaticClass());
    g_patientsOnly = alone.get();
    auto forms = std::make_unique<TDEFormBroker>();
    forms->addClass(TClientesForm::StaticClass());
    SetFormBroker(forms.get());
    g_forms = forms.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The global form broker is cleared before its object goes, and the brokers go before the
    // database, which lives until main returns.
    SetFormBroker(nullptr);
    forms.reset();
    alone.reset();
    broker.reset();
    SetDialogHook(nullptr);
    g_db = nullptr;
    return 0;
}
