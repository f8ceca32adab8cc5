#pragma once

// The running program's version and the reading of the version text the maker's server sends.

#include <string>
#include <string_view>

namespace harrowdale {

// The version compiled in from the build. Like the version resource it replaces it has four
// numbers; the program shows and compares major.minor and the fourth one (`build`).
class CKXVersion {
public:
    CKXVersion();
    CKXVersion(int major_number, int minor_number, int build_number);
    virtual ~CKXVersion() = default;

    // "major.minor.build" in decimal without leading zeros.
    std::string ToString() const;

    int major = 0;
    int minor = 0;
    int build = 0;
};

// Numbers read from received version text. Numbers the text does not give stay 0.
struct ReceivedVersion {
    int major = 0;
    int minor = 0;
    int build = 0;
};

// Reads "major.minor.build" the way the server's answer has always been read: the text must start
// with a digit (else false and nothing is set); the second and third numbers may be preceded by
// blanks and a sign; whatever follows the numbers is ignored. Numbers too large for an int are
// held at the int's limit rather than overflowing.
bool ParseVersionText(std::string_view text, ReceivedVersion& out);

// True when `received` is a later version than `own`: the first of major, minor, build that
// differs decides, compared as numbers; equal versions are not newer.
bool IsNewerVersion(const CKXVersion& own, const ReceivedVersion& received);

}  // namespace harrowdale
