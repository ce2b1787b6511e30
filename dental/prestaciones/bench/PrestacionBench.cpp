// Posting an edited chart of 150 operations of which 50 were made done, each operation with a
// catalogue service and a service row, answering "Yes to all": the 50 service rows follow.
// Reports the time ("ms") and its ratio to the same 50 changes made directly through the
// services entity ("ratio"); a ratio above 3 is reported as an error.

#include "dental/prestaciones/UEOdontogramaP.h"
#include "dental/prestaciones/UEPrestacionesO.h"
#include "dental/prestaciones/UERPOP.h"
#include "modules/registry/insurers/UEObraSocial.h"
#include "modules/registry/insurers/UEObraSocialPaciente.h"
#include "modules/registry/pacientes/UEPaciente.h"
#include "modules/registry/prestadores/UEPrestador.h"

#include "framework/core/UEntityBroker.h"
#include "framework/core/Udialogo.h"

#include "platform/core/DateTime.h"
#include "platform/db/SqlStatement.h"
#include "platform/db/tests/support/TempDatabase.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace qx;

namespace {

// The number of teeth is also the number of changed operations, and the count checked after a run.
// The message given when that check fails spells out 50, so it must change along with this value.
constexpr int Teeth = 50;
constexpr double Limit = 3.0;
using Clock = std::chrono::steady_clock;

// Not owned here: main holds the database and sets this pointer before anything uses it.
test::TempDatabase* g_db = nullptr;
// Written by the direct run and read by the chart run, so the direct one has to be registered
// first.
double g_directMs = 0;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Gives 46 characters for a two-digit tooth. The type is padded to two digits, but the tooth is
// not, so a one-digit tooth would shift what follows it.
QString Record(int type, int tooth, int state)
{
    return QStringLiteral("v3" "00000000" "11111" "0001") + QString::number(tooth) +
           QString::number(type).rightJustified(2, u'0') + QString::number(state) + QStringLiteral("002" "000000FF" "1FFFFFFF" "00" "0");
}

// After the plain header, each record is written behind its length in eight digits, both as two
// bytes per character with the low byte first. A 46-character record thus takes (8 + 46) * 2 = 108
// bytes.
QByteArray Chart(const QStringList& records)
{
    QByteArray b("EOdontograma 2.0:");
    for (const QString& r : records) {
        const QString n = QString::number(r.size()).rightJustified(8, u'0');
        for (const QString& t : {n, r})
            for (QChar c : t) b.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    }
    return b;
}

// Takes the numbers from the chart model itself, so that the records name teeth the chart has.
QList<int> teeth()
{
    dental::ChartModel m;
    QList<int> out;
    for (int i = 0; i < Teeth; ++i) out << m.GetDiente(i)->getNum();
    return out;
}

// Three operations per tooth (types 1, 2, 3, planned); done on the first type when asked.
QByteArray chartOf(bool done)
{
    QStringList records;
    for (int t : teeth())
        for (int type = 1; type <= 3; ++type) records << Record(type, t, done && type == 1 ? 2 : 1);
    // Gives 150 records. The charts for true and false differ in 50 of them, where type 1 goes
    // from state 1 to 2.
    return Chart(records);
}

// Gathers lines until one contains a semicolon, then runs them as one statement without the final
// semicolon. A semicolon anywhere in a line ends the statement, and trailing lines with none are
// not run.
void runScript(const QStringList& script)
{
    QStringList statement;
    for (const QString& line : script) {
        if (line.isEmpty()) continue;
        statement << line;
        if (!line.contains(QLatin1Char(';'))) continue;
        QString sql = statement.join(QLatin1Char(' ')).trimmed();
        if (sql.endsWith(QLatin1Char(';'))) sql.chop(1);
        g_db->exec(sql);
        statement.clear();
    }
}

// Puts the chart and its service rows back to all planned, so each iteration has the same 50
// changes to make.
void reset()
{
    g_db->exec(QStringLiteral("DELETE FROM OpOdontograma"));
    SqlStatement st(&g_db->db(), &g_db->tr());
    st.SetSQLText(QStringLiteral("UPDATE Odontograma SET EstadoPrevio = :E WHERE Codigo = 1"));
    // A transaction may still be open from earlier work; starting one is needed only when none is.
    // CommitRetaining stores the chart and keeps the transaction context.
    if (!g_db->tr().InTransaction()) g_db->tr().StartTransaction();
    st.ParamByName(QStringLiteral("E")).SetAsBlob(chartOf(false));
    st.ExecQuery();
    g_db->tr().CommitRetaining();
    // Rows are numbered 1 to 150 in the order of the chart's records, three per tooth. The
    // generator is then set to 150, so the next number drawn does not collide with them.
    int numero = 0;
    for (int t : teeth())
        for (int type = 1; type <= 3; ++type)
            g_db->exec(QStringLiteral("INSERT INTO OpOdontograma (Odontograma, Numero, Fecha, Medico, Operacion, Paciente, "
                                      "Diente, Representacion) VALUES (1, %1, '2024-02-01', 100, %2, 1, %3, "
                                      "(SELECT Representacion FROM PrestacionO WHERE Codigo = %2))")
                           .arg(++numero)
                           .arg(type)
                           .arg(t));
    g_db->exec(QStringLiteral("SET GENERATOR genNumeroPO TO %1").arg(numero));
}

void populate()
{
    // The tables come from the entities' own scripts, so the benchmark runs on the schema the
    // program creates.
    for (void (*script)(QStringList&) :
         {&TEntidadPaciente::getCreateSQL, &TEntidadPrestador::getCreateSQL, &TEntidadObraSocial::getCreateSQL,
          &TEntidadObraSocialPaciente::getCreateSQL, &TEntidadOdontogramaPrestacion::getCreateSQL,
          &TEntidadPrestacionOdontologica::getCreateSQL, &TEntidadPrestacionOdontograma::getCreateSQL}) {
        QStringList lines;
        script(lines);
        runScript(lines);
    }
    g_db->exec(QStringLiteral("INSERT INTO Prestador (DNI, Apellido, Nombre, Matricula) VALUES (100, 'Ibáñez', 'Laura', 'M-1')"));
    g_db->exec(QStringLiteral("INSERT INTO Paciente (DNI, Apellido, Nombre, HC, Medico) VALUES (1, 'Acosta', 'Eva', 1, 0)"));
    g_db->exec(QStringLiteral("INSERT INTO Odontograma (Codigo, Paciente, Fecha, Medico) VALUES (1, 1, '2024-01-05', 100)"));
    for (int type = 1; type <= 3; ++type) {
        // The drawing holds the done record and then the planned one, with a prefix that gives the
        // length of the first: 8 + 46 + 46 = 100 characters.
        const QString r = Record(type, 11, 2);
        g_db->exec(QStringLiteral("INSERT INTO PrestacionO (Codigo, Descripcion, TipoOperacion, Representacion) "
                                  "VALUES (%1, 'Servicio %1', %1, '%2')")
                       .arg(type)
                       .arg(QString::number(r.size()).rightJustified(8, u'0') + r + Record(type, 11, 1)));
    }
}

// state.range(0): 1 through the chart, 0 directly through the services entity.
void BM_FiftyServiceChanges(benchmark::State& state)
{
    const bool chart = state.range(0) != 0;
    TEntityBroker broker;
    broker.SetDataBase(&g_db->db());
    for (const EntityClass* c :
         {TEntidadPrestador::StaticClass(), TEntidadPaciente::StaticClass(), TEntidadObraSocial::StaticClass(),
          TEntidadObraSocialPaciente::StaticClass(), TEntidadOdontogramaPrestacion::StaticClass(),
          TEntidadPrestacionOdontologica::StaticClass(), TEntidadPrestacionOdontograma::StaticClass()})
        broker.addClass(c);
    // The previous broker is kept so that it can be put back before this local one is destroyed.
    TEntityBroker* previous = SetEntityBroker(&broker);
    Clock::duration spent{};
    int runs = 0;
    for (auto _ : state) {
        // Rebuilding the data and opening the entities stay out of both the library's timing and
        // the separate total in spent.
        state.PauseTiming();
        reset();
        auto* p = dynamic_cast<TRelatedDataEntity*>(broker.getEntity(QStringLiteral("Paciente"), TEntityType::etMain));
        p->Open();
        // The odontograms are filtered by the patient's current row, so the patient must be
        // positioned before its children are opened.
        p->Query->Locate(QStringLiteral("DNI"), 1);
        auto* o = dynamic_cast<TEntidadOdontogramaPrestacion*>(broker.getEntity(QStringLiteral("Odontograma"), TEntityType::etMain));
        o->SetFilterParent(p);
        o->Close();
        o->Open();
        auto* s = dynamic_cast<TEntidadPrestacionOdontograma*>(broker.getEntity(QStringLiteral("PrestacionOdontograma"), TEntityType::etMain));
        s->SetFilterParent(o);
        s->Close();
        s->Open();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        if (chart) {
            o->Query->Edit();
            // The whole chart is replaced at once. Posting it has to find the 50 changed
            // operations and carry them to the service rows.
            o->Query->FieldByName(QStringLiteral("ESTADOPREVIO")).SetAsBytes(chartOf(true));
            o->Query->Post();
            // Work queued to the event loop counts as part of the change, here and in the direct
            // branch.
            QApplication::processEvents();
        } else {
            for (s->Query->First(); !s->Query->Eof(); s->Query->Next()) {
                // Picks the same 50 rows the chart run changes, those of type 1, and passes over
                // the other 100.
                if (s->Query->FieldByName(QStringLiteral("OPERACION")).AsInteger() != 1) continue;
                s->Query->Edit();
                s->Query->FieldByName(QStringLiteral("REALIZADA")).SetAsDateTime(Now());
                s->Query->FieldByName(QStringLiteral("REALIZADOR")).SetAsInteger(100);
                s->Query->Post();
            }
            QApplication::processEvents();
        }
        spent += Clock::now() - t0;
        ++runs;
        state.PauseTiming();
        // Checked outside the timed part. A run that updated too few or too many rows would make
        // its time meaningless.
        const int done = g_db->column(QStringLiteral("SELECT COUNT(*) FROM OpOdontograma WHERE Realizada IS NOT NULL")).value(0).toInt();
        if (done != Teeth) state.SkipWithError("no se actualizaron las 50 prestaciones");
        // Released from child to parent, as the services are filtered by the odontogram and that
        // by the patient.
        broker.releaseEntity(s);
        broker.releaseEntity(o);
        broker.releaseEntity(p);
        state.ResumeTiming();
    }
    // Uses the time added up by hand, which covers just the change and its events, averaged over
    // the iterations.
    const double each = ms(spent) / runs;
    state.counters["ms"] = each;
    if (chart) {
        // When the chart run is selected alone there is no direct time, so neither the ratio nor
        // the limit applies. With 20 ms direct, 60 ms gives 3 and passes, while 61 ms fails.
        if (g_directMs > 0) state.counters["ratio"] = each / g_directMs;
        if (g_directMs > 0 && each / g_directMs > Limit) state.SkipWithError("el odontograma tarda más de 3 veces");
    } else {
        g_directMs = each;
    }
    // The broker frees its instances in reverse order of registration: users before lookups.
    SetEntityBroker(previous);
}

// Argument 0 comes before 1 so that the direct time is known when the ratio is worked out.
BENCHMARK(BM_FiftyServiceChanges)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    // Must be set before the application object is made, since the platform plugin is chosen then;
    // no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Chart questions: yes to all; the chart question of a service row: no.
    SetDialogHook([](const QString& text, TMsgDlgType, TMsgDlgButtons) {
        // The No keeps the direct run from also writing its changes into the chart, which would
        // add that cost to the baseline.
        return text == QStringLiteral("¿Aplicar los cambios al odontograma?") ? int(mrNo) : int(mrYesToAll);
    });
    // Lives until main returns, after the benchmarks have run, so g_db stays valid for all of
    // them.
    auto db = std::make_unique<test::TempDatabase>(QStringLiteral("prestaciones-bench"));
    g_db = db.get();
    populate();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetDialogHook(nullptr);
    return 0;
}
