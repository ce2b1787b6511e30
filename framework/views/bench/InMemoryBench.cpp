// In-memory entities over 50,000 patients on one embedded database: loading the class's shared
// copy (every row once, plus the maxima of the numbered fields), an instance cloning it, and a
// filter and a locate by name on the clone.

#include "framework/views/UInMemoryData.h"
#include "framework/views/UInMemoryDataEntity.h"

#include "framework/core/UEntityBroker.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <memory>

using namespace qx;

namespace {

constexpr int Rows = 50'000;
test::TempDatabase* g_db = nullptr;
TEntityBroker* g_broker = nullptr;

class TEntidadPacienteB : public TInMemoryDataEntity {
    QX_ENTITY_CLASS(TEntidadPacienteB, TInMemoryDataEntity)
public:
    static QString Clase() { return QStringLiteral("Paciente"); }
    static bool Abstracta() { return false; }
    int SortGroupsCount() override { return 1; }
    void AddSortGroupFields(int, QList<Field*>& List) override { List << &Query->FieldByName(QStringLiteral("NOMBRE")); }
    // Names the numbered field and its generator for index 0; for other indexes Data stays as the
    // caller passed it.
    void SequencedData(int Index, std::unique_ptr<TSequencedData>& Data) override
    {
        if (Index == 0) Data.reset(new TSequencedData{QStringLiteral("CODIGO"), QStringLiteral("GEN_PACIENTE")});
    }

protected:
    void initialize() override
    {
        TInMemoryDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT CODIGO, NOMBRE, ALTA, SALDO FROM PACIENTE")};
        Query->CreateField(QStringLiteral("CODIGO"), FieldType::Integer);
        Query->CreateField(QStringLiteral("NOMBRE"), FieldType::String, 40);
        Query->CreateField(QStringLiteral("ALTA"), FieldType::Date);
        Query->CreateField(QStringLiteral("SALDO"), FieldType::Float);
    }
};
QX_DEFINE_ENTITY_CLASS(TEntidadPacienteB)

TInMemoryDataEntity* entity()
{
    // Made and opened on the first call, which the benchmarks place before their loops, so it is
    // not timed. g_broker must be set by then; main does so before it runs them.
    static TInMemoryDataEntity* e = [] {
        auto* made = dynamic_cast<TInMemoryDataEntity*>(g_broker->getEntity(QStringLiteral("Paciente"), TEntityType::etOther));
        made->Open();
        return made;
    }();
    return e;
}

void BM_LoadSharedCopy(benchmark::State& state)
{
    TInMemoryDataEntity* owner = entity();
    for (auto _ : state) {
        // A new object in each iteration, so each one loads the copy again; building and
        // destroying it count in the time.
        TInMemoryData data(owner);
        if (!data.Open(true)) state.SkipWithError("la copia no se cargó");
        benchmark::DoNotOptimize(data.InMemoryCopy.RecordCount());
    }
}

void BM_InstanceClonesTheCopy(benchmark::State& state)
{
    TInMemoryDataEntity* e = entity();
    for (auto _ : state) {
        // Off and on again, so that Open() starts from a fresh switch to the copy; both switches
        // are timed with it.
        e->setUseInMemoryData(false);
        e->setUseInMemoryData(true);
        e->Open();
        benchmark::DoNotOptimize(e->MyData()->RecordCount());
    }
}

void BM_FilterByName(benchmark::State& state)
{
    TInMemoryDataEntity* e = entity();
    Field& nombre = e->Query->FieldByName(QStringLiteral("NOMBRE"));
    for (auto _ : state) {
        TFieldMatchList criteria;
        criteria.Add(&nombre, QStringLiteral("%n 4999%"));
        e->Filter(criteria, false);
        benchmark::DoNotOptimize(e->MyData()->RecordCount());
    }
    // The benchmarks share one entity, so the filter must not stay on for the next one.
    e->ClearFilter();
}

void BM_LocateByName(benchmark::State& state)
{
    TInMemoryDataEntity* e = entity();
    Field& nombre = e->Query->FieldByName(QStringLiteral("NOMBRE"));
    for (auto _ : state) {
        TFieldMatchList criteria;
        // The last row of the fill, I = 49999, whose stored name starts with a capital P: the
        // locate has to ignore case, or the run is skipped with an error.
        criteria.Add(&nombre, QStringLiteral("paciente número 49999"));
        if (!e->Locate(criteria)) state.SkipWithError("no encontrado");
    }
}

BENCHMARK(BM_LoadSharedCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstanceClonesTheCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocateByName)->Unit(benchmark::kMillisecond);

void populate()
{
    g_db->exec("CREATE TABLE PACIENTE (CODIGO INTEGER NOT NULL PRIMARY KEY, NOMBRE VARCHAR(40), ALTA DATE, SALDO DOUBLE PRECISION)");
    g_db->exec("CREATE GENERATOR GEN_PACIENTE");
    SqlStatement fill(&g_db->db(), &g_db->tr());
    fill.SetParamCheck(false);
    // Writes codes 0 to 49999. For I = 10 the row is 'Paciente número 10', 1990-01-11 and 15.0.
    fill.SetSQL({"EXECUTE BLOCK AS DECLARE I INTEGER = 0;", "BEGIN", "  WHILE (I < 50000) DO BEGIN",
                 "    INSERT INTO PACIENTE VALUES (:I, 'Paciente número ' || :I, DATEADD(:I DAY TO DATE '1990-01-01'),",
                 "      :I * 1.5);",
                 "    I = I + 1;", "  END", "END"});
    fill.ExecQuery();
    // Committed so that other transactions can read the rows; this one stays open.
    g_db->tr().CommitRetaining();
}

}  // namespace

int main(int argc, char** argv)
{
    // The SQL text holds its own 50000, so this stops a change of Rows that forgets the fill.
    static_assert(Rows == 50'000, "the fill block writes 50000 rows");
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);  // entities carry actions
    auto db = std::make_unique<test::TempDatabase>("membench");
    g_db = db.get();
    populate();
    TInMemoryDataEntity::CanUseInMemory(true);
    TInMemoryDataEntity::CanCopyDataBase(true);
    {
        // The inner scope destroys the broker before the database it points to, which db keeps
        // until main returns.
        TEntityBroker broker;
        g_broker = &broker;
        broker.SetDataBase(&db->db());
        broker.addClass(TEntidadPacienteB::StaticClass());
        benchmark::RunSpecifiedBenchmarks();
        g_broker = nullptr;
    }
    benchmark::Shutdown();
    g_db = nullptr;
    return 0;
}
