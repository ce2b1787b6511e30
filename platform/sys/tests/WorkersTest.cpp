// The stop token's wait, and workers stopped and joined through the registry.
#include "platform/sys/Workers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <thread>

using namespace qx;
using namespace std::chrono_literals;

namespace {

// Pauses in steps of 10 s until stopped; `busy` ms of work first when asked.
class Pausing : public Worker {
public:
    Pausing(const QString& name, int busy = 0) : Worker(name), busy_(busy) {}
    std::atomic<bool> finishedWork{false};

protected:
    void run() override
    {
        if (busy_) {
            QThread::msleep(busy_);
            finishedWork = true;
        }
        while (!stop_.waitFor(10s)) {
        }
    }

private:
    int busy_;
};

int currentPolicy()
{
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    return policy;
}

// Runs at idle priority and notes its scheduling policy before and after the stop.
class Idle : public Worker {
public:
    Idle() : Worker(QStringLiteral("Idle")) {}
    std::atomic<int> before{-1}, after{-1};
    std::atomic<bool> idling{false};

protected:
    void run() override
    {
        const IdlePriority idle(*this);
        before = currentPolicy();
        idling = true;
        while (!stop_.waitFor(10s)) {
        }
        after = currentPolicy();
    }
};

// Whether this process may take a thread out of idle priority again.
bool mayLeaveIdle()
{
    bool ok = false;
    std::thread probe([&] {
        sched_param param{};
        ok = pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0 &&
             pthread_setschedparam(pthread_self(), SCHED_OTHER, &param) == 0;
    });
    probe.join();
    return ok;
}

}  // namespace

TEST(Workers, AnIdleWorkerIsLiftedToNormalPriorityWhenAskedToStop)
{
    Idle w;
    w.start();
    QElapsedTimer t;
    t.start();
    while (!w.idling && t.elapsed() < 5000) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(w.before.load(), SCHED_IDLE);
    EXPECT_TRUE(w.stopAndJoin(2s));
    if (!mayLeaveIdle()) GTEST_SKIP() << "this process may not raise a thread's priority";
    EXPECT_EQ(w.after.load(), SCHED_OTHER) << "it winds down at normal priority";
}

TEST(Workers, TheStopTokenWaitEndsOnStopOrWake)
{
    StopToken token;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(token.waitFor(30ms));
    EXPECT_GE(t.elapsed(), 25);
    std::atomic<bool> ready{false};
    std::thread waker([&] {
        std::this_thread::sleep_for(20ms);
        ready = true;
        token.notify();
    });
    t.restart();
    EXPECT_FALSE(token.waitFor(10s, [&] { return ready.load(); }));
    EXPECT_LT(t.elapsed(), 2000);
    waker.join();
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        token.requestStop();
    });
    t.restart();
    EXPECT_TRUE(token.waitFor(10s));
    EXPECT_LT(t.elapsed(), 2000);
    stopper.join();
    EXPECT_TRUE(token.waitFor(10s)) << "once stopped, a wait returns at once";
}

TEST(Workers, TheRegistryStopsAndJoinsEveryWorker)
{
    WorkerRegistry registry;
    auto a = std::make_unique<Pausing>(QStringLiteral("A"));
    auto b = std::make_unique<Pausing>(QStringLiteral("B"), 300);
    Pausing* pa = a.get();
    Pausing* pb = b.get();
    pa->start();
    pb->start();
    registry.add(std::move(a));
    registry.add(std::move(b));
    EXPECT_EQ(registry.count(), 2);
    EXPECT_EQ(registry.find(QStringLiteral("B")), pb);
    QStringList log;
    QElapsedTimer t;
    t.start();
    // B is busy for 300 ms: the stop waits for it; with a grace of 100 ms that is logged.
    registry.stopAll(100ms, [&](const QString& line) { log << line; });
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(registry.count(), 0);
    EXPECT_EQ(log.size(), 1);
    EXPECT_TRUE(log.value(0).contains("B"));
}
