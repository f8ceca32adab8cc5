/*
 * Converts text between UTF-8 and UTF-16, and checks and compares UTF-8 without building converted
 * copies. DecodeOne is the shared core: Utf8ToUtf16, IsValidUtf8 and CompareUtf16 step through
 * their input with it. The first and the last of these take malformed bytes as U+FFFD, whereas
 * IsValidUtf8 reports them. Nothing is kept between calls.
 */
#include "platform/utf16.h"

#include <cstdint>

namespace harrowdale {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point starting at text[i], advancing i. Accepts the 3-byte form of surrogates
// (so lone units written by Utf16ToUtf8 come back) but nothing else malformed.
char32_t DecodeOne(std::string_view text, std::size_t& i, bool& ok) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // i must be below text.size() on entry. Malformed input moves i by one byte, so a text ending
    // in E2 82 gives two U+FFFD, and the callers' loops still come to an end.
    unsigned char lead = byte(i);
    ok = true;
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // The high bits of the lead byte give the number of continuation bytes. min is the smallest
    // code point that needs that length, used below to refuse overlong forms.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        ++i;
        ok = false;
        return kReplacement;
    }
    if (i + extra >= text.size()) {
        ++i;
        ok = false;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        unsigned char c = byte(i + k);
        if ((c & 0xC0) != 0x80) {
            ++i;
            ok = false;
            return kReplacement;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // C0 80 decodes to 0, below the two-byte minimum of 0x80, and F4 90 80 80 gives 0x110000, past
    // the last code point. Surrogates pass here and are left to the caller.
    if (cp < min || cp > 0x10FFFF) {
        ++i;
        ok = false;
        return kReplacement;
    }
    i += extra + 1;
    return cp;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for the worst case, as no sequence yields more units than it has bytes.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        bool ok = true;
        char32_t cp = DecodeOne(utf8, i, ok);
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give D83D and its lower
            // ten, 0x200, give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        // Two units are joined only when a low surrogate directly follows a high one; a lone
        // surrogate falls through to the three-byte branch. D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = U+1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        bool ok = true;
        char32_t cp = DecodeOne(text, i, ok);
        // ED A0 80 decodes to D800 with ok still true, so surrogates need a test of their own.
        if (!ok || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
    }
    return true;
}

int CompareUtf16(std::string_view a, std::string_view b) {
    // Byte order equals code-point order; UTF-16 differs only where a code point above U+FFFF
    // (a surrogate pair, D800..DFFF) meets one in U+E000..U+FFFF. Compare the first differing
    // code points by their UTF-16 units, without building converted copies.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        bool ok = true;
        char32_t x = DecodeOne(a, i, ok);
        char32_t y = DecodeOne(b, j, ok);
        if (x == y) {
            continue;
        }
        // U+1F600 starts with the unit D83D and so sorts before U+E000, although its code point is
        // greater.
        auto firstUnit = [](char32_t cp) { return cp >= 0x10000 ? 0xD800 + ((cp - 0x10000) >> 10) : cp; };
        char32_t ux = firstUnit(x);
        char32_t uy = firstUnit(y);
        if (ux == uy) {  // both above U+FFFF with the same high surrogate
            return x < y ? -1 : 1;
        }
        return ux < uy ? -1 : 1;
    }
    // One text ran out with no difference found, so the longer one sorts after it.
    if (i < a.size()) {
        return 1;
    }
    return j < b.size() ? -1 : 0;
}

// Bytes above 0x7F must match exactly, so É and é differ. Sizes can be compared first because this
// folding does not change the byte count.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<unsigned char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<unsigned char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

}  // namespace harrowdale
