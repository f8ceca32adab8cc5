// Reading and writing the text of a store file, in the format of registry export files.

#include <cstdio>

#include "platform/settings_store.h"
#include "platform/utf16.h"

namespace harrowdale {
namespace {

// Turns the bytes of a store file into a tree and a tree back into text. ParseStoreText decodes
// the bytes to UTF-8 and runs Parser over the lines: a section line selects the current key and
// the value lines after it are stored there, while a line that cannot be read becomes a problem
// entry and parsing goes on. FormatStoreText walks the tree depth first and picks for each value
// the quoted, dword or hex form. The two sides must stay in step: what the writer emits, the
// parser has to read back to the same type and bytes.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
// Accepted when reading; files are written with kHeader.
constexpr std::string_view kOldHeader = "REGEDIT4";
// Bounds the components of one key path, and with them the depth AppendKey recurses to for a tree
// read from a file.
constexpr std::size_t kMaxDepth = 512;

// Strips spaces and tabs only; the result is a view into the same text.
std::string_view Trim(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return {};
    }
    std::size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

// A store exported by regedit is UTF-16LE with a BOM; ours and hand-written ones are UTF-8.
std::string DecodeFileBytes(std::string_view bytes, bool& oddTail) {
    // Set when a UTF-16 file has a byte left over, which ParseStoreText then reports.
    oddTail = false;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string units;
        units.reserve(bytes.size() / 2);
        std::size_t i = 2;
        // Units are low byte first: after the BOM, 41 00 gives 0x0041, "A". With FF FE 41 00 42
        // the loop stops at i = 4 of 5 bytes, so the lone 42 is dropped and oddTail becomes true.
        for (; i + 1 < bytes.size(); i += 2) {
            units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                  static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
        oddTail = i < bytes.size();
        return Utf16ToUtf8(units);
    }
    // The BOM has to go, or it would be part of the first line and hide the header from the
    // comparison in Run.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    return std::string(bytes);
}

// -1 stands for a character that is no hexadecimal digit.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool ParseHexNumber(std::string_view text, uint32_t& out) {
    // Eight digits fill 32 bits exactly, so the shifts below cannot push a digit out.
    if (text.empty() || text.size() > 8) {
        return false;
    }
    out = 0;
    for (char c : text) {
        int d = HexDigit(c);
        if (d < 0) {
            return false;
        }
        // Each digit moves the earlier ones up four bits: "1f" gives 1, then 1 << 4 | 15 = 31.
        out = out << 4 | static_cast<uint32_t>(d);
    }
    return true;
}

// Reads a quoted string starting at text[pos] == '"'; pos ends after the closing quote.
bool ParseQuoted(std::string_view text, std::size_t& pos, std::string& out) {
    out.clear();
    ++pos;
    while (pos < text.size()) {
        char c = text[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        // Only a doubled backslash and a backslash before a quote are escapes, the same two
        // AppendQuoted writes. So C:\\dir and C:\dir both read as C:\dir, but in "C:\" the last
        // quote is taken as text and the string has no end.
        if (c == '\\' && pos + 1 < text.size() && (text[pos + 1] == '\\' || text[pos + 1] == '"')) {
            out.push_back(text[pos + 1]);
            pos += 2;
            continue;
        }
        // Any other backslash is taken literally, as regedit does with hand-written paths.
        out.push_back(c);
        ++pos;
    }
    return false;
}

// Empty input is valid and gives no bytes, which is how a value with no data is written. One digit
// per byte is accepted too, and spaces around an item are ignored.
bool ParseHexBytes(std::string_view text, std::vector<uint8_t>& out) {
    out.clear();
    text = Trim(text);
    if (text.empty()) {
        return true;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        std::string_view item = Trim(
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        // "01,02," reads as two bytes. A lone "," fails, because its first item is empty while out
        // still holds nothing.
        if (item.empty() && comma == std::string_view::npos && !out.empty()) {
            return true;  // a trailing comma
        }
        uint32_t byte = 0;
        if (item.size() > 2 || !ParseHexNumber(item, byte)) {
            return false;
        }
        out.push_back(static_cast<uint8_t>(byte));
        if (comma == std::string_view::npos) {
            return true;
        }
        start = comma + 1;
    }
}

// Parses everything after '=' of a value line.
bool ParseData(std::string_view data, RegValue& value, std::string& reason) {
    data = Trim(data);
    if (!data.empty() && data.front() == '"') {
        std::size_t pos = 0;
        std::string text;
        if (!ParseQuoted(data, pos, text)) {
            reason = "the text has no closing quote";
            return false;
        }
        // Only blanks may follow the closing quote; a comment after the text makes the whole line
        // a problem.
        if (!Trim(data.substr(pos)).empty()) {
            reason = "unexpected characters after the text";
            return false;
        }
        value = RegValue::Text(text);
        return true;
    }
    if (data.substr(0, 6) == "dword:") {
        uint32_t number = 0;
        if (!ParseHexNumber(Trim(data.substr(6)), number)) {
            reason = "a dword needs 1 to 8 hexadecimal digits";
            return false;
        }
        value = RegValue::Dword(number);
        return true;
    }
    if (data.substr(0, 3) == "hex") {
        std::string_view rest = data.substr(3);
        // Plain "hex:" means REG_BINARY; "hex(2):" carries its type in hexadecimal, here 2, and
        // types without a name in RegType are kept as numbers.
        uint32_t type = kRegBinary;
        if (!rest.empty() && rest.front() == '(') {
            std::size_t close = rest.find(')');
            if (close == std::string_view::npos || !ParseHexNumber(rest.substr(1, close - 1), type)) {
                reason = "a bad hex(type)";
                return false;
            }
            rest = rest.substr(close + 1);
        }
        if (rest.empty() || rest.front() != ':') {
            reason = "hex data needs a colon";
            return false;
        }
        value.type = type;
        if (!ParseHexBytes(rest.substr(1), value.data)) {
            reason = "hex data must be bytes of two hexadecimal digits separated by commas";
            return false;
        }
        return true;
    }
    reason = data == "-" ? "value deletion lines are not supported" : "unknown value type";
    return false;
}

// Fills a ParsedStore from decoded text, one Run per object. It keeps views into that text while
// it works, so the text must outlive the call; what goes into out_ as problem text is copied.
class Parser {
public:
    explicit Parser(ParsedStore& out) : out_(out) {}

    void Run(std::string_view text) {
        std::vector<std::string_view> lines;
        std::size_t start = 0;
        // Splits on line feeds and drops one carriage return before each, so both line ending
        // styles work. Text ending in a line feed yields a last empty line, which is skipped
        // later.
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            std::string_view line =
                text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            lines.push_back(line);
            if (end == std::string_view::npos) {
                break;
            }
            start = end + 1;
        }
        bool seenContent = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            int lineNumber = static_cast<int>(i) + 1;
            std::string_view line = Trim(lines[i]);
            if (line.empty() || line.front() == ';') {
                continue;
            }
            // A header counts only as the first line that is neither blank nor a comment. A file
            // without one is still read, and a header further down is reported as a problem.
            if (!seenContent) {
                seenContent = true;
                if (line == kHeader || line == kOldHeader) {
                    continue;
                }
            }
            if (!IsValidUtf8(line)) {
                Problem(lineNumber, lines[i], "not valid UTF-8");
                continue;
            }
            if (line.front() == '[') {
                Section(lineNumber, line);
                continue;
            }
            if (line.front() == '"' || line.front() == '@') {
                std::string joined(line);
                // Joining moves i past the continuation lines, so the first index is kept to
                // report the line where the value began.
                std::size_t first = i;
                // hex data continues on the next line after a trailing backslash
                while (IsHexContinued(joined) && i + 1 < lines.size()) {
                    // Drops the backslash and appends the next line without its indent: "hex:01,\"
                    // followed by "  02" becomes "hex:01,02".
                    joined.pop_back();
                    joined += Trim(lines[++i]);
                }
                // Still continued here means the file ran out of lines.
                if (IsHexContinued(joined)) {
                    Problem(static_cast<int>(first) + 1, lines[first],
                            "the hex data ends with a continuation");
                    continue;
                }
                // The check above saw only the first line; the continuation lines have not been
                // checked until now.
                if (!IsValidUtf8(joined)) {
                    Problem(static_cast<int>(first) + 1, lines[first], "not valid UTF-8");
                    continue;
                }
                Value(static_cast<int>(first) + 1, lines[first], joined);
                continue;
            }
            Problem(lineNumber, lines[i], "not a key, a value or a comment");
        }
    }

private:
    static bool IsHexContinued(std::string_view line) {
        if (line.empty() || line.back() != '\\') {
            return false;
        }
        std::size_t eq = line.find("=hex");
        return eq != std::string_view::npos && line.find('"', eq) == std::string_view::npos;
    }

    void Problem(int line, std::string_view text, std::string reason) {
        out_.problems.push_back({line, std::string(text), std::move(reason)});
    }

    // Walks the path from the root, opening or creating each component, so a section needs no
    // section for its parents and a repeated one adds to the same key.
    void Section(int lineNumber, std::string_view line) {
        // Cleared first, so that values after an unreadable key line are reported as problems and
        // do not land in the key before it.
        current_ = nullptr;
        // Searching from the end lets a key name contain a bracket: "[a]b]" names the key "a]b".
        std::size_t close = line.rfind(']');
        if (close == std::string_view::npos || close == 0 || !Trim(line.substr(close + 1)).empty()) {
            Problem(lineNumber, line, "a key line must end with ]");
            return;
        }
        std::string_view path = line.substr(1, close - 1);
        if (!path.empty() && path.front() == '-') {
            Problem(lineNumber, line, "key deletion lines are not supported");
            return;
        }
        RegKey* key = &out_.tree.root();
        std::size_t depth = 0;
        std::size_t start = 0;
        while (true) {
            std::size_t end = path.find('\\', start);
            std::string_view part =
                path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            // A path of 512 components passes; the 513th is refused.
            if (++depth > kMaxDepth) {
                Problem(lineNumber, line, "the key path is too deep");
                return;
            }
            auto child = key->CreateSubkey(part);
            if (!child) {
                Problem(lineNumber, line, "a key name is empty");
                return;
            }
            key = *child;
            if (end == std::string_view::npos) {
                break;
            }
            start = end + 1;
        }
        // The pointer stays good while more keys are added, because each RegKey holds its subkeys
        // through unique_ptr and growing that list does not move them.
        current_ = key;
    }

    // original is the line as it stands in the file, used for problem reports; line is the trimmed
    // and joined text that gets parsed.
    void Value(int lineNumber, std::string_view original, std::string_view line) {
        if (current_ == nullptr) {
            Problem(lineNumber, original, "a value outside any readable key");
            return;
        }
        std::string name;
        std::size_t pos = 0;
        // "@" leaves the name empty, which is the key's default value; a quoted empty name ends up
        // the same.
        if (line.front() == '@') {
            pos = 1;
        } else if (!ParseQuoted(line, pos, name)) {
            Problem(lineNumber, original, "the value name has no closing quote");
            return;
        }
        std::string_view rest = Trim(line.substr(pos));
        if (rest.empty() || rest.front() != '=') {
            Problem(lineNumber, original, "the value name must be followed by =");
            return;
        }
        RegValue value;
        std::string reason;
        if (!ParseData(rest.substr(1), value, reason)) {
            Problem(lineNumber, original, reason);
            return;
        }
        // A name that occurs twice in a key keeps its first place and takes the later data.
        if (!current_->Set(name, std::move(value))) {
            Problem(lineNumber, original, "the value name holds a character the store cannot keep");
        }
    }

    ParsedStore& out_;
    // Null before the first section and after an unreadable one.
    RegKey* current_ = nullptr;
};

// Escapes what ParseQuoted unescapes: C:\a is written as "C:\\a".
void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
}

// A REG_SZ goes in quotes only when reading the quoted form gives back the same bytes.
bool FitsQuotedForm(const RegValue& value, std::string& text) {
    // Empty text still has its terminator and so two bytes. A REG_SZ with no data, or with an odd
    // number of bytes, goes out as hex(1) to keep its exact bytes.
    if (value.type != kRegSz || value.data.size() < 2 || value.data.size() % 2 != 0) {
        return false;
    }
    std::u16string units;
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
        units.push_back(static_cast<char16_t>(value.data[i] | value.data[i + 1] << 8));
    }
    if (units.back() != 0) {
        return false;
    }
    units.pop_back();
    for (char16_t unit : units) {
        // The quoted form has no escape for a line break, which would split the value over two
        // lines; such text is written as hex.
        if (unit == 0 || unit == '\r' || unit == '\n') {
            return false;
        }
    }
    text = Utf16ToUtf8(units);
    return IsValidUtf8(text);  // false for a lone surrogate
}

// prefixLength is the width already used on the line by the name and the hex prefix, so the first
// line wraps at the same column as the rest.
void AppendHex(std::string& out, std::size_t prefixLength, const std::vector<uint8_t>& data) {
    char buf[4];
    std::size_t column = prefixLength;
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", data[i]);
        out += buf;
        column += 2;
        // Breaks come only after a comma with another byte to follow, so the data does not end in
        // a continuation.
        if (i + 1 < data.size()) {
            out.push_back(',');
            ++column;
            // A byte and its comma take 3 columns. A continuation line starts at 2, so after 25
            // bytes it stands at 2 + 75 = 77 and wraps.
            if (column > 76) {
                out += "\\\n  ";
                column = 2;
            }
        }
    }
}

void AppendValue(std::string& out, const RegKey::NamedValue& entry) {
    std::size_t lineStart = out.size();
    if (entry.name.empty()) {
        out.push_back('@');
    } else {
        AppendQuoted(out, entry.name);
    }
    out.push_back('=');
    const RegValue& value = entry.value;
    std::string text;
    if (FitsQuotedForm(value, text)) {
        AppendQuoted(out, text);
    } else if (auto number = value.AsDword()) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", *number);
        out += buf;
    } else {
        if (value.type == kRegBinary) {
            out += "hex:";
        } else {
            char buf[24];
            std::snprintf(buf, sizeof buf, "hex(%x):", value.type);
            out += buf;
        }
        AppendHex(out, out.size() - lineStart, value.data);
    }
    out.push_back('\n');
}

// The comparison respects letter case; a key spelled otherwise merely gets a section line of its
// own, which reads back the same.
bool IsUserTreeAncestor(const std::string& path) {
    return path == "HKEY_CURRENT_USER" || path == "HKEY_CURRENT_USER\\Software" ||
           path == "HKEY_CURRENT_USER\\Software\\Kestly";
}

void AppendKey(std::string& out, const RegKey& key, const std::string& path) {
    // The hive and the keys above the program's own are only written when they hold something.
    bool mereAncestor = key.values().empty() && !key.SubkeyNames().empty() && IsUserTreeAncestor(path);
    // Leaving an ancestor out loses nothing, since Section creates it again from the path of its
    // subkeys. One with neither values nor subkeys is written, or it would vanish.
    if (!mereAncestor) {
        out += '[';
        out += path;
        out += "]\n";
        for (const auto& entry : key.values()) {
            AppendValue(out, entry);
        }
        out.push_back('\n');
    }
    // Subkeys follow their parent in stored order, which keeps the order of keys stable from one
    // rewrite to the next.
    for (const std::string& name : key.SubkeyNames()) {
        AppendKey(out, *key.Subkey(name), path + "\\" + name);
    }
}

}  // namespace

ParsedStore ParseStoreText(std::string_view bytes) {
    ParsedStore result;
    bool oddTail = false;
    std::string text = DecodeFileBytes(bytes, oddTail);
    Parser(result).Run(text);
    if (oddTail) {
        result.problems.push_back({0, {}, "the file ends in the middle of a UTF-16 character"});
    }
    return result;
}

// The same tree gives the same text; Modify compares two results to decide whether anything
// changed.
std::string FormatStoreText(const RegTree& tree) {
    std::string out(kHeader);
    out += "\n\n";
    for (const std::string& hive : tree.root().SubkeyNames()) {
        AppendKey(out, *tree.root().Subkey(hive), hive);
    }
    return out;
}

}  // namespace harrowdale
