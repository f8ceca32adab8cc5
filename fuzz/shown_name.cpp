// Feeds arbitrary bytes to ShownName as a name: what it gives back must be valid UTF-8 without a
// single control character (C0, DEL, C1), so no name can start a line or a control sequence; a
// name without any of those comes back unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/shown_name.h"

namespace {

// The length of the valid UTF-8 sequence at text[i] and its code point; 0 when there is none.
std::size_t Sequence(std::string_view text, std::size_t i, uint32_t& code) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > text.size()) {
        return 0;
    }
    code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (next & 0x3F);
    }
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

bool IsControl(uint32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const std::string shown = harrowdale::ShownName(name);
    bool plain = true;
    for (std::size_t i = 0; i < name.size();) {
        uint32_t code = 0;
        const std::size_t length = Sequence(name, i, code);
        if (length == 0 || IsControl(code)) {
            plain = false;
            break;
        }
        i += length;
    }
    if (plain && shown != name)
        __builtin_trap();
    for (std::size_t i = 0; i < shown.size();) {
        uint32_t code = 0;
        const std::size_t length = Sequence(shown, i, code);
        if (length == 0 || IsControl(code))
            __builtin_trap();
        i += length;
    }
    return 0;
}
