#pragma once
// Libraries loaded ahead on a background thread, in order and as TLibrary::Load loads them, so
// that the program's own later load of the same path only finds them in memory. It holds one
// reference to each library it loaded until Release: nothing it loaded stays in memory longer
// than that. A file that fails to load leaves nothing loaded, so loading it again fails the
// same way. The libraries' start-up code (namespace-scope initialisers) runs on the background
// thread, so it may build plain data only: no Qt object, broker, setting, file or log.

#include "qxsys_export.h"

#include "platform/sys/Library.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace qx {

class QXSYS_EXPORT TLibraryPreload {
public:
    // Starts the thread; it lists the files with `paths` (absolute paths) and loads them.
    explicit TLibraryPreload(std::function<QStringList()> paths);
    ~TLibraryPreload();
    TLibraryPreload(const TLibraryPreload&) = delete;
    TLibraryPreload& operator=(const TLibraryPreload&) = delete;

    // Waits until every file has been tried.
    void Wait();
    // Stops loading further files, waits, and unloads what it loaded (last loaded first).
    void Release();
    // Waits, then hands over its reference to that file (an empty library when it holds none).
    TLibrary Take(const QString& path);

    // After Wait: the files that were loaded.
    QStringList Loaded() const;

private:
    std::atomic<bool> FStop{false};
    std::vector<TLibrary> FLibraries;
    std::thread FThread;
};

}  // namespace qx
