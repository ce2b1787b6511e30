/*
 * Keeps the state that the module's threads share, each piece a function-local static whose first
 * construction C++ makes thread-safe. Generation requests go to the installed scheduler, or else
 * to a synchronous one that generates before returning. The installed pointer is not owned, so it
 * must stay valid until replaced.
 */
#include "modules/clinical/turnos/UTurnosSync.h"

#include "modules/clinical/turnos/UEDisponibilidad.h"

#include "platform/core/DateTime.h"

#include <atomic>

namespace qx::turnos {

std::recursive_mutex& ModuleMutex()
{
    static std::recursive_mutex m;
    return m;
}

ChangedDays& DiasCambiados()
{
    static ChangedDays d;
    return d;
}

void AddChangedDay(const QDate& dia)
{
    ChangedDays& c = DiasCambiados();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Only neighbouring repeats collapse: days 5, 5, 6, 5 are kept as 5, 6, 5.
    if (c.dias.isEmpty() || c.dias.last() != dia) c.dias.append(dia);
}

QDate& LastPurge()
{
    static QDate d;
    return d;
}

void SynchronousScheduler::requestRange(TEntidadDisponibilidadTurno& caller, const QDate& desde, const QDate& hasta)
{
    caller.GenerarRango(FromQDate(desde), FromQDate(hasta));
}

namespace {
std::atomic<GenerationScheduler*>& installed()
{
    static std::atomic<GenerationScheduler*> s{nullptr};
    return s;
}
}  // namespace

void SetGenerationScheduler(GenerationScheduler* scheduler) { installed() = scheduler; }

GenerationScheduler& CurrentScheduler()
{
    static SynchronousScheduler synchronous;
    // Read once, so the test and the use see the same pointer.
    GenerationScheduler* s = installed();
    return s ? *s : synchronous;
}

}  // namespace qx::turnos
