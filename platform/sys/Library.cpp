/*
 * Wraps the system's dlopen family so that one object owns one reference to a loaded library. The
 * loader keeps its last error as pending text, so each operation clears it first and reads it only
 * after a failure; otherwise an older message could be reported.
 */
#include "platform/sys/Library.h"

#include <QDir>
#include <QFile>
#include <dlfcn.h>
#include <utility>

namespace qx {

namespace {

QString lastLoaderError()
{
    const char* text = dlerror();
    // The loader's texts are short; cut like the system's message buffer would.
    return text ? QString::fromLocal8Bit(text).left(1023) : QString();
}

}  // namespace

TLibrary::~TLibrary() { Unload(); }

// The source is left with a null handle, so its destructor does not unload the library that moved
// here.
TLibrary::TLibrary(TLibrary&& other) noexcept
    : FHandle(std::exchange(other.FHandle, nullptr)), FPath(std::move(other.FPath))
{
}

TLibrary& TLibrary::operator=(TLibrary&& other) noexcept
{
    // Without this test, assigning an object to itself would unload its library and leave it
    // empty.
    if (this != &other) {
        Unload();
        FHandle = std::exchange(other.FHandle, nullptr);
        FPath = std::move(other.FPath);
    }
    return *this;
}

bool TLibrary::Load(const QString& absolutePath, QString& error)
{
    // The library held before goes first, even when the new path is then refused.
    Unload();
    if (!QDir::isAbsolutePath(absolutePath)) {
        error = QStringLiteral("La ruta %1 no es absoluta").arg(absolutePath);
        return false;
    }
    dlerror();
    // Local binding: modules never see each other's symbols.
    FHandle = dlopen(QFile::encodeName(absolutePath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!FHandle) {
        error = lastLoaderError();
        return false;
    }
    FPath = absolutePath;
    return true;
}

void* TLibrary::Symbol(const char* name, QString* error) const
{
    if (!FHandle) {
        if (error) *error = QStringLiteral("Biblioteca no cargada");
        return nullptr;
    }
    dlerror();
    void* address = dlsym(FHandle, name);
    if (!address && error) *error = lastLoaderError();
    return address;
}

bool TLibrary::Unload(QString* error)
{
    if (!FHandle) return true;
    dlerror();
    const bool ok = dlclose(FHandle) == 0;
    if (!ok && error) *error = lastLoaderError();
    FHandle = nullptr;
    return ok;
}

QString FileOfAddress(const void* address)
{
    Dl_info info{};
    // dladdr answers 0 when no loaded file contains the address; the result is then empty.
    if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
    return QFile::decodeName(info.dli_fname);
}

}  // namespace qx
