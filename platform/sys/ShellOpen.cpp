/*
 * Opens a file through a replaceable process-wide hook or, while that is empty, through the
 * desktop service, passing back the answer of either.
 */
#include "platform/sys/ShellOpen.h"

#include <QDesktopServices>
#include <QUrl>

namespace qx {

namespace {

ShellOpenHook& hook()
{
    static ShellOpenHook h;
    return h;
}

}  // namespace

bool ShellOpenFile(const QString& filePath)
{
    if (const ShellOpenHook& h = hook()) return h(filePath);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(filePath));
}

void SetShellOpenHook(ShellOpenHook h) { hook() = std::move(h); }

}  // namespace qx
