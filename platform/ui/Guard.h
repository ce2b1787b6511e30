#pragma once
// Entry points from the event loop (actions, slots, timers, callbacks) run their work inside
// a guard: qx::Abort is swallowed silently; anything else goes to the process-wide handler,
// which the host sets to log and show it. Nothing unwinds through the Qt event loop.

#include "qxui_export.h"

#include <QString>
#include <exception>
#include <functional>

namespace qx {

using UnhandledExceptionHandler = std::function<void(const std::exception* e, const QString& message)>;

QXUI_EXPORT void SetUnhandledExceptionHandler(UnhandledExceptionHandler handler);

// Runs fn; true when it finished without an exception (an Abort answers false too).
QXUI_EXPORT bool Guarded(const std::function<void()>& fn) noexcept;

}  // namespace qx
