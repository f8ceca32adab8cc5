#include "upgrade/version.h"

#include <climits>
#include <tuple>

#include "build_config.h"

namespace harrowdale {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Decimal digits from `pos` on, held at INT_MAX instead of overflowing.
long long ReadDigits(std::string_view text, std::size_t& pos) {
    long long value = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
        if (value <= INT_MAX) {
            value = value * 10 + (text[pos] - '0');
        }
        ++pos;
    }
    return value;
}

int Clamp(long long value) {
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

// Like atoi: leading blanks, an optional sign, then digits; no digits give 0. Does not move `from`.
int ReadNumberAt(std::string_view text, std::size_t from) {
    std::size_t pos = from;
    while (pos < text.size() && IsBlank(text[pos])) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    long long value = ReadDigits(text, pos);
    return Clamp(negative ? -value : value);
}

}  // namespace

CKXVersion::CKXVersion()
    : major(HARROWDALE_VERSION_MAJOR), minor(HARROWDALE_VERSION_MINOR), build(HARROWDALE_VERSION_TWEAK) {}

CKXVersion::CKXVersion(int major_number, int minor_number, int build_number)
    : major(major_number), minor(minor_number), build(build_number) {}

std::string CKXVersion::ToString() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
}

bool ParseVersionText(std::string_view text, ReceivedVersion& out) {
    if (text.empty() || !IsDigit(text[0])) {
        return false;
    }
    std::size_t pos = 0;
    ReceivedVersion parsed;
    parsed.major = Clamp(ReadDigits(text, pos));
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
    }
    parsed.minor = ReadNumberAt(text, pos);
    // Only digits are stepped over here, not the blanks or sign the number may have had, so
    // "1. 2.3" has no third number; servers have always been read this way.
    ReadDigits(text, pos);
    if (pos < text.size() && text[pos] == '.') {
        parsed.build = ReadNumberAt(text, pos + 1);
    }
    out = parsed;
    return true;
}

bool IsNewerVersion(const CKXVersion& own, const ReceivedVersion& received) {
    return std::tie(own.major, own.minor, own.build) <
           std::tie(received.major, received.minor, received.build);
}

}  // namespace harrowdale
