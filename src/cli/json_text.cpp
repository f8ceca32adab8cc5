/*
 * Quotes text for JSON by going through UTF-16 units, where each surrogate can be judged on its
 * own, and turning whatever needs no escape back into UTF-8.
 */
#include "cli/json_text.h"

#include <cstdio>

#include "platform/utf16.h"

namespace harrowdale::cli {

std::string JsonQuoted(std::string_view text) {
    const std::u16string units = Utf8ToUtf16(text);
    std::string out = "\"";
    auto escape = [&](unsigned unit) {
        // Room for a backslash, 'u', four hex digits and the terminating zero: seven bytes for a
        // 16-bit unit.
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", unit);
        out += buffer;
    };
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        // Both halves must be converted together to give one character: D83D DE00 becomes a single
        // 4-byte sequence, and the extra ++i keeps the low half from being escaped as unpaired.
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            out += Utf16ToUtf8(std::u16string_view(units).substr(i, 2));
            ++i;
        } else if (high || low) {
            escape(unit);
        } else if (unit == u'"') {
            out += "\\\"";
        } else if (unit == u'\\') {
            out += "\\\\";
        } else if (unit == u'\n') {
            out += "\\n";
        } else if (unit == u'\r') {
            out += "\\r";
        } else if (unit == u'\t') {
            out += "\\t";
        } else if (unit < 0x20 || unit == 0x7F) {
            escape(unit);
        } else {
            out += Utf16ToUtf8(std::u16string_view(&unit, 1));
        }
    }
    return out + "\"";
}

}  // namespace harrowdale::cli
