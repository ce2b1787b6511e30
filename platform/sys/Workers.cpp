/*
 * Gives background threads a stop signal they can sleep on, a time stamp of the last user input,
 * and an orderly end. Stopping sets the token, wakes the waiting thread and lifts it from idle
 * scheduling before the join. The registry owns its workers and takes them out of its list under
 * the lock, but joins them after releasing it.
 */
#include "platform/sys/Workers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <cstdint>
#include <pthread.h>
#include <sched.h>

namespace qx {

void StopToken::requestStop()
{
    {
        // Under the lock, the flag cannot change between a waiter's check and its sleep, where the
        // notification would be lost.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
}

void StopToken::notify()
{
    { std::lock_guard<std::mutex> lock(mutex_); }
    cv_.notify_all();
}

bool StopToken::waitFor(std::chrono::milliseconds timeout, const std::function<bool()>& wake)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // `wake` runs with the mutex held, so it must not call requestStop or notify on this token.
    cv_.wait_for(lock, timeout, [&] { return stop_.load() || (wake && wake()); });
    return stop_.load();
}

std::atomic<qint64>& InputStamp::stamp()
{
    static std::atomic<qint64> s{0};
    return s;
}

qint64 InputStamp::nowMs()
{
    // The steady clock ignores changes of the system time, so stamps compare only with other
    // values from here.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

qint64 InputStamp::lastInput() { return stamp().load(); }

void InputStamp::install()
{
    // The filter is a child of the application, so the pointer clears itself when the application
    // goes and a later one can get its own filter.
    static QPointer<InputStamp> filter;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || filter) return;
    filter = new InputStamp;
    filter->setParent(app);
    app->installEventFilter(filter);
}

bool InputStamp::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel: stamp() = nowMs(); break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

namespace {

pthread_t toPthread(Qt::HANDLE h) { return pthread_t(reinterpret_cast<std::uintptr_t>(h)); }

// Qt's own idle priority cannot be left again (it keeps SCHED_IDLE), hence the direct calls.
bool setPolicy(pthread_t thread, int policy)
{
    sched_param param{};
    // Both SCHED_OTHER and SCHED_IDLE accept only priority 0.
    param.sched_priority = 0;
    return pthread_setschedparam(thread, policy, &param) == 0;
}

}  // namespace

Worker::Worker(const QString& name) { setObjectName(name); }

Worker::IdlePriority::IdlePriority(Worker& worker) : worker_(worker)
{
    Q_ASSERT(QThread::currentThread() == &worker);
    std::lock_guard<std::mutex> lock(worker_.priorityMutex_);
    // requestStop sets the flag before it takes this mutex. So either the stop is seen here and
    // the priority stays, or requestStop finds idleThread_ set and raises it.
    if (worker_.stop_.stopRequested()) return;
#ifdef SCHED_IDLE
    if (setPolicy(pthread_self(), SCHED_IDLE)) worker_.idleThread_ = QThread::currentThreadId();
#endif
}

Worker::IdlePriority::~IdlePriority()
{
    std::lock_guard<std::mutex> lock(worker_.priorityMutex_);
    worker_.idleThread_ = nullptr;
}

void Worker::requestStop()
{
    stop_.requestStop();
    std::lock_guard<std::mutex> lock(priorityMutex_);
    if (!idleThread_) return;
    // Refused without the right to raise priorities; the worker then ends at idle priority.
    setPolicy(toPthread(idleThread_), SCHED_OTHER);
    idleThread_ = nullptr;
}

Worker::~Worker()
{
    if (isRunning()) stopAndJoin(std::chrono::milliseconds(3000));
}

bool Worker::stopAndJoin(std::chrono::milliseconds grace, const std::function<void(const QString&)>& log)
{
    requestStop();
    // A worker that was never started counts as ended, so this returns true at once.
    if (wait(QDeadlineTimer(grace.count()))) return true;
    if (log) log(QStringLiteral("El proceso %1 tardó más de %2 ms en detenerse").arg(objectName()).arg(grace.count()));
    wait();
    return false;
}

void WorkerRegistry::add(std::unique_ptr<Worker> worker)
{
    std::lock_guard<std::mutex> lock(mutex_);
    workers_.push_back(std::move(worker));
}

Worker* WorkerRegistry::find(const QString& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& w : workers_)
        if (w->objectName() == name) return w.get();
    return nullptr;
}

void WorkerRegistry::remove(const QString& name)
{
    std::unique_ptr<Worker> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = workers_.begin(); it != workers_.end(); ++it)
            if ((*it)->objectName() == name) {
                gone = std::move(*it);
                workers_.erase(it);
                break;
            }
    }
    // Joined outside the lock, so a worker that calls the registry while ending does not block
    // against it. The object is destroyed only after its thread has ended.
    if (gone) gone->stopAndJoin(std::chrono::milliseconds(3000));
}

int WorkerRegistry::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return int(workers_.size());
}

void WorkerRegistry::stopAll(std::chrono::milliseconds grace, const std::function<void(const QString&)>& log)
{
    std::vector<std::unique_ptr<Worker>> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A worker added from now on lands in the emptied list and is not part of this stop.
        all.swap(workers_);
    }
    // Every one is asked first, so they wind down together.
    for (const auto& w : all) w->requestStop();
    // The grace starts anew for each worker, so the total wait can exceed one grace.
    for (const auto& w : all) w->stopAndJoin(grace, log);
}

}  // namespace qx
