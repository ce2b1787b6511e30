#pragma once
// A Qt image reader that detects the format (the default, and the only way of the readers inside
// Qt, such as the icons') loads every image-format plugin with its libraries (tiff, webp, jpeg,
// mng...) to ask whether one claims the format, even one Qt reads itself (PNG, BMP, XPM), and
// keeps them for the rest of the process. The first image read pays that, on whichever thread
// reads it: at start-up the main window's menu bar, through the style's standard icons.
// ImageFormatsPreload does that load on a worker thread while the caller goes on, so that the
// first read finds the plugins in place. Nothing else changes: the same plugins load, and a
// read made meanwhile waits for them as it would have loaded them.

#include "qxui_export.h"

#include <thread>

namespace qx {

class QXUI_EXPORT ImageFormatsPreload {
public:
    // Starts the load; the application object must exist (it names the plugin folders). When no
    // thread can be started, the first read loads the plugins as usual.
    ImageFormatsPreload();
    // Waits for the load to end.
    ~ImageFormatsPreload();
    ImageFormatsPreload(const ImageFormatsPreload&) = delete;
    ImageFormatsPreload& operator=(const ImageFormatsPreload&) = delete;

    void Wait();

private:
    std::thread FWorker;
};

}  // namespace qx
