#include "watch/file_filter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace harrowdale {
namespace {

constexpr std::array<std::string_view, 5> kGroupLists = {
    "*.css,*.htm,*.html,*.shtm,*.shtml,*.xml",
    "*.bmp,*.gif,*.ico,*.jpg,*.jpeg,*.png",
    "*.asp,*.cgi,*.js,*.php,*.pl,*.sh",
    "*.fla,*.flv,*.mp3,*.mpg,*.mpeg,*.swf,*.wmv,*.wav",
    "*.doc,*.pdf,*.txt",
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Bytes of the character that starts at pos. Names come from the file system and need not be valid
// UTF-8, so a byte that does not start a complete sequence counts as one character of its own; that
// keeps "?" consuming exactly one visible character for good text and never reads past the end.
std::size_t CharLength(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 1;
    if (lead >= 0xF0 && lead <= 0xF7) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = lead <= 0xEF ? 3 : 1;
    } else if (lead >= 0xC0) {
        length = 2;
    }
    if (length == 1 || pos + length > text.size()) {
        return 1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) {
            return 1;
        }
    }
    return length;
}

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Storage that lives on the stack for the sizes real names and patterns have, and only moves to the
// heap for unusually long ones.
template <class T, std::size_t N>
class SmallBuffer {
public:
    explicit SmallBuffer(std::size_t size) : size_(size) {
        if (size > N) {
            heap_.assign(size, T{});
        } else {
            std::fill_n(inline_.begin(), size, T{});
        }
    }
    T& operator[](std::size_t i) { return size_ > N ? heap_[i] : inline_[i]; }

private:
    std::size_t size_;
    std::array<T, N> inline_;  // only the first size_ entries are set and used
    std::vector<T> heap_;
};

// Runs the backtracking matcher as a search over (name position, pattern position) states. The
// backtracking one gives true as soon as any branch succeeds, so the answer does not depend on the
// order the branches are tried in; remembering the states already tried keeps "*a*a*a*b" against a
// long run of "a" from repeating the same work exponentially often.
class Matcher {
public:
    Matcher(std::string_view name, std::string_view pattern)
        : name_(name),
          pattern_(pattern),
          columns_(pattern.size() + 1),
          seen_((name.size() + 1) * columns_ / 64 + 1),
          star_scanned_(pattern.size()) {}

    bool Run() {
        // A pattern without "*" never queues a state, so it is settled by this first walk alone.
        if (Walk(0, 0)) {
            return true;
        }
        while (!Empty()) {
            const State state = Pop();
            if (Walk(state.name, state.pattern)) {
                return true;
            }
        }
        return false;
    }

private:
    struct State {
        std::size_t name;
        std::size_t pattern;
    };

    // Every entry into the matcher trims the pattern again; the end of the range was trimmed once
    // for the whole item, so only leading blanks remain to drop (e.g. the space in "*a b").
    void Push(std::size_t n, std::size_t p) {
        while (p < pattern_.size() && IsBlank(pattern_[p])) {
            ++p;
        }
        const std::size_t bit = n * columns_ + p;
        uint64_t& word = seen_[bit / 64];
        const uint64_t mask = uint64_t{1} << (bit % 64);
        if ((word & mask) != 0) {
            return;
        }
        word |= mask;
        if (inline_depth_ < inline_stack_.size()) {
            inline_stack_[inline_depth_++] = State{n, p};
        } else {
            overflow_stack_.push_back(State{n, p});
        }
    }

    bool Empty() const { return inline_depth_ == 0 && overflow_stack_.empty(); }

    State Pop() {
        if (!overflow_stack_.empty()) {
            const State state = overflow_stack_.back();
            overflow_stack_.pop_back();
            return state;
        }
        return inline_stack_[--inline_depth_];
    }

    // Follows the pattern from one state until it needs a choice at a "*"; the choices are queued.
    bool Walk(std::size_t n, std::size_t p) {
        for (;;) {
            if (p == pattern_.size()) {
                return n == name_.size();
            }
            const char pc = pattern_[p];
            if (pc == '*') {
                if (p + 1 == pattern_.size()) {
                    return true;
                }
                // The choices of a "*" entered at n are those of an earlier entry at a smaller n plus
                // the positions in between, so each name position is looked at once per "*".
                const std::size_t scanned = star_scanned_[p];  // 0: not entered; else lowest n + 1
                const std::size_t stop = scanned == 0 ? name_.size() : scanned - 1;
                if (n >= stop) {
                    return false;
                }
                star_scanned_[p] = n + 1;
                const char next = pattern_[p + 1];
                if (next == '?' || next == '*') {
                    for (std::size_t k = n; k < stop; k += CharLength(name_, k)) {
                        Push(k, p + 1);
                    }
                    return false;
                }
                const std::size_t literal_length = CharLength(pattern_, p + 1);
                const std::string_view literal = pattern_.substr(p + 1, literal_length);
                for (std::size_t k = n; k < stop; k += CharLength(name_, k)) {
                    const std::size_t length = CharLength(name_, k);
                    if (SameAfterFolding(name_.substr(k, length), literal)) {
                        Push(k + length, p + 1 + literal_length);
                    }
                }
                return false;
            }
            if (n == name_.size()) {
                return false;
            }
            const std::size_t name_length = CharLength(name_, n);
            if (pc == '?') {
                n += name_length;
                ++p;
                continue;
            }
            const std::size_t pattern_length = CharLength(pattern_, p);
            if (name_.substr(n, name_length) != pattern_.substr(p, pattern_length)) {
                return false;
            }
            n += name_length;
            p += pattern_length;
        }
    }

    static bool SameAfterFolding(std::string_view a, std::string_view b) {
        if (a.size() == 1 && b.size() == 1) {
            return FoldAscii(a[0]) == FoldAscii(b[0]);
        }
        return a == b;
    }

    std::string_view name_;
    std::string_view pattern_;
    std::size_t columns_;
    SmallBuffer<uint64_t, 64> seen_;
    SmallBuffer<std::size_t, 64> star_scanned_;
    std::array<State, 64> inline_stack_;  // left unset: an entry is written before it is read
    std::size_t inline_depth_ = 0;
    std::vector<State> overflow_stack_;
};

// "*.html" and its kind (a "*", then plain ASCII) can only match with the literal after the "*" at one
// place: right before the tail. Settling that by comparing the end of the name gives the matcher's
// answer without its search, and these are most of the patterns a change is tested against.
bool IsStarThenPlainText(std::string_view pattern) {
    if (pattern.size() < 2 || pattern[0] != '*') {
        return false;
    }
    for (std::size_t i = 1; i < pattern.size(); ++i) {
        const auto c = static_cast<unsigned char>(pattern[i]);
        if (c == '*' || c == '?' || c >= 0x80 || IsBlank(static_cast<char>(c))) {
            return false;
        }
    }
    return true;
}

bool MatchStarThenPlainText(std::string_view name, std::string_view pattern) {
    const std::string_view tail = pattern.substr(2);
    if (name.size() < tail.size() + 1) {
        return false;
    }
    const std::size_t literal_at = name.size() - tail.size() - 1;
    return FoldAscii(name[literal_at]) == FoldAscii(pattern[1]) && name.substr(literal_at + 1) == tail;
}

std::string_view TrimEnd(std::string_view text) {
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::string_view ScriptGroupPatterns() {
    return kGroupLists[2];
}

std::string GroupPatterns(const Task& task) {
    const std::array<int32_t, 5> flags = {task.webPages, task.images, task.scripts, task.multimedia,
                                          task.documents};
    std::string joined;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i] == 0) {
            continue;
        }
        if (!joined.empty()) {
            joined += ',';
        }
        joined += kGroupLists[i];
    }
    return joined;
}

bool AcceptsFile(const Task& task, std::string_view name) {
    const bool wanted =
        MatchPatternList(name, task.includePatterns) || MatchPatternList(name, GroupPatterns(task));
    return wanted && !MatchPatternList(name, task.excludePatterns);
}

bool MatchPatternList(std::string_view name, std::string_view list) {
    return FindMatchingPattern(name, list).has_value();
}

std::optional<std::string_view> FindMatchingPattern(std::string_view name, std::string_view list) {
    if (list.empty()) {
        return std::nullopt;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? list.size() : comma;
        const std::string_view item = list.substr(start, end - start);
        if (MatchPattern(name, item)) {
            return item;
        }
        if (end == list.size()) {
            return std::nullopt;
        }
        start = end + 1;
        // A trailing comma ends the list; it does not add an empty item.
        if (start == list.size()) {
            return std::nullopt;
        }
    }
}

bool MatchPattern(std::string_view name, std::string_view pattern) {
    pattern = TrimEnd(pattern);
    std::size_t first = 0;
    while (first < pattern.size() && IsBlank(pattern[first])) {
        ++first;
    }
    pattern.remove_prefix(first);
    if (pattern.empty()) {
        return name.empty();
    }
    if (IsStarThenPlainText(pattern)) {
        return MatchStarThenPlainText(name, pattern);
    }
    Matcher matcher(name, pattern);
    return matcher.Run();
}

}  // namespace harrowdale
