#pragma once

// The ignore files of one folder tree, read when first needed and kept until told they changed:
// which files and folders below the folder they leave out, and which line decided. Not thread-safe:
// each thread that asks keeps its own.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "watch/ignore_rules.h"

namespace harrowdale {

inline constexpr std::string_view kHarrowdaleIgnoreName = ".harrowdaleignore";
inline constexpr std::string_view kGitignoreName = ".gitignore";

// True for a name (the last part of a path) that holds ignore rules for some task.
bool IsIgnoreFileName(std::string_view name);

struct IgnoreVerdict {
    bool ignored = false;
    // The line that decided, when one did: a negation ("!keep.log") that let the path through, or the
    // pattern that left it (or the folder it is in) out.
    std::optional<IgnorePattern> pattern;
    std::string file;      // the ignore file of that line, relative to the tree's folder
    std::string inFolder;  // set when a folder above the path was left out: that folder
};

class IgnoreFiles {
public:
    // root: the folder the paths are relative to. gitignore: .gitignore files count as well.
    IgnoreFiles(std::string root, bool gitignore);

    const std::string& Root() const { return root_; }
    bool HonoursGitignore() const { return gitignore_; }

    // path relative to the root, "/"-separated, never empty.
    IgnoreVerdict Check(std::string_view path, bool isDir);
    bool Ignored(std::string_view path, bool isDir) { return Check(path, isDir).ignored; }
    // A folder's ignore files will be read again when next needed; folder relative to the root
    // ("" for the root). What was decided about every folder is forgotten too.
    void Forget(std::string_view folder);

private:
    struct FolderRules {
        std::vector<IgnorePattern> own;  // .harrowdaleignore
        std::vector<IgnorePattern> git;  // .gitignore, when honoured
    };
    // What is known of a folder, in one byte: a large tree asks about every folder it has, and
    // almost none holds an ignore file or is decided by a line.
    enum State : uint8_t {
        kRulesRead = 1,     // its ignore files were looked for
        kHasRules = 2,      // and hold rules (in rules_)
        kVerdictKnown = 4,  // its own verdict as a folder was worked out
        kDecided = 8,       // and a line decided it (in decided_)
    };
    const FolderRules& RulesOf(const std::string& folder);
    // The verdict of the ignore files alone, the folders above not considered.
    IgnoreVerdict Own(std::string_view path, bool isDir);
    const IgnoreVerdict& FolderVerdict(const std::string& folder);

    std::string root_;
    bool gitignore_;
    std::map<std::string, uint8_t, std::less<>> known_;          // State flags by folder
    std::map<std::string, FolderRules, std::less<>> rules_;      // only folders with rules
    std::map<std::string, IgnoreVerdict, std::less<>> decided_;  // only folders a line decided
};

// The text of a verdict's line as people quote it: "site/.harrowdaleignore:3 "node_modules/"".
std::string DescribeIgnoreLine(const IgnoreVerdict& verdict, std::string_view rootShown);

}  // namespace harrowdale
