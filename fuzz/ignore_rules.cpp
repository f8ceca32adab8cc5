// Feeds arbitrary bytes to the ignore-file parser as a file's text, and matches every pattern it
// yields against paths taken from the same bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "watch/ignore_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The part before the first NUL is the file; what follows, split at NULs, are paths.
    const std::size_t nul = input.find('\0');
    const auto patterns = harrowdale::ParseIgnoreText(input.substr(0, nul));
    std::string_view paths = nul == std::string_view::npos ? input : input.substr(nul + 1);
    for (;;) {
        const std::size_t end = paths.find('\0');
        const std::string_view path = paths.substr(0, end);
        for (bool isDir : {false, true}) {
            const auto* last = harrowdale::LastMatchingPattern(patterns, path, isDir);
            if (last != nullptr && !harrowdale::MatchesIgnorePattern(*last, path, isDir))
                __builtin_trap();
        }
        if (end == std::string_view::npos)
            break;
        paths.remove_prefix(end + 1);
    }
    for (const auto& pattern : patterns) {
        if (pattern.line <= 0 || pattern.text.empty())
            __builtin_trap();
        if (pattern.broken && harrowdale::MatchesIgnorePattern(pattern, pattern.text, true))
            __builtin_trap();
    }
    return 0;
}
