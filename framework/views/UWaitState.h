#pragma once
// The wait state of entity windows: one per process, shared by all windows. Starts nest; the
// outermost start shows the wait cursor and the last end brings the previous cursor back. One
// watchdog timer unwinds a wait whose end never arrives, one level per interval; its first
// interval is 900 ms and an end that arrives after the watchdog already unwound everything
// sets the interval to four thirds of that wait, so the interval follows operations that
// outlived it.

#include "entityviews_export.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

namespace qx {

class ENTITYVIEWS_EXPORT WaitState : public QObject {
    Q_OBJECT
public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;
    static constexpr int kFirstInterval = 900;

    static WaitState& instance();

    // Owner's Timeout runs when the watchdog fires (nullptr: the plain timeout).
    void Start(std::function<void()> ownerTimeout = {});
    void End();
    // What the watchdog does: one End, keeping the start tick.
    void Timeout();

    int Count() const { return FCount; }
    int Interval() const { return FTimer->interval(); }
    bool TimerActive() const { return FTimer->isActive(); }
    std::optional<qint64> StartTick() const { return FStartTick; }

    // Tests: a fake clock (nullptr: the monotonic one); Reset goes back to the state at start-up.
    void SetClock(Clock clock);
    void Reset();

private:
    WaitState();
    qint64 now() const;
    void fire();

    int FCount = 0;
    bool FCursorShown = false;
    std::optional<qint64> FStartTick;
    QTimer* FTimer;
    std::function<void()> FOwnerTimeout;
    Clock FClock;
};

}  // namespace qx
