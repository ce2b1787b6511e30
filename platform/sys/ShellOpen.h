#pragma once
// Opening a file with the program the desktop associates with it (xdg-open behind
// QDesktopServices). Tests put a hook in place; nothing is started then.

#include "qxsys_export.h"

#include <QString>
#include <functional>

namespace qx {

using ShellOpenHook = std::function<bool(const QString& filePath)>;

// True when the desktop accepted to open the local file.
QXSYS_EXPORT bool ShellOpenFile(const QString& filePath);
// Replaces the desktop for every later call; an empty hook goes back to the desktop.
QXSYS_EXPORT void SetShellOpenHook(ShellOpenHook hook);

}  // namespace qx
