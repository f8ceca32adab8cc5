/*
 * Converts between bytes and base64 text by packing bits into an integer, three bytes to four
 * digits. Encoding works group by group and then handles the tail; decoding runs digit by digit
 * and gives nothing at all for a malformed text.
 */
#include "platform/base64.h"

#include <cstdint>

namespace harrowdale {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int ValueOf(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}  // namespace

std::string EncodeBase64(std::string_view bytes, bool padded) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t n = (uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                           (uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                           uint32_t{static_cast<unsigned char>(bytes[i + 2])};
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing low bytes count as zero. For "A" (65) the two digits are 16 and 16, giving
        // "QQ", and padding adds 3 - 1 = 2 signs.
        uint32_t n = uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
        if (rest == 2) {
            n |= uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
        }
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        if (rest == 2) {
            out += kAlphabet[(n >> 6) & 63];
        }
        if (padded) {
            out.append(3 - rest, '=');
        }
    }
    return out;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    std::size_t end = text.size();
    // Strips at most two signs; a third stays among the digits, where ValueOf refuses it.
    while (end > 0 && text[end - 1] == '=' && text.size() - end < 2) {
        --end;
    }
    const std::string_view digits = text.substr(0, end);
    // One digit over a whole group holds six bits, too few for a byte. Padding, if present, must
    // complete the group: "QQ" and "QQ==" pass, "QQ=" does not.
    if (digits.size() % 4 == 1 || (end != text.size() && text.size() % 4 != 0)) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(digits.size() / 4 * 3 + 2);
    uint32_t n = 0;
    int bits = 0;
    for (const char c : digits) {
        const int v = ValueOf(c);
        if (v < 0) {
            return std::nullopt;
        }
        // Bits already written out may fall off the top; only the low `bits` still matter. "QQ"
        // makes n 1040 with 12 bits: 1040 >> 4 is 65, and four zero bits remain.
        n = (n << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((n >> bits) & 0xFF);
        }
    }
    // Leftover bits must be zero, or two texts would decode to the same bytes.
    if ((n & ((1u << bits) - 1)) != 0) {
        return std::nullopt;
    }
    return out;
}

}  // namespace harrowdale
