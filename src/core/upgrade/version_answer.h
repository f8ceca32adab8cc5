#pragma once

// The maker's version endpoint answers with lines of "key: value". This turns the received bytes
// into text and picks out the values for one product label.

#include <string>
#include <string_view>

namespace harrowdale {

// The product label this program asks about.
inline constexpr std::string_view kUpgradeLabel = "HWD";

struct VersionAnswer {
    std::string version;         // label + "Version"
    std::string upgradeInfoUrl;  // label + "UpgradeInfoURL"
    std::string upgradeUrl;      // label + "UpgradeURL"
    std::string title;           // label + "Title"
};

// Received bytes are single-byte characters (Latin-1): each becomes the code point of the same
// value, in UTF-8. A carriage return becomes a line feed. The text ends at the first zero byte,
// as it always has when the answer arrives in one piece.
std::string AnswerBytesToText(std::string_view bytes);

// Walks the answer line by line. A line with a colon is a key (everything before the first colon,
// exactly, letter case included) and a value (after the colon and any white space, to the end of
// the line). White space skipped after the colon includes line ends, so an empty value takes the
// next line. Lines without a colon are ignored; for a key given twice the last line wins.
VersionAnswer ParseVersionAnswer(std::string_view text, std::string_view label);

}  // namespace harrowdale
