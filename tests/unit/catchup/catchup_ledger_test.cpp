// The records on disk: private whatever was there before, a damaged one read for what it still
// says (never taken for a first open), and a write that fails said once, kept, and said again
// when it works.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catchup/catchup_ledger.h"
#include "catchup/catchup_paths.h"
#include "support/ftp_servers.h"
#include "upload/string_log.h"

namespace harrowdale {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class CatchUpLedgerTest : public ::testing::Test {
protected:
    void SetUp() override {
        task.name = "site";
        task.source.path = dir.path() + "/site";
        task.account = "A";
        task.remoteFolder = "/www";
        project = dir.path() + "/site.hwdprj";
        test::WriteLocalFile(project, "");
    }
    std::string RecordFile() const {
        return state + "/" + CatchUpRecordName(CanonicalProjectPath(project), task);
    }
    static int Mode(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    }
    // The job the task would have queued for one of its files.
    UploadJob JobFor(const std::string& name) const {
        UploadJob job;
        job.account = task.account;
        job.localPath = task.source.path + "/" + name;
        job.remotePath = task.remoteFolder + "/" + name;
        job.watchedFolder = task.source.path;
        return job;
    }
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (std::string line; log.TakeOldest(line);) {
            lines.push_back(line);
        }
        return lines;
    }

    test::TempDir dir;
    std::string state = dir.path() + "/state/harrowdale";
    std::string project;
    Task task;
    StringLog log;
    const std::vector<ScannedFile> scanned = {
        {"a.html", {1, 10, 0}}, {"b.html", {2, 20, 0}}, {"c.html", {3, 30, 0}}};
};

TEST_F(CatchUpLedgerTest, RecordsArePrivateWhateverWasThereBefore) {
    ASSERT_TRUE(fs::create_directories(state));
    ::chmod(state.c_str(), 0755);
    CatchUpLedger ledger(state);
    ledger.Reset(project, {task});
    ledger.Plan(task, scanned, CatchUpMode::kChanged, true);
    EXPECT_EQ(Mode(state), 0700);
    EXPECT_EQ(Mode(RecordFile()), 0600);

    // A record made readable by hand is private again after the next write.
    ::chmod(RecordFile().c_str(), 0644);
    ::chmod(state.c_str(), 0755);
    ledger.NoteUploaded(JobFor("a.html"), {9, 9, 9});
    ASSERT_TRUE(ledger.Flush());
    EXPECT_EQ(Mode(state), 0700);
    EXPECT_EQ(Mode(RecordFile()), 0600);
}

// Taking a damaged record for a first open would count every file changed while we were stopped
// as sent. What reads is kept; every other file is sent, and a line says so.
TEST_F(CatchUpLedgerTest, ADamagedRecordSendsWhatItNoLongerVouchesFor) {
    const std::string header = "harrowdale catch-up 1\n";
    struct Case {
        const char* what;
        std::string text;
        Names sent;
        const char* line;  // what the problem says after the file's name
    };
    const std::vector<Case> cases = {
        {"garbage",
         "garbage\x01\x02",
         {"a.html", "b.html", "c.html"},
         "not a catch-up record; every file is treated as changed"},
        {"empty",
         "",
         {"a.html", "b.html", "c.html"},
         "not a catch-up record; every file is treated as changed"},
        {"cut off in its last entry",
         header + "1 10 0 6 a.html\n2 20 0 6 b.html\n3 30 0 6 c.h",
         {"c.html"},
         "entry 4 is damaged; the 2 entries before it are kept, every other file is treated as changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(state);
        CatchUpLedger ledger(state);
        ledger.Reset(project, {task});
        test::WriteLocalFile(RecordFile(), c.text);
        std::string problem;
        TaskPlan plan = ledger.Plan(task, scanned, CatchUpMode::kChanged, true, &problem);
        EXPECT_FALSE(plan.firstRun);
        EXPECT_EQ(plan.toSend, c.sent);
        EXPECT_EQ(problem, RecordFile() + ": " + c.line);
        // The record written back reads whole, with the entries that were kept.
        auto again = ledger.Load(task, &problem);
        ASSERT_TRUE(again.has_value()) << problem;
        EXPECT_EQ(again->Size(), 3 - c.sent.size());
    }
}

// A record that cannot be written while running is said once, not at every try; its notes wait,
// and the write that works again says so and stores them, so the next start sends nothing twice.
TEST_F(CatchUpLedgerTest, AWriteThatFailsIsSaidOnceAndAgainWhenItWorks) {
    fs::create_directories(state);
    CatchUpLedger ledger(state);
    ledger.SetLog(&log);
    ledger.Reset(project, {task});
    ledger.Plan(task, scanned, CatchUpMode::kChanged, true);
    ASSERT_TRUE(Lines().empty());

    // The state folder replaced by a file: neither root nor anyone else can write there.
    const std::string moved = state + ".moved";
    fs::rename(state, moved);
    test::WriteLocalFile(state, "in the way");
    const UploadJob a = JobFor("a.html");
    const UploadJob b = JobFor("b.html");
    ledger.NoteUploaded(a, {7, 70, 0});
    EXPECT_FALSE(ledger.Flush());
    ledger.NoteUploaded(b, {8, 80, 0});
    EXPECT_FALSE(ledger.Flush());
    const auto failing = Lines();
    ASSERT_EQ(failing.size(), 1u) << ::testing::PrintToString(failing);
    EXPECT_EQ(failing[0].rfind("Catch-up record cannot be written: " + RecordFile() + ": ", 0), 0u)
        << failing[0];

    fs::remove(state);
    fs::rename(moved, state);
    EXPECT_TRUE(ledger.Flush());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Catch-up record written again"}));
    auto record = ledger.Load(task);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->Find("a.html"), (FileMark{7, 70, 0}));
    EXPECT_EQ(record->Find("b.html"), (FileMark{8, 80, 0}));
    EXPECT_TRUE(ledger.Flush());
    EXPECT_TRUE(Lines().empty());
    ledger.SetLog(nullptr);
}

// What the server showed after our upload is answered from memory, in step with every note, and
// the same after the notes were written and read back: a stale answer either way is a false alarm
// or a colleague's change overwritten.
TEST_F(CatchUpLedgerTest, WhatTheServerShowedFollowsTheNotesThroughWrites) {
    CatchUpLedger ledger(state);
    ledger.Reset(project, {task});
    ledger.Plan(task, scanned, CatchUpMode::kChanged, true);
    const ServerMark seen{5, 1798884900, ListedTime::kExact};
    EXPECT_FALSE(ledger.LeftOnServer(JobFor("a.html"))) << "a record from before knows nothing";

    ledger.NoteUploaded(JobFor("a.html"), {5, 50, 0});
    ledger.NoteSeenOnServer(JobFor("a.html"), {5, 50, 0}, seen);
    EXPECT_EQ(ledger.LeftOnServer(JobFor("a.html")), seen);
    ASSERT_TRUE(ledger.Flush());
    EXPECT_EQ(ledger.LeftOnServer(JobFor("a.html")), seen);
    {
        CatchUpLedger reopened(state);
        reopened.Reset(project, {task});
        EXPECT_EQ(reopened.LeftOnServer(JobFor("a.html")), seen);
    }

    // A listing of an earlier upload does not speak for a later one.
    ledger.NoteUploaded(JobFor("a.html"), {6, 60, 0});
    EXPECT_FALSE(ledger.LeftOnServer(JobFor("a.html")));
    ledger.NoteSeenOnServer(JobFor("a.html"), {5, 50, 0}, seen);
    EXPECT_FALSE(ledger.LeftOnServer(JobFor("a.html")));
    ledger.NoteSeenOnServer(JobFor("a.html"), {6, 60, 0}, seen);
    EXPECT_EQ(ledger.LeftOnServer(JobFor("a.html")), seen);

    // Replacing begins: nothing is known until the next listing, written or not.
    ledger.NoteServerUnknown(JobFor("a.html"));
    EXPECT_FALSE(ledger.LeftOnServer(JobFor("a.html")));
    ASSERT_TRUE(ledger.Flush());
    EXPECT_FALSE(ledger.LeftOnServer(JobFor("a.html")));

    // It follows a rename, and a file of another task is never answered for.
    ledger.NoteSeenOnServer(JobFor("a.html"), {6, 60, 0}, seen);
    UploadJob rename = JobFor("z.html");
    rename.kind = JobKind::kRename;
    rename.fromLocalPath = JobFor("a.html").localPath;
    rename.fromRemotePath = JobFor("a.html").remotePath;
    ledger.NoteRenamed(rename);
    EXPECT_EQ(ledger.LeftOnServer(JobFor("z.html")), seen);
    EXPECT_FALSE(ledger.LeftOnServer(JobFor("a.html")));
    UploadJob elsewhere = JobFor("z.html");
    elsewhere.remotePath = "/other/z.html";
    EXPECT_FALSE(ledger.LeftOnServer(elsewhere));
}

}  // namespace
}  // namespace harrowdale
