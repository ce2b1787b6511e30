// Stored report definitions: loaded, and written back when they load.
#include "platform/report/Report.h"

#include <cstddef>
#include <cstdint>

using namespace qx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TfrReport r;
    try {
        r.loadFromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
        r.toJson();
    } catch (const Exception&) {
    }
    return 0;
}
