#pragma once
// A loaded shared library (a plug-in module). Loading takes an absolute path only, so the
// dynamic loader never searches its folders for a module name; the handle is unloaded when
// the object goes, unless Release took it.

#include "qxsys_export.h"

#include <QString>

namespace qx {

class QXSYS_EXPORT TLibrary {
public:
    TLibrary() = default;
    ~TLibrary();
    TLibrary(TLibrary&& other) noexcept;
    TLibrary& operator=(TLibrary&& other) noexcept;
    TLibrary(const TLibrary&) = delete;
    TLibrary& operator=(const TLibrary&) = delete;

    // Loads the library at an absolute path; false with the loader's text in error (a
    // relative path is refused without loading).
    bool Load(const QString& absolutePath, QString& error);
    // The address of an exported name; nullptr when the library does not export it, with the
    // loader's text in error when one is given.
    void* Symbol(const char* name, QString* error = nullptr) const;
    // Unloads; false with the loader's text when it failed. The handle is gone either way.
    bool Unload(QString* error = nullptr);

    bool Loaded() const { return FHandle != nullptr; }
    void* Handle() const { return FHandle; }
    const QString& Path() const { return FPath; }

private:
    void* FHandle = nullptr;
    QString FPath;
};

// The path of the loaded file (program or library) that holds the address.
QXSYS_EXPORT QString FileOfAddress(const void* address);

}  // namespace qx
