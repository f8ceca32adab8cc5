#pragma once

// One ignore file's rules in the syntax of .gitignore, and which of them decides about a path. Pure:
// the text comes in, and matching looks at names only, never at the disk. Matching is by byte, as
// git's own is, so a folder behaves here as it does for git.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace harrowdale {

struct IgnorePattern {
    // One step of the compiled pattern; kept here so the rules can be copied and compared freely.
    struct Node {
        enum Kind : uint8_t {
            kLiteral,    // the byte c
            kOne,        // "?": any byte but "/"
            kClass,      // "[...]": a byte of `set` (or not of it), never "/"
            kStar,       // "*": any run without "/"
            kAnyRun,     // "**" at the end or alone: any run, "/" included
            kDirPrefix,  // "**/" at the start or after "/": no folders, or any folders ending in "/"
        };
        Kind kind = kLiteral;
        bool negated = false;  // kClass
        unsigned char c = 0;
        std::string set;  // kClass: 256 flags, one per byte

        bool operator==(const Node&) const = default;
    };

    std::string text;  // the line as written, trailing blanks removed
    int line = 0;      // counting from 1
    bool negated = false;
    bool folderOnly = false;  // written with a trailing "/"
    bool anyDepth = false;    // no "/" inside: it matches a file's own name at any depth
    bool broken = false;      // an unclosed "[", an unknown class or a trailing "\": matches nothing
    std::vector<Node> nodes;

    bool operator==(const IgnorePattern&) const = default;
};

// The patterns of one file, in its order.
std::vector<IgnorePattern> ParseIgnoreText(std::string_view text);

// The last pattern that matches path (relative to the folder the file is in, "/"-separated), or
// null. isDir: path names a folder, which patterns ending in "/" also match.
const IgnorePattern* LastMatchingPattern(const std::vector<IgnorePattern>& patterns, std::string_view path,
                                         bool isDir);

// A single pattern against a single path, with the same rules.
bool MatchesIgnorePattern(const IgnorePattern& pattern, std::string_view path, bool isDir);

}  // namespace harrowdale
