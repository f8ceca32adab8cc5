#include "sftp/ssh_pattern.h"

#include <cstddef>

namespace harrowdale {
namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string LowercaseAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = Lower(c);
    }
    return out;
}

bool MatchSshPattern(std::string_view name, std::string_view pattern) {
    // Iterative, with one back-track point per "*": linear in practice and never recursive, so a
    // hostile file of stars cannot exhaust the stack.
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starP = std::string_view::npos;
    std::size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

void SshPatternList::Add(std::string_view pattern) {
    if (pattern.empty()) {
        return;
    }
    if (pattern.front() == '!') {
        if (MatchSshPattern(name_, pattern.substr(1))) {
            negated_ = true;
        }
    } else if (MatchSshPattern(name_, pattern)) {
        matched_ = true;
    }
}

SshPatternMatch SshPatternList::result() const {
    if (negated_) {
        return SshPatternMatch::kNegated;
    }
    return matched_ ? SshPatternMatch::kMatch : SshPatternMatch::kNone;
}

}  // namespace harrowdale
