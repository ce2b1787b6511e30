/*
 * Loads a list of libraries on a thread of its own and keeps them until they are taken or
 * released. No lock guards the list: the thread alone fills it, and Take and Release join the
 * thread before touching it.
 */
#include "platform/sys/LibraryPreload.h"

#include <utility>

namespace qx {

TLibraryPreload::TLibraryPreload(std::function<QStringList()> paths)
{
    FThread = std::thread([this, paths = std::move(paths)] {
        try {
            for (const QString& path : paths()) {
                // The flag is looked at between files, so a load already begun is finished before
                // Release goes on.
                if (FStop.load()) break;
                TLibrary library;
                QString error;
                if (library.Load(path, error)) FLibraries.push_back(std::move(library));
            }
        } catch (...) {
            // only ahead of time: the program's own load meets the same fault and reports it
        }
    });
}

TLibraryPreload::~TLibraryPreload() { Release(); }

void TLibraryPreload::Wait()
{
    if (FThread.joinable()) FThread.join();
}

void TLibraryPreload::Release()
{
    // The flag is set before the wait, or the wait would last for the whole list. A second call
    // finds no thread and no libraries and does nothing.
    FStop.store(true);
    Wait();
    while (!FLibraries.empty()) {
        FLibraries.back().Unload();
        FLibraries.pop_back();
    }
}

TLibrary TLibraryPreload::Take(const QString& path)
{
    Wait();
    for (auto it = FLibraries.begin(); it != FLibraries.end(); ++it)
        if (it->Path() == path) {
            TLibrary library = std::move(*it);
            FLibraries.erase(it);
            return library;
        }
    return {};
}

QStringList TLibraryPreload::Loaded() const
{
    QStringList files;
    for (const TLibrary& library : FLibraries) files << library.Path();
    return files;
}

}  // namespace qx
