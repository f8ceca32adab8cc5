// Feeds arbitrary bytes to the catch-up record reader, as a damaged or hand-edited record on disk
// would be read. What is salvaged is written back and must read again, whole and the same; a text
// that reads whole must have salvaged every entry.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catchup/catchup_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const harrowdale::SalvagedRecord salvaged = harrowdale::CatchUpRecord::Salvage(input);
    if (!salvaged.record) {
        if (salvaged.damage.empty())
            __builtin_trap();
        return 0;
    }
    if (salvaged.read < salvaged.record->Size())
        __builtin_trap();
    auto again = harrowdale::CatchUpRecord::Parse(salvaged.record->Serialize());
    if (!again || !(*again == *salvaged.record))
        __builtin_trap();
    for (const auto& [name, mark] : again->files()) {
        if (name.empty() || mark.size < 0 ||
            (!mark.server.Known() && !(mark.server == harrowdale::ServerMark{})))
            __builtin_trap();
    }
    return 0;
}
