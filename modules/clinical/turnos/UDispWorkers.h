#pragma once
// Availability generated in the background. Two workers at most, each with its own database
// attachment and entity broker made inside its thread:
// - the global worker (idle priority), started by the first availability entity when the
//   settings ask for advance generation: from today to today + the maximum anticipation (no
//   end when that is 0), one day per transaction, pausing between days;
// - the range worker (normal priority), fed by day filters: each queued range is generated
//   day by day in ascending order, without pauses; equal and contained ranges are coalesced.
// Both wait until the user pauses typing and clicking, take the module lock for each day and
// announce the days they generated or counted to the main thread through the notifier. Every
// worker is stopped and joined before the module unloads (StopWorkers).

#include "modules/clinical/turnos/UTurnosSync.h"

#include "framework/core/EntityClass.h"

#include "platform/core/DateTime.h"
#include "platform/sys/Workers.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QPair>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>

namespace qx::turnos {

// The pauses of the workers and the clock of the user's input; tests put shorter ones in.
struct WorkerTiming {
    std::chrono::milliseconds pause{5000};      // between days of the global worker
    std::chrono::milliseconds idlePoll{500};    // while waiting for the user to pause
    std::chrono::milliseconds idleQuiet{500};   // how long without input counts as a pause
    std::chrono::milliseconds stopGrace{3000};  // before a join is logged as slow
    std::function<qint64()> lastInput;          // default: InputStamp::lastInput
    std::function<qint64()> now;                // default: InputStamp::nowMs
};
void SetWorkerTiming(const WorkerTiming& timing);
WorkerTiming CurrentWorkerTiming();

// Receives, on the main thread, the days the workers generated or counted, and runs the
// change handlers with them (the changed-days list holds them meanwhile, under its lock).
class GenerationNotifier : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QList<QDate>& dias)>;
    int addHandler(Handler handler);
    void removeHandler(int id);
    // Runs the handlers; the caller holds the changed-days lock.
    void runHandlers(const QList<QDate>& dias);

public slots:
    void daysChanged(const QList<QDate>& dias);

private:
    std::map<int, Handler> handlers_;
    int next_ = 1;
};
// The module's notifier, made on first use on the main thread; freed by ReleaseNotifier.
GenerationNotifier* Notifier();
void ReleaseNotifier();
// From any thread: the days reach the notifier's handlers on the main thread.
void PostDaysChanged(const QList<QDate>& dias);

// The main connection's parameters, copied on the main thread; kept in memory only.
struct ConnectionCopy {
    QString name;
    QStringList params;
};

class TGenerationThread : public qx::Worker {
    Q_OBJECT
public:
    // Global: from inicio (today when 0) to fin (0: no end). A range worker starts idle and
    // takes the ranges enqueued.
    TGenerationThread(bool global, ConnectionCopy connection, QList<const EntityClass*> classes, TDateTime inicio = 0,
                      TDateTime fin = 0);
    ~TGenerationThread() override;

    void enqueue(const QDate& desde, const QDate& hasta);
    QList<QPair<QDate, QDate>> pending() const;
    bool global() const { return FGlobal; }
    TDateTime Actual() const { return FDia.load(); }
    TDateTime Inicio() const { return FInicio; }
    TDateTime Fin() const { return FFin; }

protected:
    void run() override;

private:
    bool waitIdle();
    // One day in one transaction under the module lock; false when it failed.
    bool generate(class TEntidadDisponibilidadTurno& d, TDateTime dia);

    const bool FGlobal;
    const ConnectionCopy FConnection;
    const QList<const EntityClass*> FClasses;
    TDateTime FInicio = 0, FFin = 0;
    std::atomic<double> FDia{0};
    mutable std::mutex FQueueMutex;
    QList<QPair<QDate, QDate>> FQueue;
};

// Sends ranges to the range worker and starts the global one; both made only on the main
// thread (a filter inside a worker generates on the worker's own connection).
class WorkerScheduler : public GenerationScheduler {
public:
    void requestRange(TEntidadDisponibilidadTurno& caller, const QDate& desde, const QDate& hasta) override;
    void startBackground(TEntidadDisponibilidadTurno& caller) override;
};
// Makes the worker scheduler the module's scheduler.
void InstallWorkerScheduler();
// The module's workers.
qx::WorkerRegistry& Workers();
// Stops and joins every worker; the global worker may start again afterwards.
void StopWorkers();

}  // namespace qx::turnos
