#pragma once
// The host's information pane, reachable from modules that never link the program: the host
// installs its writer at set-up and removes it when its window goes.

#include "qxui_export.h"

#include <QString>
#include <functional>

namespace qx {

using InfoPaneWriter = std::function<void(const QString& Modulo, const QString& Texto)>;

QXUI_EXPORT void SetInfoPane(InfoPaneWriter writer);

// False when no host pane is installed (tests, a program without the main window).
QXUI_EXPORT bool ShowInfo(const QString& Modulo, const QString& Texto);

}  // namespace qx
