// Feeds arbitrary bytes to the project reader, then writes what it read and reads that again: the
// second read must succeed and give the same tasks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "project/project_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace harrowdale;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    WatchList list;
    auto read = ReadProject(bytes, list);
    if (!read) {
        if (read.error().message.empty() || list.Count() != 0) {
            std::abort();
        }
        return 0;
    }
    const std::string written = EncodeProject(list);
    WatchList again;
    auto reread = ReadProject(written, again);
    // A project whose tasks carry no further options is written as the plain version, byte for
    // byte what older programs read; one with options as the current one.
    if (!reread || (reread->version != kProjectFileVersion && reread->version != kPlainProjectFileVersion) ||
        again.Count() != list.Count()) {
        std::abort();
    }
    for (std::size_t i = 0; i < list.Count(); ++i) {
        if (!(list.CopyAt(i) == again.CopyAt(i))) {
            std::abort();
        }
    }
    if (EncodeProject(again) != written) {
        std::abort();
    }
    return 0;
}
