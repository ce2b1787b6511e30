// Edit masks as stored with fields: the first line is the mask, the rest the text typed or stored.
#include "platform/ui/EditMask.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString all = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype nl = all.indexOf(QLatin1Char('\n'));
    const QString mask = nl < 0 ? all : all.left(nl);
    const QString text = nl < 0 ? QString() : all.mid(nl + 1);
    const qx::EditMask m(mask);
    m.inputMask();
    const QString shown = m.editText(text);
    m.storedText(shown);
    m.storedText(text);
    m.isComplete(text);
    m.emptyEditText();
    return 0;
}
