#pragma once
// Pieces for background workers that a module must stop and join before it unloads:
// - StopToken: an atomic stop flag with a wait that returns at once when stop is asked;
// - InputStamp: the time of the user's last key or mouse event, stamped by an application
//   event filter, so a worker can wait until the user pauses;
// - Worker: a QThread with its own stop token, stopped and joined by stopAndJoin;
// - WorkerRegistry: the workers one owner (a module object) started, stopped and joined
//   together.

#include "qxsys_export.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace qx {

class QXSYS_EXPORT StopToken {
public:
    void requestStop();
    bool stopRequested() const { return stop_.load(); }
    // Wakes a waiter without asking it to stop (new work came).
    void notify();
    // Waits up to `timeout`, or until stop is asked or `wake` answers true (checked on every
    // notify). Answers true when stop was asked.
    bool waitFor(std::chrono::milliseconds timeout, const std::function<bool()>& wake = {});

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
};

class QXSYS_EXPORT InputStamp : public QObject {
    Q_OBJECT
public:
    // Installs the filter on the application once; harmless to call again.
    static void install();
    // Milliseconds of the steady clock at the last key or mouse event (0 before any).
    static qint64 lastInput();
    static qint64 nowMs();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static std::atomic<qint64>& stamp();
};

class QXSYS_EXPORT Worker : public QThread {
    Q_OBJECT
public:
    explicit Worker(const QString& name);
    ~Worker() override;  // stops and joins when still running

    StopToken& stopToken() { return stop_; }
    // Asks the worker to stop. One at idle priority gets the normal priority back where the
    // system lets this process raise it: an idle thread on a busy machine may otherwise wait
    // seconds for the CPU it needs to wind down.
    void requestStop();
    // Asks the worker to stop, gives it `grace` to end, then waits for it whatever it takes;
    // answers false (and logs through `log`) when it took longer than the grace.
    bool stopAndJoin(std::chrono::milliseconds grace, const std::function<void(const QString&)>& log = {});

protected:
    // Held inside run(): the worker runs only on spare CPU while it lives.
    class QXSYS_EXPORT IdlePriority {
    public:
        explicit IdlePriority(Worker& worker);
        ~IdlePriority();
        IdlePriority(const IdlePriority&) = delete;
        IdlePriority& operator=(const IdlePriority&) = delete;

    private:
        Worker& worker_;
    };

    StopToken stop_;

private:
    std::mutex priorityMutex_;
    // The thread while it runs at idle priority: set only inside an IdlePriority, so it is
    // alive whenever this is set.
    Qt::HANDLE idleThread_ = nullptr;
};

class QXSYS_EXPORT WorkerRegistry {
public:
    void add(std::unique_ptr<Worker> worker);
    Worker* find(const QString& name) const;
    // Stops, joins and forgets the worker of that name.
    void remove(const QString& name);
    int count() const;
    // Stops every worker and joins it (see Worker::stopAndJoin), then forgets them all.
    void stopAll(std::chrono::milliseconds grace, const std::function<void(const QString&)>& log = {});

private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace qx
