/*
 * Turns the text an FTP server sends into reply codes, paths, ports and addresses. ParseFtpReply
 * cuts one whole reply off the front of the input and reports how many bytes it took; the text it
 * returns, with the code still in it, is the form the argument parsers after it read. Nothing is
 * kept between calls, so after an Incomplete result the same bytes must be passed again with more
 * added. A reply argument that does not fit its expected form gives nullopt.
 */
#include "ftp/ftp_reply.h"

#include <cctype>
#include <vector>

namespace harrowdale {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// "ddd" followed by a space, a dash or the end of the line.
int LineCode(std::string_view line, char* separator) {
    // 0 means "no code here". A line such as "000 x" also yields 0, and ParseFtpReply turns down
    // an opening line whose code is below 100.
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]))
        return 0;
    // A bare "226" counts as if a space followed, so it can be a whole reply or end a multi-line
    // one.
    const char next = line.size() > 3 ? line[3] : ' ';
    if (next != ' ' && next != '-')
        return 0;
    *separator = next;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

std::string_view TrimLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

}  // namespace

// Each call scans from the start of the input. Bytes after `consumed` belong to the next reply and
// are left untouched.
FtpReplyParse ParseFtpReply(std::string_view input) {
    FtpReplyParse result;
    size_t position = 0;
    int code = 0;
    bool multiLine = false;
    std::string text;
    while (true) {
        const size_t end = input.find('\n', position);
        // An unfinished last line is not judged yet: "22" without a line feed is Incomplete, and
        // becomes Malformed only once the input outgrows the limit.
        if (end == std::string_view::npos) {
            if (input.size() > kMaxFtpReplyBytes)
                result.status = FtpReplyStatus::Malformed;
            return result;
        }
        // The limit also holds when the line feed has arrived: end + 1 is the length of the reply
        // up to and including this line.
        if (end + 1 > kMaxFtpReplyBytes) {
            result.status = FtpReplyStatus::Malformed;
            return result;
        }
        const std::string_view line = TrimLineEnd(input.substr(position, end - position));
        position = end + 1;
        char separator = 0;
        const int lineCode = LineCode(line, &separator);
        if (code == 0) {
            if (lineCode < 100) {
                result.status = FtpReplyStatus::Malformed;
                return result;
            }
            code = lineCode;
            // After "211-Features:" the loop runs on to "211 End"; a "211-more" or "226 x" in
            // between is kept as text.
            multiLine = separator == '-';
        } else {
            text += '\n';
        }
        text.append(line);
        // Inside a multi-line reply only "ddd " with the opening code ends it; other lines,
        // even ones that start with digits, are text.
        const bool last = !multiLine || (lineCode == code && separator == ' ');
        if (last) {
            result.status = FtpReplyStatus::Complete;
            result.reply.code = code;
            result.reply.text = std::move(text);
            // Counts the line endings too: "220 hi" with CRLF consumes 8 bytes although the text
            // holds 6.
            result.consumed = position;
            return result;
        }
    }
}

std::optional<std::string> ParsePwdReply(std::string_view text) {
    const size_t open = text.find('"');
    if (open == std::string_view::npos)
        return std::nullopt;
    std::string path;
    for (size_t i = open + 1; i < text.size(); ++i) {
        // The closing quote must be on the same line as the opening one; otherwise the name is
        // taken as unterminated.
        if (text[i] == '\n')
            break;
        if (text[i] != '"') {
            path += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
            // A doubled quote is one literal quote, so "/a""b" gives /a"b. Both characters are
            // skipped, or the second would end the path.
            path += '"';
            ++i;
        } else {
            return path;
        }
    }
    return std::nullopt;
}

std::optional<uint16_t> ParseEpsvReply(std::string_view text) {
    const size_t open = text.find('(');
    // Guarantees that the three delimiters and one more character can be indexed below.
    if (open == std::string_view::npos || open + 5 > text.size())
        return std::nullopt;
    const char delimiter = text[open + 1];
    // A digit cannot be the delimiter, because the end of the port could not be told from it.
    if (delimiter < 33 || delimiter > 126 || IsDigit(delimiter))
        return std::nullopt;
    if (text[open + 2] != delimiter || text[open + 3] != delimiter)
        return std::nullopt;
    uint32_t port = 0;
    size_t i = open + 4;
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        port = port * 10 + static_cast<uint32_t>(text[i] - '0');
        // Tested after each digit, so the value never passes 655359 and cannot wrap, however long
        // the run.
        if (port > 65535)
            return std::nullopt;
        ++i;
        ++digits;
    }
    if (digits == 0 || port == 0 || i >= text.size() || text[i] != delimiter)
        return std::nullopt;
    return static_cast<uint16_t>(port);
}

std::optional<PasvAddress> ParsePasvReply(std::string_view text) {
    // Skip the code; servers vary in what surrounds the numbers ("(h1,...)", "=h1,..." or bare).
    for (size_t start = text.size() > 3 ? 3 : text.size(); start < text.size(); ++start) {
        // Start only at the first digit of a run, or a failed "1234" would be tried again as
        // "234".
        if (!IsDigit(text[start]) || (start > 0 && IsDigit(text[start - 1])))
            continue;
        uint32_t numbers[6] = {};
        size_t i = start;
        int count = 0;
        while (count < 6) {
            size_t digits = 0;
            uint32_t value = 0;
            // Four digits are enough to see a value above 255 and too few to overflow. A longer
            // run leaves a digit behind, which fails the comma or end check.
            while (i < text.size() && IsDigit(text[i]) && digits < 4) {
                value = value * 10 + static_cast<uint32_t>(text[i] - '0');
                ++i;
                ++digits;
            }
            if (digits == 0 || value > 255)
                break;
            numbers[count++] = value;
            if (count < 6) {
                if (i >= text.size() || text[i] != ',')
                    break;
                ++i;
            }
        }
        if (count == 6 && (i >= text.size() || !IsDigit(text[i]))) {
            PasvAddress address;
            for (int k = 0; k < 4; ++k)
                address.host[k] = static_cast<uint8_t>(numbers[k]);
            // The high byte comes first: "19,137" is 19 * 256 + 137 = 5001.
            address.port = static_cast<uint16_t>(numbers[4] * 256 + numbers[5]);
            if (address.port == 0)
                return std::nullopt;
            return address;
        }
    }
    return std::nullopt;
}

bool FeatListsFeature(std::string_view featText, std::string_view feature) {
    size_t position = 0;
    bool first = true;
    // Position equal to the size still gives one empty last line; the step to end + 1 then ends
    // the loop.
    while (position <= featText.size()) {
        size_t end = featText.find('\n', position);
        if (end == std::string_view::npos)
            end = featText.size();
        std::string_view line = featText.substr(position, end - position);
        position = end + 1;
        if (first) {  // "211-Features:" names no feature
            first = false;
            continue;
        }
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        size_t wordEnd = 0;
        // The word ends at a space, so a `feature` that contains one can never match. The CR is
        // still there because ParseFtpReply's text is not the only input this accepts.
        while (wordEnd < line.size() && line[wordEnd] != ' ' && line[wordEnd] != '\r')
            ++wordEnd;
        const std::string_view word = line.substr(0, wordEnd);
        if (word.size() != feature.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < word.size() && same; ++i) {
            // toupper is undefined for negative values, which a plain char above 127 may be.
            same = std::toupper(static_cast<unsigned char>(word[i])) ==
                   std::toupper(static_cast<unsigned char>(feature[i]));
        }
        if (same)
            return true;
    }
    return false;
}

}  // namespace harrowdale
