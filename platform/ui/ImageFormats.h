#pragma once
// A Qt image reader that detects the format (the default, and the only way of the readers inside
// Qt, such as the icons') loads every image-format plugin with its libraries (tiff, webp, jpeg,
// mng...) to ask whether one claims the format, even one Qt reads itself (PNG, BMP, XPM), and
// keeps them for the rest of the process. The first image read pays that, on whichever thread
// reads it: at start-up the main window's menu bar, through the style's standard icons.
// LoadImageFormatPlugins does that load on the calling thread (meant for a worker, while the
// main thread goes on), so that the first read finds the plugins in place. Nothing else
// changes: the same plugins load, and a read made meanwhile waits for them as it would have
// loaded them.

#include "qxui_export.h"

namespace qx {

// The application object must exist (it names the plugin folders).
QXUI_EXPORT void LoadImageFormatPlugins();

}  // namespace qx
