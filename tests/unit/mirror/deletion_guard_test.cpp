// When deletions made here are carried out on the server, held for the user, or refused.

#include "mirror/deletion_guard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "catchup/catchup_ledger.h"
#include "support/ftp_servers.h"

namespace harrowdale {
namespace {

using Names = std::vector<std::string>;

// The largest of the three numbers wins. A tenth is rounded down, so 209 recorded files still give
// 20, and an allowance of 30 does not lower the 500 that 5000 files give.
TEST(DeletionGuard, TheLimitIsTwentyOrATenthOfTheRecordOrTheRunsAllowance) {
    EXPECT_EQ(DeletionLimit(0), 20u);
    EXPECT_EQ(DeletionLimit(209), 20u);
    EXPECT_EQ(DeletionLimit(3120), 312u);
    EXPECT_EQ(DeletionLimit(100, 500), 500u);
    EXPECT_EQ(DeletionLimit(5000, 30), 500u);
}

// One row of input to JudgeDeletions with the expected verdict and message. The message is
// compared word for word and is empty when the deletions go ahead; "what" only labels a failure.
struct JudgeCase {
    const char* what;
    FolderState state;
    std::size_t candidates;
    std::size_t recorded;
    bool filesLeft;
    std::size_t allowance;
    DeletionVerdict verdict;
    std::string line;
};

class DeletionJudgement : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(DeletionJudgement, DecidesAsTheGuardsSay) {
    const JudgeCase& c = GetParam();
    const DeletionDecision decision =
        JudgeDeletions("Blog", "/home/me/site", c.state, c.candidates, c.recorded, c.filesLeft, c.allowance);
    EXPECT_EQ(decision.verdict, c.verdict) << c.what;
    EXPECT_EQ(decision.line, c.line) << c.what;
}

// The limit itself is still allowed: 300 of 3000 passes, while 312 of 1000 exceeds 100 and is held
// unless the run allows 400. A folder that is missing, unreadable or on another file system is
// refused even for one file, and an allowance of 999 does not change that. Five of five with
// nothing left is held although 5 is below 20, but a site's single file may go.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeletionJudgement,
    ::testing::Values(
        JudgeCase{"a few files deleted", FolderState::kPresent, 3, 100, true, 0, DeletionVerdict::kDelete,
                  ""},
        JudgeCase{"twenty is still fine", FolderState::kPresent, 20, 100, true, 0, DeletionVerdict::kDelete,
                  ""},
        JudgeCase{"more than twenty", FolderState::kPresent, 312, 1000, true, 0, DeletionVerdict::kHold,
                  "Holding 312 deletions for Blog: more than 100 at once"},
        JudgeCase{"a tenth of a large site is fine", FolderState::kPresent, 300, 3000, true, 0,
                  DeletionVerdict::kDelete, ""},
        JudgeCase{"the run allows more", FolderState::kPresent, 312, 1000, true, 400,
                  DeletionVerdict::kDelete, ""},
        JudgeCase{"missing folder", FolderState::kMissing, 1, 10, false, 0, DeletionVerdict::kRefuse,
                  "Not deleting on the server: /home/me/site is missing"},
        JudgeCase{"unreadable folder", FolderState::kUnreadable, 1, 10, false, 0, DeletionVerdict::kRefuse,
                  "Not deleting on the server: /home/me/site cannot be read"},
        JudgeCase{"unmounted", FolderState::kOtherFileSystem, 1, 10, false, 999, DeletionVerdict::kRefuse,
                  "Not deleting on the server: /home/me/site is not on its file system (unmounted?)"},
        JudgeCase{"emptied in one go, even within the limit", FolderState::kPresent, 5, 5, false, 0,
                  DeletionVerdict::kHold, "Holding 5 deletions for Blog: /home/me/site was emptied at once"},
        JudgeCase{"every recorded file gone, but the folder still holds others", FolderState::kPresent, 5, 5,
                  true, 0, DeletionVerdict::kDelete, ""},
        JudgeCase{"the only file of a site", FolderState::kPresent, 1, 1, false, 0, DeletionVerdict::kDelete,
                  ""}));

TEST(DeletionGuard, AFolderIsPresentOnlyWhereItWasAndReadable) {
    test::TempDir dir;
    const std::string site = dir.path() + "/site";
    // Without a recorded device there is nothing to compare, yet the path must still exist and be
    // a folder.
    EXPECT_EQ(CheckTaskFolder(site, std::nullopt), FolderState::kMissing);
    test::WriteLocalFile(site, "a file, not a folder");
    EXPECT_EQ(CheckTaskFolder(site, std::nullopt), FolderState::kMissing);
    // The file has to go first, since mkdir fails on a name already in use.
    ASSERT_EQ(::unlink(site.c_str()), 0);
    ASSERT_EQ(::mkdir(site.c_str(), 0755), 0);
    struct stat st {};
    ASSERT_EQ(::stat(site.c_str(), &st), 0);
    EXPECT_EQ(CheckTaskFolder(site, st.st_dev), FolderState::kPresent);
    // What an unmounted drive looks like: the mount point is there, on the file system below it.
    EXPECT_EQ(CheckTaskFolder(site, st.st_dev + 1), FolderState::kOtherFileSystem);
    if (::geteuid() != 0) {  // root reads every folder
        // Mode 0 takes away the owner's access too. It is put back afterwards so that the folder
        // can be used and removed normally.
        ASSERT_EQ(::chmod(site.c_str(), 0), 0);
        EXPECT_EQ(CheckTaskFolder(site, st.st_dev), FolderState::kUnreadable);
        ::chmod(site.c_str(), 0755);
    }
}

TEST(DeletionGuard, GoneNamesStandForTheRecordedFilesAtAndBelowThem) {
    CatchUpRecord record;
    for (const char* name :
         {"a.html", "album/1.jpg", "album/2.jpg", "album2/3.jpg", "albumx.html", "b/c/d.css"}) {
        record.Set(name, {1, 1, 1});
    }
    // A name matches itself or whatever follows it and a slash. "album" must therefore not pick up
    // "album2/3.jpg" or "albumx.html", which merely begin with the same letters, and a name with
    // no record adds nothing.
    EXPECT_EQ(RecordedFilesUnder(record, {"album", "a.html", "never.html", "b"}),
              (Names{"a.html", "album/1.jpg", "album/2.jpg", "b/c/d.css"}));
    // The folder covers the file that is also named on its own, and that file is still listed
    // once.
    EXPECT_EQ(RecordedFilesUnder(record, {"album/1.jpg", "album"}), (Names{"album/1.jpg", "album/2.jpg"}));
}

TEST(RecordNotes, RenamesAndErasuresApplyInTheirOrder) {
    CatchUpRecord record;
    record.Set("album/1.jpg", {1, 1, 1});
    record.Set("album/sub/2.jpg", {2, 2, 2});
    record.Set("albums.html", {3, 3, 3});
    record.Set("index.html", {4, 4, 4});
    using Note = CatchUpLedger::Note;
    // Order decides the result: index.html becomes home.html with its old values before a new
    // index.html is set. The other way round, home.html would receive {9, 9, 9}. The folder move
    // carries along both files below album but leaves albums.html alone, and moving an unrecorded
    // name creates no entry.
    CatchUpLedger::Apply(record, {Note{Note::Kind::kMove, "album", "photos", true, {}},
                                  Note{Note::Kind::kMove, "index.html", "home.html", false, {}},
                                  Note{Note::Kind::kMove, "never.html", "x.html", false, {}},
                                  Note{Note::Kind::kSet, "index.html", {}, false, {9, 9, 9}},
                                  Note{Note::Kind::kErase, "albums.html", {}, false, {}}});
    CatchUpRecord expected;
    expected.Set("photos/1.jpg", {1, 1, 1});
    expected.Set("photos/sub/2.jpg", {2, 2, 2});
    expected.Set("home.html", {4, 4, 4});
    expected.Set("index.html", {9, 9, 9});
    EXPECT_EQ(record, expected);
}

}  // namespace
}  // namespace harrowdale
