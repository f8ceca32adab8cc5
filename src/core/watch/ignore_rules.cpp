/*
 * Turns ignore text into compiled patterns and tests paths against them from the last line to the
 * first. Each kept line passes through trimming, flag extraction and compilation into nodes, and
 * matching then runs those nodes over the path or just its last part. A line that fails to compile
 * stays in the list marked broken, so it can never match but the other lines still count. Nothing
 * is shared between calls: the patterns carry everything matching needs.
 */
#include "watch/ignore_rules.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace harrowdale {
namespace {

using Node = IgnorePattern::Node;

// Blanks at the end go unless the last of them is escaped ("\ " keeps one), as git trims them.
std::string_view TrimTrailingSpaces(std::string_view line) {
    std::size_t keep = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            ++i;
            keep = i + 1;
        } else if (line[i] != ' ') {
            keep = i + 1;
        }
    }
    return line.substr(0, keep);
}

// The byte arrives as unsigned char because the <cctype> functions are undefined for negative
// values other than EOF. A name added here must also be added to KnownClass, or ParseClass rejects
// it before asking.
bool InNamedClass(std::string_view name, unsigned char c) {
    const int ch = c;
    if (name == "alnum")
        return std::isalnum(ch);
    if (name == "alpha")
        return std::isalpha(ch);
    if (name == "blank")
        return ch == ' ' || ch == '\t';
    if (name == "cntrl")
        return std::iscntrl(ch);
    if (name == "digit")
        return std::isdigit(ch);
    if (name == "graph")
        return std::isgraph(ch);
    if (name == "lower")
        return std::islower(ch);
    if (name == "print")
        return std::isprint(ch);
    if (name == "punct")
        return std::ispunct(ch);
    if (name == "space")
        return std::isspace(ch);
    if (name == "upper")
        return std::isupper(ch);
    if (name == "xdigit")
        return std::isxdigit(ch);
    return false;
}

// Separates an unknown name from a known class that merely lacks a byte, since InNamedClass
// answers false for both.
bool KnownClass(std::string_view name) {
    static constexpr std::string_view kNames[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                                  "lower", "print", "punct", "space", "upper", "xdigit"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Reads "[...]" starting after the "["; pos ends past the "]". False when it never closes or names
// an unknown class, which makes git drop the whole pattern.
bool ParseClass(std::string_view glob, std::size_t& pos, Node& node) {
    node.kind = Node::kClass;
    node.set.assign(256, '\0');
    if (pos < glob.size() && (glob[pos] == '!' || glob[pos] == '^')) {
        node.negated = true;
        ++pos;
    }
    // A "]" in first place, even after "!" or "^", is a member and not the end: "[]a]" holds "]"
    // and "a".
    bool first = true;
    int previous = -1;  // the last single byte added, which a following "-" may extend
    while (pos < glob.size()) {
        unsigned char c = static_cast<unsigned char>(glob[pos]);
        if (c == ']' && !first) {
            ++pos;
            return true;
        }
        first = false;
        // In "[[:digit:]x]" the name lies between "[:" and ":]", and parsing resumes at "x", still
        // inside the outer brackets.
        if (c == '[' && pos + 1 < glob.size() && glob[pos + 1] == ':') {
            const std::size_t end = glob.find(":]", pos + 2);
            if (end == std::string_view::npos) {
                // Not a class after all: "[" and ":" are ordinary members.
                node.set['['] = 1;
                previous = '[';
                ++pos;
                continue;
            }
            const std::string_view name = glob.substr(pos + 2, end - pos - 2);
            if (!KnownClass(name)) {
                return false;
            }
            for (int b = 0; b < 256; ++b) {
                if (InNamedClass(name, static_cast<unsigned char>(b))) {
                    node.set[static_cast<std::size_t>(b)] = 1;
                }
            }
            // A named class has no single byte to start a range from, so a "-" after it is an
            // ordinary member.
            previous = -1;
            pos = end + 2;
            continue;
        }
        // An escaped byte skips the "]", "[:" and range checks, so "\]" and "\-" add plain
        // members.
        if (c == '\\') {
            if (++pos >= glob.size()) {
                return false;
            }
            c = static_cast<unsigned char>(glob[pos]);
        } else if (c == '-' && previous >= 0 && pos + 1 < glob.size() && glob[pos + 1] != ']') {
            ++pos;
            unsigned char last = static_cast<unsigned char>(glob[pos]);
            if (last == '\\') {
                if (++pos >= glob.size()) {
                    return false;
                }
                last = static_cast<unsigned char>(glob[pos]);
            }
            // The int counter lets a range end at byte 255 without wrapping. A reversed range such
            // as "z-a" adds nothing beyond the "z" already set.
            for (int b = previous; b <= last; ++b) {
                node.set[static_cast<std::size_t>(b)] = 1;
            }
            // The end of a range can't start another: in "[a-c-e]" the second "-" is a plain
            // member.
            previous = -1;
            ++pos;
            continue;
        }
        node.set[c] = 1;
        previous = c;
        ++pos;
    }
    return false;
}

// Appends one node per glob element. On false, nodes may hold a partial pattern, which
// ParseIgnoreText clears.
bool Compile(std::string_view glob, std::vector<Node>& nodes) {
    for (std::size_t pos = 0; pos < glob.size();) {
        const char c = glob[pos];
        Node node;
        if (c == '*') {
            std::size_t end = pos;
            while (end < glob.size() && glob[end] == '*') {
                ++end;
            }
            const bool atStart = pos == 0 || glob[pos - 1] == '/';
            const bool twoOrMore = end - pos >= 2;
            if (twoOrMore && atStart && end == glob.size()) {
                node.kind = Node::kAnyRun;
                pos = end;
            } else if (twoOrMore && atStart && end < glob.size() && glob[end] == '/') {
                node.kind = Node::kDirPrefix;
                pos = end + 1;
            } else if (twoOrMore && atStart && glob.substr(end, 2) == "\\/") {
                node.kind = Node::kDirPrefix;
                pos = end + 2;
            } else {
                node.kind = Node::kStar;
                pos = end;
            }
        } else if (c == '?') {
            node.kind = Node::kOne;
            ++pos;
        } else if (c == '[') {
            ++pos;
            if (!ParseClass(glob, pos, node)) {
                return false;
            }
        } else if (c == '\\') {
            if (pos + 1 >= glob.size()) {
                return false;
            }
            node.c = static_cast<unsigned char>(glob[pos + 1]);
            pos += 2;
        } else {
            node.c = static_cast<unsigned char>(c);
            ++pos;
        }
        nodes.push_back(std::move(node));
    }
    return true;
}

// Runs the nodes as an automaton over text, all branches at once: no backtracking, so no pattern
// can make a match take more than (length of text) x (number of nodes) steps.
bool RunNodes(const std::vector<Node>& nodes, std::string_view text) {
    const std::size_t n = nodes.size();
    // at[i]: waiting to match node i (i == n: done); in[i]: inside the folders of a kDirPrefix.
    std::vector<char> at(n + 1, 0), in(n + 1, 0), nextAt(n + 1, 0), nextIn(n + 1, 0);
    auto close = [&](std::vector<char>& states) {
        for (std::size_t i = 0; i < n; ++i) {
            if (states[i] && (nodes[i].kind == Node::kStar || nodes[i].kind == Node::kAnyRun ||
                              nodes[i].kind == Node::kDirPrefix)) {
                states[i + 1] = 1;
            }
        }
    };
    at[0] = 1;
    close(at);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        std::fill(nextAt.begin(), nextAt.end(), 0);
        std::fill(nextIn.begin(), nextIn.end(), 0);
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
            const Node& node = nodes[i];
            if (in[i]) {
                (c == '/' ? nextAt[i + 1] : nextIn[i]) = 1;
                nextIn[i] = 1;
                any = true;
            }
            if (!at[i]) {
                continue;
            }
            switch (node.kind) {
                case Node::kLiteral:
                    if (c == node.c) {
                        nextAt[i + 1] = 1;
                        any = true;
                    }
                    break;
                case Node::kOne:
                    if (c != '/') {
                        nextAt[i + 1] = 1;
                        any = true;
                    }
                    break;
                case Node::kClass:
                    if (c != '/' && (node.set[c] != 0) != node.negated) {
                        nextAt[i + 1] = 1;
                        any = true;
                    }
                    break;
                case Node::kStar:
                    if (c != '/') {
                        nextAt[i] = 1;
                        any = true;
                    }
                    break;
                case Node::kAnyRun:
                    nextAt[i] = 1;
                    any = true;
                    break;
                case Node::kDirPrefix:
                    if (c == '/') {
                        nextAt[i + 1] = 1;
                    }
                    nextIn[i] = 1;
                    any = true;
                    break;
            }
        }
        // With no live state left, no later byte can revive the match.
        if (!any) {
            return false;
        }
        close(nextAt);
        at.swap(nextAt);
        in.swap(nextIn);
    }
    // Only the state after the last node counts, so the pattern must cover the whole text, not
    // just a prefix.
    return at[n] != 0;
}

}  // namespace

std::vector<IgnorePattern> ParseIgnoreText(std::string_view text) {
    // A byte order mark from an editor on another system is not part of the first pattern.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    std::vector<IgnorePattern> patterns;
    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank and comment lines are skipped, so the number agrees with the file
        // as an editor shows it.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        line = TrimTrailingSpaces(line);
        if (line.empty()) {
            continue;
        }
        IgnorePattern pattern;
        // Stored before "!" and "/" are stripped, because DescribeIgnoreLine quotes it.
        pattern.text = std::string(line);
        pattern.line = lineNumber;
        std::string_view glob = line;
        if (glob.front() == '!') {
            pattern.negated = true;
            glob.remove_prefix(1);
        }
        if (!glob.empty() && glob.back() == '/') {
            pattern.folderOnly = true;
            glob.remove_suffix(1);
        }
        // Tested after the trailing "/" is gone but before a leading one is: "build/" still
        // matches at any depth, while "/build" is tied to the ignore file's folder.
        pattern.anyDepth = glob.find('/') == std::string_view::npos;
        if (!pattern.anyDepth && glob.front() == '/') {
            glob.remove_prefix(1);
        }
        pattern.broken = !Compile(glob, pattern.nodes);
        if (pattern.broken) {
            pattern.nodes.clear();
        }
        patterns.push_back(std::move(pattern));
    }
    return patterns;
}

bool MatchesIgnorePattern(const IgnorePattern& pattern, std::string_view path, bool isDir) {
    if (pattern.broken || (pattern.folderOnly && !isDir)) {
        return false;
    }
    // Only the last part is compared, so "*.o" matches "src/a.o" through "a.o". Other patterns run
    // against the whole relative path.
    if (pattern.anyDepth) {
        const std::size_t slash = path.rfind('/');
        if (slash != std::string_view::npos) {
            path.remove_prefix(slash + 1);
        }
    }
    return RunNodes(pattern.nodes, path);
}

const IgnorePattern* LastMatchingPattern(const std::vector<IgnorePattern>& patterns, std::string_view path,
                                         bool isDir) {
    // Later lines override earlier ones: after "*.log" and "!keep.log", the path "keep.log" yields
    // the negated pattern. The returned pointer refers into the caller's vector and is valid only
    // while that vector is unchanged.
    for (auto it = patterns.rbegin(); it != patterns.rend(); ++it) {
        if (MatchesIgnorePattern(*it, path, isDir)) {
            return &*it;
        }
    }
    return nullptr;
}

}  // namespace harrowdale
