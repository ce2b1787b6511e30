/*
 * Generates appointment availability day by day on background threads and reports changed days to
 * the main thread. WorkerScheduler is the way in: it starts one global worker that walks forward
 * from today, or hands date ranges to a second worker with a queue. Each worker opens its own
 * database, transaction and broker from names, parameters and class pointers gathered on the main
 * thread. Changed days return through PostDaysChanged, which queues them to the notifier's
 * handlers; the notifier must exist by then, so the scheduler creates it first. StopWorkers ends
 * the workers and allows a new global run.
 */
#include "modules/clinical/turnos/UDispWorkers.h"

#include "modules/clinical/turnos/UEDisponibilidad.h"
#include "modules/clinical/turnos/UETurno.h"

#include "framework/core/UEntityBroker.h"

#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <cmath>
#include <optional>

namespace qx::turnos {

namespace {

const QString kGlobal = QStringLiteral("DispGlobal");
const QString kRango = QStringLiteral("DispRango");

// A static inside a function is built on first use, and safely when several threads arrive
// together; the other accessors below rely on the same rule.
std::mutex& timingMutex()
{
    static std::mutex m;
    return m;
}

// Use only with timingMutex held, since this returns the shared object itself.
WorkerTiming& timing()
{
    static WorkerTiming t;
    return t;
}

bool onMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QString errorText(const std::exception& e) { return QString::fromLocal8Bit(e.what()); }

// Guards the creation of workers and whether the global one ran since the module started.
std::mutex& startMutex()
{
    static std::mutex m;
    return m;
}
// Read and write only with startMutex held.
bool& globalStarted()
{
    static bool started = false;
    return started;
}

// A QPointer turns null when its object is deleted, so after ReleaseNotifier the next main-thread
// call to Notifier() makes a new one.
QPointer<GenerationNotifier>& notifierPtr()
{
    static QPointer<GenerationNotifier> p;
    return p;
}

// The caller's database, or its broker's while the broker has not given it one yet.
ConnectionCopy copyOf(TEntidadDisponibilidadTurno& caller)
{
    // Only the name and parameters are taken, so the worker opens a connection of its own and
    // shares none with the caller. If no database is found the copy stays empty.
    const Database* db = caller.Query->GetDatabase();
    if (!db && caller.MyEntityBroker()) db = caller.MyEntityBroker()->DataBase();
    if (!db && EntityBroker()) db = EntityBroker()->DataBase();
    ConnectionCopy c;
    if (db) {
        c.name = db->DatabaseName();
        c.params = db->Params();
    }
    return c;
}

// Abstract classes come first, and run() registers them in this same order. Only pointers are
// copied, so the classes must outlive the worker.
QList<const EntityClass*> snapshotOf(const TEntityBroker* broker)
{
    QList<const EntityClass*> out;
    if (!broker) return out;
    for (int i = 0; i < broker->AbstractCount(); ++i) out << broker->GetAbstractClass(i);
    for (int i = 0; i < broker->ClassCount(); ++i) out << broker->GetClass(i);
    return out;
}

}  // namespace

void SetWorkerTiming(const WorkerTiming& t)
{
    std::lock_guard<std::mutex> lock(timingMutex());
    timing() = t;
}

WorkerTiming CurrentWorkerTiming()
{
    std::lock_guard<std::mutex> lock(timingMutex());
    WorkerTiming t = timing();
    // Empty clock functions are filled in on the copy, so callers can call both without a check
    // and without holding the lock.
    if (!t.lastInput) t.lastInput = &InputStamp::lastInput;
    if (!t.now) t.now = &InputStamp::nowMs;
    return t;
}

// ---------------------------------------------------------------------------------------------
// Notifier

int GenerationNotifier::addHandler(Handler handler)
{
    handlers_[next_] = std::move(handler);
    // The number goes up with each handler and is not reused, so a late removeHandler cannot take
    // out another's.
    return next_++;
}

void GenerationNotifier::removeHandler(int id) { handlers_.erase(id); }

void GenerationNotifier::runHandlers(const QList<QDate>& dias)
{
    // A copy: a handler may remove itself.
    const auto handlers = handlers_;
    for (const auto& [id, h] : handlers) {
        // Each handler is guarded separately: one that throws does not keep the rest from running,
        // nor daysChanged from restoring its list.
        try {
            if (h) h(dias);
        } catch (const std::exception& e) {
            EntityLog(QStringLiteral("[DisponibilidadTurno] %1").arg(errorText(e)));
        } catch (...) {
        }
    }
}

void GenerationNotifier::daysChanged(const QList<QDate>& dias)
{
    ChangedDays& c = DiasCambiados();
    // Held while the handlers run, with the days visible in c.dias. The mutex is not recursive, so
    // a handler that locks it or calls daysChanged directly would deadlock.
    std::lock_guard<std::mutex> lock(c.mutex);
    const QList<QDate> former = c.dias;
    c.dias = dias;
    runHandlers(dias);
    c.dias = former;
}

GenerationNotifier* Notifier()
{
    // Created only on the main thread, because queued calls run in the thread the object belongs
    // to. Other threads get the existing one or nullptr.
    if (!notifierPtr() && onMainThread()) notifierPtr() = new GenerationNotifier;
    return notifierPtr();
}

void ReleaseNotifier() { delete notifierPtr().data(); }

void PostDaysChanged(const QList<QDate>& dias)
{
    if (dias.isEmpty()) return;
    GenerationNotifier* n = notifierPtr();
    if (!n) return;
    // Queued with the notifier as context: the handlers run later from its thread's event loop,
    // and Qt drops the call if the notifier is deleted first, so the captured pointer is not used
    // afterwards.
    QMetaObject::invokeMethod(n, [n, dias] { n->daysChanged(dias); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Workers

TGenerationThread::TGenerationThread(bool global, ConnectionCopy connection, QList<const EntityClass*> classes,
                                     TDateTime inicio, TDateTime fin)
    : Worker(global ? kGlobal : kRango), FGlobal(global), FConnection(std::move(connection)), FClasses(std::move(classes))
{
    // Both ends are cut to whole days, 45000.75 to 45000. A start of 0 or less means today and an
    // end of 0 means no end.
    FInicio = std::floor(inicio > 0 ? inicio : turnos::Now());
    FFin = fin > 0 ? std::floor(fin) : 0;
    FDia = FInicio;
}

TGenerationThread::~TGenerationThread()
{
    // Joined here, before the queue, its mutex and the connection data that run() uses are
    // destroyed.
    if (isRunning()) stopAndJoin(CurrentWorkerTiming().stopGrace, EntityLog);
}

void TGenerationThread::enqueue(const QDate& desde, const QDate& hasta)
{
    {
        std::lock_guard<std::mutex> lock(FQueueMutex);
        // A range inside a queued one is dropped, and queued ranges inside the new one give way to
        // it. With days 3-5 and 10-12 waiting, adding 1-7 leaves 10-12 and 1-7; ranges that
        // overlap only in part both stay.
        for (const auto& r : FQueue)
            if (r.first <= desde && hasta <= r.second) return;
        FQueue.erase(std::remove_if(FQueue.begin(), FQueue.end(),
                                    [&](const QPair<QDate, QDate>& r) { return desde <= r.first && r.second <= hasta; }),
                     FQueue.end());
        FQueue.append({desde, hasta});
    }
    // Called after the queue lock is released, because the waiting worker takes that lock to look
    // at the queue.
    stop_.notify();
}

QList<QPair<QDate, QDate>> TGenerationThread::pending() const
{
    std::lock_guard<std::mutex> lock(FQueueMutex);
    return FQueue;
}

// True once the user has been quiet for idleQuiet, false when the worker must stop. The timing is
// read again on each turn, so a change applies to a wait already under way.
bool TGenerationThread::waitIdle()
{
    for (;;) {
        if (stop_.stopRequested() || QCoreApplication::closingDown()) return false;
        const WorkerTiming t = CurrentWorkerTiming();
        if (t.now() - t.lastInput() >= t.idleQuiet.count()) return true;
        if (stop_.waitFor(t.idlePoll)) return false;
    }
}

bool TGenerationThread::generate(TEntidadDisponibilidadTurno& d, TDateTime dia)
{
    // Declared first and so released last: the module lock covers the whole day, through commit or
    // rollback. Each day has its own transaction, so a failure loses that day alone.
    ModuleGuard lock(ModuleMutex());
    Transaction* tr = d.Query->GetTransaction();
    try {
        if (!tr->InTransaction()) tr->StartTransaction();
        d.GenerarRango(dia, dia);
        tr->Commit();
        return true;
    } catch (const std::exception& e) {
        // A failing rollback is swallowed so that the log still receives the error that caused it.
        try {
            if (tr->InTransaction()) tr->Rollback();
        } catch (...) {
        }
        EntityLog(QStringLiteral("[DisponibilidadTurno] la generación en segundo plano se detuvo el %1: %2")
                      .arg(ToQDate(dia).toString(QStringLiteral("dd/MM/yyyy")), errorText(e)));
        return false;
    }
}

void TGenerationThread::run()
{
    std::optional<IdlePriority> idle;
    if (FGlobal) idle.emplace(*this);
    try {
        if (!waitIdle()) return;
        // Made and freed here: no hop to the main thread, which may be joining this one.
        Database db;
        Transaction tr(&db);
        // With nowait a locked record raises an error at once, so the worker does not sit on the
        // module lock waiting for another transaction.
        tr.SetParams({QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")});
        db.SetDefaultTransaction(&tr);
        db.SetDatabaseName(FConnection.name);
        db.SetParams(FConnection.params);
        db.Open();
        {
            // This block ends before db.Close(), so the broker is gone while the connection is
            // still open.
            TEntityBroker broker;
            broker.SetDataBase(&db);
            for (const EntityClass* c : FClasses) broker.addClass(c);
            auto* d = dynamic_cast<TEntidadDisponibilidadTurno*>(
                broker.getEntity(TEntidadDisponibilidadTurno::Clase(), TEntityType::etOther));
            if (d) {
                d->setSegundoPlano(true);
                if (FGlobal) {
                    // The end day is included: from 45000 to 45365 makes 366 days. With FFin at 0
                    // only a stop or a failed day ends the loop.
                    for (TDateTime dia = FInicio; !stop_.stopRequested(); dia += 1) {
                        if (FFin != 0 && FFin < dia) break;
                        FDia = dia;
                        if (!generate(*d, dia)) break;
                        // The pause falls between days, when no module lock is held, and returns
                        // true when a stop is requested.
                        if (stop_.waitFor(CurrentWorkerTiming().pause)) break;
                    }
                } else {
                    bool ok = true;
                    while (ok && !stop_.stopRequested()) {
                        QPair<QDate, QDate> r;
                        {
                            std::unique_lock<std::mutex> lock(FQueueMutex);
                            if (FQueue.isEmpty()) {
                                // Unlocked before waiting, since the condition below locks the
                                // same mutex and would deadlock. The hour is only an upper bound:
                                // enqueue wakes the worker, and the loop checks the queue again in
                                // either case.
                                lock.unlock();
                                stop_.waitFor(std::chrono::hours(1), [this] {
                                    std::lock_guard<std::mutex> l(FQueueMutex);
                                    return !FQueue.isEmpty();
                                });
                                continue;
                            }
                            r = FQueue.takeFirst();
                        }
                        if (!waitIdle()) break;
                        // Both ends are included. A failed day clears ok, which ends the outer
                        // loop too and with it the thread; requestRange replaces it on the next
                        // request.
                        for (TDateTime dia = FromQDate(r.first); ok && dia <= FromQDate(r.second) && !stop_.stopRequested();
                             dia += 1) {
                            FDia = dia;
                            ok = generate(*d, dia);
                        }
                    }
                }
                broker.releaseEntity(d);
            }
        }
        db.Close();
    } catch (const std::exception& e) {
        // Nothing may leave run(): an exception that escapes a thread ends the whole process.
        EntityLog(QStringLiteral("[DisponibilidadTurno] %1").arg(errorText(e)));
    } catch (...) {
        EntityLog(QStringLiteral("[DisponibilidadTurno] error desconocido en la generación en segundo plano"));
    }
}

// ---------------------------------------------------------------------------------------------
// Scheduler

WorkerRegistry& Workers()
{
    static WorkerRegistry r;
    return r;
}

void WorkerScheduler::requestRange(TEntidadDisponibilidadTurno& caller, const QDate& desde, const QDate& hasta)
{
    // Outside the main thread the range is generated at once in the caller's own thread, and the
    // call returns when it is done.
    if (!onMainThread()) {
        caller.GenerarRango(FromQDate(desde), FromQDate(hasta));
        return;
    }
    Notifier();
    InputStamp::install();
    // Held from the search to the registration, so two requests cannot create two range workers.
    std::lock_guard<std::mutex> lock(startMutex());
    auto* w = dynamic_cast<TGenerationThread*>(Workers().find(kRango));
    if (w && w->isFinished()) {
        // It ended on a failed day: a new one takes the next ranges.
        Workers().remove(kRango);
        w = nullptr;
    }
    if (!w) {
        auto made = std::make_unique<TGenerationThread>(false, copyOf(caller),
                                                        snapshotOf(caller.MyEntityBroker() ? caller.MyEntityBroker() : EntityBroker()));
        w = made.get();
        Workers().add(std::move(made));
        // Queued before the start, so the new thread finds its first range without having to wait
        // for a notice.
        w->enqueue(desde, hasta);
        w->start();
        return;
    }
    w->enqueue(desde, hasta);
}

void WorkerScheduler::startBackground(TEntidadDisponibilidadTurno& caller)
{
    // Only the main thread starts it, once: an entity made inside a worker never does.
    if (!onMainThread()) return;
    Notifier();
    InputStamp::install();
    std::lock_guard<std::mutex> lock(startMutex());
    // Stays set after the global worker ends, whether it finished or failed; only StopWorkers
    // clears it.
    if (globalStarted()) return;
    globalStarted() = true;
    const int dias = CurrentAjustes().MaxFutureGen;
    const TDateTime hoy = std::floor(turnos::Now());
    // A limit of 30 ends the run at today plus 30; 0 or less passes an end of 0, which means no
    // end.
    auto w = std::make_unique<TGenerationThread>(true, copyOf(caller),
                                                 snapshotOf(caller.MyEntityBroker() ? caller.MyEntityBroker() : EntityBroker()),
                                                 hoy, dias > 0 ? hoy + dias : 0);
    TGenerationThread* t = w.get();
    Workers().add(std::move(w));
    t->start();
}

void InstallWorkerScheduler()
{
    // Static, so the registered address stays good for the rest of the process.
    static WorkerScheduler scheduler;
    SetGenerationScheduler(&scheduler);
}

void StopWorkers()
{
    // The workers are stopped before the flag is cleared, so a new global run is not let in beside
    // the one being stopped.
    Workers().stopAll(CurrentWorkerTiming().stopGrace, EntityLog);
    std::lock_guard<std::mutex> lock(startMutex());
    globalStarted() = false;
}

}  // namespace qx::turnos
