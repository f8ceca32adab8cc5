#include "watch/ignore_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/file_bytes.h"
#include "platform/shown_name.h"

namespace harrowdale {
namespace {

std::string JoinRelative(std::string_view folder, std::string_view name) {
    std::string joined(folder);
    if (!joined.empty()) {
        joined += '/';
    }
    joined += name;
    return joined;
}

std::string JoinOnto(const std::string& base, std::string_view relative) {
    if (relative.empty()) {
        return base;
    }
    if (base.empty() || base.back() == '/') {
        return base + std::string(relative);
    }
    return base + "/" + std::string(relative);
}

// The rules of one ignore file; none when there is no such regular file. Not blocking on a FIFO
// someone named .gitignore is why the file is opened without waiting and looked at first.
std::vector<IgnorePattern> ReadRules(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return {};
    }
    struct stat info {};
    std::string bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        ReadToEnd(fd, bytes);
    }
    ::close(fd);
    return ParseIgnoreText(bytes);
}

}  // namespace

bool IsIgnoreFileName(std::string_view name) {
    return name == kHarrowdaleIgnoreName || name == kGitignoreName;
}

IgnoreFiles::IgnoreFiles(std::string root, bool gitignore) : root_(std::move(root)), gitignore_(gitignore) {}

const IgnoreFiles::FolderRules& IgnoreFiles::RulesOf(const std::string& folder) {
    static const FolderRules kNoRules;
    uint8_t& state = known_.try_emplace(folder, uint8_t{0}).first->second;
    if (state & kRulesRead) {
        return (state & kHasRules) ? rules_.find(folder)->second : kNoRules;
    }
    FolderRules rules;
    const std::string base = JoinOnto(root_, folder);
    rules.own = ReadRules(JoinOnto(base, kHarrowdaleIgnoreName));
    if (gitignore_) {
        rules.git = ReadRules(JoinOnto(base, kGitignoreName));
    }
    state |= kRulesRead;
    if (rules.own.empty() && rules.git.empty()) {
        return kNoRules;
    }
    state |= kHasRules;
    return rules_.insert_or_assign(folder, std::move(rules)).first->second;
}

IgnoreVerdict IgnoreFiles::Own(std::string_view path, bool isDir) {
    // The nearest folder's files first: a deeper file overrides the ones above it, and inside one
    // folder .harrowdaleignore overrides .gitignore. The first file with a matching line decides.
    std::size_t cut = path.rfind('/');
    for (;;) {
        const std::string folder(cut == std::string_view::npos ? std::string_view() : path.substr(0, cut));
        const std::string_view below = cut == std::string_view::npos ? path : path.substr(cut + 1);
        const FolderRules& rules = RulesOf(folder);
        for (const auto* list : {&rules.own, &rules.git}) {
            if (list->empty()) {
                continue;
            }
            if (const IgnorePattern* match = LastMatchingPattern(*list, below, isDir)) {
                IgnoreVerdict verdict;
                verdict.ignored = !match->negated;
                verdict.pattern = *match;
                verdict.file =
                    JoinRelative(folder, list == &rules.own ? kHarrowdaleIgnoreName : kGitignoreName);
                return verdict;
            }
        }
        if (cut == std::string_view::npos || cut == 0) {
            return {};
        }
        cut = path.rfind('/', cut - 1);
    }
}

const IgnoreVerdict& IgnoreFiles::FolderVerdict(const std::string& folder) {
    static const IgnoreVerdict kUndecided;
    if (auto found = known_.find(folder); found != known_.end() && (found->second & kVerdictKnown)) {
        return (found->second & kDecided) ? decided_.find(folder)->second : kUndecided;
    }
    IgnoreVerdict verdict = Own(folder, true);
    uint8_t& state = known_.try_emplace(folder, uint8_t{0}).first->second;
    state |= kVerdictKnown;
    if (!verdict.pattern) {
        return kUndecided;
    }
    state |= kDecided;
    return decided_.insert_or_assign(folder, std::move(verdict)).first->second;
}

IgnoreVerdict IgnoreFiles::Check(std::string_view path, bool isDir) {
    // As in git, a path inside a folder that is left out stays out: nothing below it is looked at,
    // so no line further down can bring it back.
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder(path.substr(0, slash));
        const IgnoreVerdict& above = FolderVerdict(folder);
        if (above.ignored) {
            IgnoreVerdict verdict = above;
            verdict.inFolder = folder;
            return verdict;
        }
    }
    if (isDir) {
        return FolderVerdict(std::string(path));
    }
    return Own(path, isDir);
}

void IgnoreFiles::Forget(std::string_view folder) {
    if (auto found = rules_.find(folder); found != rules_.end()) {
        rules_.erase(found);
    }
    decided_.clear();
    for (auto& [name, state] : known_) {
        state = name == folder ? 0 : state & ~(kVerdictKnown | kDecided);
    }
}

std::string DescribeIgnoreLine(const IgnoreVerdict& verdict, std::string_view rootShown) {
    if (!verdict.pattern) {
        return {};
    }
    // The ignore file's folder and its line come from whoever made them: written out for a terminal.
    return ShownName(JoinOnto(std::string(rootShown), verdict.file)) + ":" +
           std::to_string(verdict.pattern->line) + " \"" + ShownName(verdict.pattern->text) + "\"";
}

}  // namespace harrowdale
