/*
 * Start() and End() move one nesting count: the first level puts up the cursor and keeps the
 * owner's callback, the last one drops both, and in between the timer restarts. When the timer
 * fires, fire() runs that callback or, without one, Timeout(), which ends one level but keeps the
 * start tick for a late End().
 */
#include "framework/views/UWaitState.h"

#include "platform/ui/Guard.h"

#include <QCursor>
#include <QElapsedTimer>
#include <limits>
#include <QGuiApplication>

namespace qx {

WaitState& WaitState::instance()
{
    static WaitState* state = new WaitState;  // lives as long as the process, as the timer must
    return *state;
}

WaitState::WaitState() : FTimer(new QTimer(this))
{
    FTimer->setInterval(kFirstInterval);
    FTimer->setSingleShot(false);
    connect(FTimer, &QTimer::timeout, this, &WaitState::fire);
}

qint64 WaitState::now() const
{
    if (FClock) return FClock();
    static QElapsedTimer monotonic = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return monotonic.elapsed();
}

void WaitState::Start(std::function<void()> ownerTimeout)
{
    ++FCount;
    if (FCount == 1) {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            FCursorShown = true;
        }
        FOwnerTimeout = std::move(ownerTimeout);
    }
    FStartTick = now();
    FTimer->start();
}

void WaitState::End()
{
    if (FCount == 0) {
        if (FStartTick) {
            // Division comes first: 1000 ms gives 333 * 4 = 1332, and a wait under 3 ms gives 0,
            // which leaves the interval as it was.
            const qint64 interval = (now() - *FStartTick) / 3 * 4;
            if (interval > 0 && interval <= std::numeric_limits<int>::max()) FTimer->setInterval(int(interval));
        }
        return;
    }
    FTimer->stop();
    --FCount;
    if (FCount == 0) {
        if (FCursorShown) QGuiApplication::restoreOverrideCursor();
        FCursorShown = false;
        FStartTick.reset();
        FOwnerTimeout = nullptr;
    } else {
        FStartTick = now();
        FTimer->start();
    }
}

void WaitState::Timeout()
{
    const std::optional<qint64> kept = FStartTick;
    End();
    // End() clears the tick at the last level and renews it at the others, so the old one is put
    // back here.
    FStartTick = kept;
}

void WaitState::fire()
{
    Guarded([this] {
        if (FOwnerTimeout) {
            auto run = FOwnerTimeout;  // End may drop it
            run();
        } else {
            Timeout();
        }
    });
}

void WaitState::SetClock(Clock clock) { FClock = std::move(clock); }

void WaitState::Reset()
{
    FTimer->stop();
    while (FCount > 0) End();
    FStartTick.reset();
    FTimer->setInterval(kFirstInterval);
}

}  // namespace qx
