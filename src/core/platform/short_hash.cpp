/*
 * Hashes the bytes one at a time, stirs the high bits into the low ones and prints the result as
 * fixed-width hex.
 */
#include "platform/short_hash.h"

#include <cstdint>

namespace harrowdale {

std::string ShortHash(const std::string& bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(16, '0');
    // Filled from the right, so small values keep their leading zeros.
    for (int i = 15; i >= 0; --i, hash >>= 4) {
        text[static_cast<std::size_t>(i)] = kHex[hash & 15];
    }
    return text;
}

}  // namespace harrowdale
