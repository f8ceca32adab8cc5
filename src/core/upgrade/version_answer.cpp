/*
 * Turns the raw bytes of the endpoint's answer into UTF-8 text, then reads the values for one
 * product label out of it. The conversion has to come first, because the parser ends lines at line
 * feeds only and relies on carriage returns having been changed. Both steps work on their
 * arguments alone and keep no state between calls.
 */
#include "upgrade/version_answer.h"

namespace harrowdale {
namespace {

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string AnswerBytesToText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0) {
            break;
        }
        // A "\r\n" pair becomes two line feeds; the empty line between them has no colon, so the
        // parser passes over it.
        if (byte == '\r') {
            text.push_back('\n');
        } else if (byte < 0x80) {
            text.push_back(c);
        } else {
            // The top two bits go into the lead byte and the low six into the second: 0xE9 becomes
            // 0xC3 0xA9.
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

VersionAnswer ParseVersionAnswer(std::string_view text, std::string_view label) {
    const std::string version_key = std::string(label) + "Version";
    const std::string upgrade_url_key = std::string(label) + "UpgradeURL";
    const std::string info_url_key = std::string(label) + "UpgradeInfoURL";
    const std::string title_key = std::string(label) + "Title";

    // Multi-byte UTF-8 sequences never contain ASCII bytes, so walking bytes finds the same colons,
    // line ends and blanks as walking the single-byte characters of the original answer.
    VersionAnswer answer;
    std::size_t line = 0;
    while (line < text.size()) {
        const std::size_t line_end = text.find('\n', line);
        const std::size_t line_length =
            line_end == std::string_view::npos ? std::string_view::npos : line_end - line;
        // The search stays within this line, so a colon further down cannot stretch the key over
        // several lines.
        const std::size_t found = text.substr(line, line_length).find(':');
        if (found == std::string_view::npos) {
            if (line_end == std::string_view::npos) {
                break;
            }
            line = line_end + 1;
            continue;
        }
        const std::size_t colon = line + found;
        const std::string_view key = text.substr(line, colon - line);
        std::size_t value_start = colon + 1;
        while (value_start < text.size() && IsWhiteSpace(text[value_start])) {
            ++value_start;
        }
        std::size_t value_end = text.find('\n', value_start);
        if (value_end == std::string_view::npos) {
            value_end = text.size();
        }
        const std::string value(text.substr(value_start, value_end - value_start));
        if (key == version_key) {
            answer.version = value;
        } else if (key == upgrade_url_key) {
            answer.upgradeUrl = value;
        } else if (key == info_url_key) {
            answer.upgradeInfoUrl = value;
        } else if (key == title_key) {
            answer.title = value;
        }
        // Goes on after the line the value came from, which may be later than the key's line. When
        // the value ran to the end of the text, this lies past the end and stops the loop.
        line = value_end + 1;
    }
    return answer;
}

}  // namespace harrowdale
