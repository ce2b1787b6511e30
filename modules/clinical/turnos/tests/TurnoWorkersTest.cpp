// The background generation: the global worker and the range worker on their own attachments,
// with the pause and the user's input injected: when they start, one day per pause, the idle
// gate, stopping, coalescing ranges, the days announced on the main thread, and a day that
// meets a row another attachment holds.
#include "modules/clinical/turnos/UDispWorkers.h"
#include "modules/clinical/turnos/tests/TurnoDispFixture.h"

#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <atomic>

using namespace qx;
using namespace turnos_test;
using namespace std::chrono_literals;

namespace {

// Drives the workers with a made-up clock and user input, and gathers what they announce and log.
// The waiting helper keeps the main event loop running, because announcements arrive through it.
class TurnoWorkers : public DispFixture {
protected:
    // Atomic because the test writes it on the main thread while the workers' idle check reads it.
    std::atomic<bool> busy{false};
    QList<QList<QDate>> avisos;
    // Filled beside avisos, one thread id per announcement, so tests can check where the handler
    // ran.
    QList<Qt::HANDLE> hilos;
    int handler = 0;

    void SetUp() override
    {
        DispFixture::SetUp();
        turnos::WorkerTiming t;
        // Short times keep the tests quick. The pause is still long enough to tell two generated
        // days apart.
        t.pause = 300ms;
        t.idlePoll = 20ms;
        t.idleQuiet = 50ms;
        t.now = [] { return qint64(1'000'000); };
        // While busy the last input equals the fixed present, so no quiet time has passed and the
        // gate holds. Otherwise the gap is 1'000'000 and the gate opens.
        t.lastInput = [this] { return busy ? qint64(1'000'000) : qint64(0); };
        // The timing is in place before the scheduler, so no worker starts with the ordinary
        // pauses.
        turnos::SetWorkerTiming(t);
        turnos::InstallWorkerScheduler();
        // The handler captures this, so it must not outlive the fixture; TearDown releases the
        // notifier for that reason.
        handler = turnos::Notifier()->addHandler([this](const QList<QDate>& dias) {
            avisos << dias;
            hilos << QThread::currentThreadId();
        });
        // The workers write the log from their threads.
        SetEntityLogProc([this](const QString& line) {
            std::lock_guard<std::mutex> lock(logMutex);
            logged << line;
        });
    }
    void TearDown() override
    {
        // The workers stop first: the timing functions and the log procedure they call use members
        // of this fixture. The notifier and the timing are reset after that, and the base fixture
        // goes last.
        turnos::StopWorkers();
        turnos::ReleaseNotifier();
        turnos::SetWorkerTiming({});
        DispFixture::TearDown();
    }
    std::mutex logMutex;
    // Returns a copy taken under the lock, so a test can search it while the workers go on
    // writing.
    QStringList log()
    {
        std::lock_guard<std::mutex> lock(logMutex);
        return logged;
    }
    // Gives the generated days as days of the month, in numeric order. The month is left out, so
    // it suits tests that stay within one month.
    QStringList days() { return column("SELECT DISTINCT EXTRACT(DAY FROM Dia) FROM DispTGen ORDER BY 1"); }
    // Waits (running the main thread's events) until cond holds or the time runs out.
    bool waitUntil(const std::function<bool()>& cond, int ms = 5000)
    {
        // The condition is tested before the time, so one that already holds succeeds without any
        // wait.
        QElapsedTimer t;
        t.start();
        while (!cond()) {
            if (t.elapsed() > ms) return false;
            QTest::qWait(10);
        }
        return true;
    }
    TEntidadDisponibilidadTurno* started()
    {
        ajustes.DoFutureGen = true;
        TEntidadDisponibilidadTurno* d = disp(TEntityType::etMain);
        // Lets whatever the opening posted to the main thread run, the start of the worker
        // included.
        QCoreApplication::processEvents();
        return d;
    }
    // Null when there is no such worker or it has another type, so callers test it first.
    turnos::TGenerationThread* global() { return dynamic_cast<turnos::TGenerationThread*>(turnos::Workers().find("DispGlobal")); }
};

}  // namespace

TEST_F(TurnoWorkers, TheGlobalWorkerStartsOnceAndOnlyWhenAsked)
{
    withDisp();
    busy = true;  // held at its idle gate
    // With the setting off, two openings and a run of the event loop must leave no worker.
    ajustes.DoFutureGen = false;
    TDataEntity* a = disp(TEntityType::etMain);
    TDataEntity* b = disp(TEntityType::etMain);
    QCoreApplication::processEvents();
    EXPECT_EQ(turnos::Workers().count(), 0);
    ajustes.DoFutureGen = true;
    // Three openings in a row ask for the worker three times, and still there must be one.
    TDataEntity* c = disp(TEntityType::etMain);
    TDataEntity* d = disp(TEntityType::etMain);
    TDataEntity* e = disp(TEntityType::etMain);
    QCoreApplication::processEvents();
    EXPECT_EQ(turnos::Workers().count(), 1);
    ASSERT_TRUE(global());
    EXPECT_TRUE(global()->global());
    EXPECT_EQ(global()->Inicio(), EncodeDate(2024, 3, 11));
    // 365 days after 11 March 2024 is 11 March 2025, as that year's leap day lies before the
    // start.
    EXPECT_EQ(global()->Fin(), EncodeDate(2024, 3, 11) + 365);
    for (TDataEntity* x : {a, b, c, d, e}) broker.releaseEntity(x);
    // Held back by the user's typing, it stops at once.
    QElapsedTimer t;
    t.start();
    turnos::StopWorkers();
    // busy is still set, so the stop has to break the wait at the gate.
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(turnos::Workers().count(), 0);
    EXPECT_TRUE(days().isEmpty());
}

TEST_F(TurnoWorkers, TheGlobalWorkerMakesOneDayPerPauseAndEnds)
{
    withDisp();
    // Three days beyond the first: the 11th to the 14th, four in all.
    ajustes.MaxFutureGen = 3;
    QList<qint64> when;
    QElapsedTimer clock;
    clock.start();
    TEntidadDisponibilidadTurno* d = started();
    ASSERT_TRUE(waitUntil([&] {
        // Notes the time at which each new day is first seen. Two days seen in the same look would
        // share a time and fail the spacing check below.
        const int n = days().size();
        while (when.size() < n) when << clock.elapsed();
        return global() && global()->isFinished();
    }));
    EXPECT_EQ(days(), QStringList({"11", "12", "13", "14"}));
    ASSERT_EQ(when.size(), 4);
    // The bound is under the 300 ms pause because days are seen by polling, a little late and by
    // uneven amounts.
    for (int i = 1; i < 4; ++i) EXPECT_GE(when[i] - when[i - 1], 200) << "day " << i;
    // Monday and Tuesday have hours: their counted slots reach the main thread.
    ASSERT_TRUE(waitUntil([&] { return avisos.size() >= 2; }));
    EXPECT_EQ(avisos, QList<QList<QDate>>({{QDate(2024, 3, 11)}, {QDate(2024, 3, 12)}}));
    for (Qt::HANDLE h : hilos) EXPECT_EQ(h, QThread::currentThreadId());
    EXPECT_EQ(column("SELECT COUNT(*) FROM DisponibilidadT WHERE Entregado = -1"), QStringList({"0"}));
    broker.releaseEntity(d);
}

TEST_F(TurnoWorkers, TheIdleGateHoldsTheWorkerWhileTheUserTypes)
{
    withDisp();
    ajustes.MaxFutureGen = 1;
    busy = true;
    TEntidadDisponibilidadTurno* d = started();
    // Two pauses long, enough for a worker that ignored the gate to have made a day.
    QTest::qWait(600);
    EXPECT_TRUE(days().isEmpty());
    busy = false;
    // One day beyond the first makes two.
    EXPECT_TRUE(waitUntil([&] { return days().size() == 2; })) << days().join(" ").toStdString();
    broker.releaseEntity(d);
}

TEST_F(TurnoWorkers, StoppingEndsAPauseAtOnceAndWaitsForADay)
{
    withDisp(true);
    exec("INSERT INTO HORARIO VALUES (1, 'Mañanas')");
    // Day 2 is Monday when Sunday counts as 1, so the period applies to 11 March 2024.
    exec("INSERT INTO PERIODO VALUES (1, 2, '1899/12/30 08:00', '1899/12/30 12:00')");
    exec("UPDATE Prestador SET Horario = 1 WHERE DNI = 300");
    turnos::WorkerTiming t = turnos::CurrentWorkerTiming();
    // Ten seconds is more than waitUntil's five and the one-second limit on the stop, so the test
    // passes only if the first day needs no pause and the stop interrupts the one after it.
    t.pause = 10s;
    turnos::SetWorkerTiming(t);
    TEntidadDisponibilidadTurno* d = started();
    ASSERT_TRUE(waitUntil([&] { return days() == QStringList({"11"}); }));
    QElapsedTimer clock;
    clock.start();
    turnos::StopWorkers();
    EXPECT_LT(clock.elapsed(), 1000) << "a pause ends at once";
    broker.releaseEntity(d);

    // A slow day: the stop waits for it, and the day is complete.
    exec("DELETE FROM DispTGen");
    exec("DELETE FROM DisponibilidadT");
    // Set by the worker and read by the test's thread, hence atomic.
    std::atomic<bool> inDay{false};
    // The hook holds a reference to the local inDay, so it has to be cleared before the test
    // returns. It raises the flag before sleeping, which tells the test that a day is under way.
    TEntidadPeriodoT::OnOpen() = [&] {
        inDay = true;
        QThread::msleep(700);
    };
    // The instance is kept by the broker: asked again, as a new instance would.
    d = disp(TEntityType::etMain);
    turnos::CurrentScheduler().startBackground(*d);
    ASSERT_TRUE(waitUntil([&] { return inDay.load(); }));
    clock.restart();
    turnos::StopWorkers();
    // The stop comes a few milliseconds into the 700 ms sleep, so it has to wait out most of it.
    // The upper limit shows that the ten-second pause is not waited for as well.
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_LT(clock.elapsed(), 3000);
    // Cleared once the workers have stopped, so nobody is reading it.
    TEntidadPeriodoT::OnOpen() = nullptr;
    EXPECT_EQ(days(), QStringList({"11"}));
    EXPECT_EQ(slotsOf(11, "Prestador = 300").size(), 6);
    broker.releaseEntity(d);
}

TEST_F(TurnoWorkers, TheRangeWorkerCoalescesRangesAndGoesInAscendingOrder)
{
    withDisp();
    // Holding the worker at the gate keeps it from taking a range, so pending() shows exactly what
    // was merged.
    busy = true;
    TEntidadDisponibilidadTurno* d = disp(TEntityType::etMain);
    d->FilterRange(EncodeDate(2024, 3, 10), EncodeDate(2024, 3, 15));
    auto* w = dynamic_cast<turnos::TGenerationThread*>(turnos::Workers().find("DispRango"));
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->global());
    d->FilterRange(EncodeDate(2024, 3, 11), EncodeDate(2024, 3, 12));  // contained
    d->FilterRange(EncodeDate(2024, 3, 10), EncodeDate(2024, 3, 15));  // equal
    // Neither inside nor around 10 to 15, so it waits as a range of its own until the next
    // request, 1 to 8, takes its place.
    d->FilterRange(EncodeDate(2024, 3, 5), EncodeDate(2024, 3, 7));
    d->FilterRange(EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 8));  // contains the former
    EXPECT_EQ(turnos::Workers().count(), 1);
    const QList<QPair<QDate, QDate>> esperado = {{QDate(2024, 3, 10), QDate(2024, 3, 15)},
                                                 {QDate(2024, 3, 1), QDate(2024, 3, 8)}};
    EXPECT_EQ(w->pending(), esperado);
    busy = false;
    // Six days from 10 to 15 and eight from 1 to 8, with none in common.
    ASSERT_TRUE(waitUntil([&] { return days().size() == 14; })) << days().join(" ").toStdString();
    ASSERT_TRUE(waitUntil([&] { return avisos.size() >= 4; }));
    // Mondays and Tuesdays have hours: 11 and 12 first, then 4 and 5.
    EXPECT_EQ(avisos, QList<QList<QDate>>(
                          {{QDate(2024, 3, 11)}, {QDate(2024, 3, 12)}, {QDate(2024, 3, 4)}, {QDate(2024, 3, 5)}}));
    for (Qt::HANDLE h : hilos) EXPECT_EQ(h, QThread::currentThreadId());
    broker.releaseEntity(d);
}

TEST_F(TurnoWorkers, ADayMeetingARowHeldElsewhereIsLeftForALaterPass)
{
    withDisp();
    ajustes.MaxFutureGen = 2;
    // Gives 12 March a row for the other attachment to hold.
    addSlot(100, 10, 0, 0, 12);
    Database other;
    other.SetDatabaseName(tmp.path());
    other.SetParams({QStringLiteral("user_name=SYSDBA")});
    other.Open();
    Transaction tr(&other);
    // With nowait a conflict raises an error at once instead of blocking the test.
    tr.SetParams({QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")});
    tr.StartTransaction();
    SqlStatement st(&other, &tr);
    st.SetSQL({QStringLiteral("UPDATE DisponibilidadT SET Entregado = 5 WHERE Dia = '2024/03/12'")});
    // The update stays uncommitted, which holds the row until the rollback below.
    st.ExecQuery();

    TEntidadDisponibilidadTurno* d = started();
    ASSERT_TRUE(waitUntil([&] { return global() && global()->isFinished(); }));
    // The 12th failed on the held row, and the worker still went on to the 13th.
    EXPECT_EQ(days(), QStringList({"11", "13"}));
    EXPECT_TRUE(lockIsFree());
    EXPECT_FALSE(log().filter("12/03/2024").isEmpty()) << log().join("\n").toStdString();
    // Emptying on the main thread does not wait behind the held row: it fails and says so.
    QElapsedTimer clock;
    clock.start();
    d->eliminarDisponibilidad();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_FALSE(log().filter("no se pudo eliminar").isEmpty());
    // Frees the row; without this the later pass would meet the same conflict.
    tr.Rollback();
    // A later pass makes the day.
    d->GenerarRango(EncodeDate(2024, 3, 11), EncodeDate(2024, 3, 13));
    EXPECT_EQ(days(), QStringList({"11", "12", "13"}));
    broker.releaseEntity(d);
    other.Close();
}
