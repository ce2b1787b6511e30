#include "platform/ui/InfoPane.h"

namespace qx {

namespace {

InfoPaneWriter& writer()
{
    static InfoPaneWriter w;
    return w;
}

}  // namespace

void SetInfoPane(InfoPaneWriter w)
{
    writer() = std::move(w);
}

bool ShowInfo(const QString& Modulo, const QString& Texto)
{
    // A copy: the writer may be replaced while it runs.
    const InfoPaneWriter w = writer();
    if (!w) return false;
    w(Modulo, Texto);
    return true;
}

}  // namespace qx
