#pragma once
// What the appointments module shares between its entities, windows and generation workers:
// the lock of all availability writing, the list of days whose availability changed, the
// date of the last purge, and the scheduler that generation requests go to.
//
// Lock order: the module lock first, then the changed-days lock. Whoever writes the
// availability tables takes the module lock before starting the transaction that writes them.

#include <QDate>
#include <QList>
#include <mutex>

class TEntidadDisponibilidadTurno;

namespace qx::turnos {

// The module lock (re-entrant); take it through a guard.
std::recursive_mutex& ModuleMutex();
using ModuleGuard = std::lock_guard<std::recursive_mutex>;

// The days whose slots were generated or counted since listeners last looked.
struct ChangedDays {
    std::mutex mutex;
    QList<QDate> dias;
};
ChangedDays& DiasCambiados();
// Appends the day unless it equals the list's last entry.
void AddChangedDay(const QDate& dia);

// The day old availability was last purged (null until the first purge); read and written
// under the module lock.
QDate& LastPurge();

// Where generation requests go: a range a day filter asks for, and the advance generation an
// availability entity starts when it is created with "Generar anticipadamente" on.
class GenerationScheduler {
public:
    virtual ~GenerationScheduler() = default;
    virtual void requestRange(TEntidadDisponibilidadTurno& caller, const QDate& desde, const QDate& hasta) = 0;
    virtual void startBackground(TEntidadDisponibilidadTurno& caller) = 0;
};

// Generates a requested range at once on the caller's connection; advance generation is left
// to a scheduler with workers.
class SynchronousScheduler : public GenerationScheduler {
public:
    void requestRange(TEntidadDisponibilidadTurno& caller, const QDate& desde, const QDate& hasta) override;
    void startBackground(TEntidadDisponibilidadTurno&) override {}
};

// nullptr puts the synchronous scheduler back.
void SetGenerationScheduler(GenerationScheduler* scheduler);
GenerationScheduler& CurrentScheduler();

}  // namespace qx::turnos
