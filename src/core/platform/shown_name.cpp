/*
 * Builds the displayed form of a name in one pass over its bytes. Printable ASCII is copied, ASCII
 * controls are written as escapes, and a byte from 0x80 up goes to SequenceLength, which either
 * decodes a whole UTF-8 sequence or rejects it. Each turn consumes at least one byte, so malformed
 * input cannot stall the loop.
 */
#include "platform/shown_name.h"

#include <cstdint>

namespace harrowdale {
namespace {

// The high half comes first: byte 0x1B becomes the four characters \x1b.
void AppendHex(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 15]);
}

// The length of the valid UTF-8 sequence at text[i], or 0 when there is none.
std::size_t SequenceLength(std::string_view text, std::size_t i, uint32_t& code) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    uint32_t min;
    // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 only codes beyond
    // U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before the loop reads ahead, as a name may end in the middle of a sequence.
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (next & 0x3F);
    }
    // The bytes E0 80 80 decode to 0, below the 0x800 that needs three bytes, so they are rejected
    // as overlong.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

std::string ShownName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(name[i++]);
            continue;
        }
        if (byte < 0x80 || byte == 0x7F) {
            switch (byte) {
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    AppendHex(out, byte);
            }
            ++i;
            continue;
        }
        uint32_t code = 0;
        const std::size_t length = SequenceLength(name, i, code);
        // C2 85 decodes to U+0085 and is written as \xc2\x85. For a malformed sequence only the
        // first byte is escaped, and the next one is examined afresh.
        if (length == 0 || (code >= 0x80 && code <= 0x9F)) {
            // A C1 control is a whole sequence; a stray byte is one byte.
            const std::size_t bytes = length == 0 ? 1 : length;
            for (std::size_t k = 0; k < bytes; ++k) {
                AppendHex(out, static_cast<unsigned char>(name[i + k]));
            }
            i += bytes;
            continue;
        }
        out.append(name.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace harrowdale
