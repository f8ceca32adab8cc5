/*
 * Turns 8-bit text into UTF-16 code units by one of two routes. Without a code page name, a
 * built-in table and plain widening handle the bytes, and no conversion error can arise. With a
 * name, iconv does the work in a loop that puts U+FFFD for what it cannot decode and goes on.
 */
#include "project/ansi_text.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace harrowdale {
namespace {

// 0x80..0x9F of Windows-1252; the rest of the code page is Latin-1. The five unassigned bytes map to
// the C1 controls of the same value, as Windows' own conversion does.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::u16string Windows1252ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // 0x80 becomes table entry 0, U+20AC; a byte outside the table's range, such as 0xE9, is
        // its own code point.
        out.push_back(b >= 0x80 && b <= 0x9F ? kWindows1252High[b - 0x80] : static_cast<char16_t>(b));
    }
    return out;
}

class IconvHandle {
public:
    explicit IconvHandle(iconv_t handle) : handle_(handle) {}
    ~IconvHandle() {
        if (valid()) {
            iconv_close(handle_);
        }
    }
    // Two owners would close the same descriptor twice, so copying is off.
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    // iconv_open reports failure as -1 cast to the handle type, not as null.
    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return handle_; }

private:
    iconv_t handle_;
};

}  // namespace

Expected<std::u16string, std::string> AnsiToUtf16(std::string_view bytes, const std::string& codePage) {
    if (codePage.empty()) {
        return Windows1252ToUtf16(bytes);
    }
    // Naming the byte order keeps iconv from writing a byte order mark and fixes how the units are
    // put together below.
    IconvHandle converter(iconv_open("UTF-16LE", codePage.c_str()));
    if (!converter.valid()) {
        return MakeUnexpected("Unknown code page: " + codePage);
    }
    std::u16string out;
    std::string buffer(bytes.size() * 8 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t result = iconv(converter.get(), &in, &inLeft, &outPtr, &outLeft);
        // Saved at once, since the push_back calls below may allocate and change errno.
        const int err = errno;
        const std::size_t produced = buffer.size() - outLeft;
        // iconv may convert part of the input before it reports an error, so what it produced is
        // stored before the result is examined.
        for (std::size_t i = 0; i + 1 < produced; i += 2) {
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(buffer[i]) |
                                                (static_cast<unsigned char>(buffer[i + 1]) << 8)));
        }
        if (result != static_cast<std::size_t>(-1)) {
            break;
        }
        if (err == EILSEQ || err == EINVAL) {
            // Skip one byte of the sequence the code page does not know and go on, as Windows does.
            out.push_back(u'\uFFFD');
            ++in;
            --inLeft;
            // Null arguments put the converter back into its initial shift state, so the bad
            // sequence does not colour the bytes after it.
            iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
        } else if (err != E2BIG) {
            // A full buffer (E2BIG) takes neither branch: the loop runs again with the buffer free
            // and in already advanced. Other errors end the conversion here.
            out.push_back(u'\uFFFD');
            break;
        }
    }
    return out;
}

}  // namespace harrowdale
