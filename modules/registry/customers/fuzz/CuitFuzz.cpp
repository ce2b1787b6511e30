// CUIT numbers as typed: checked and formatted with any separator.
#include "modules/registry/customers/UCUIT.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    tCUIT c(text);
    c.Valido();
    c.setSeparador(text.isEmpty() ? QChar(u'-') : text[0]);
    c.Formato();
    return 0;
}
