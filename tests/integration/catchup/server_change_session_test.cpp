// A file changed on the server by someone else since our upload is never overwritten unseen: the
// server's copy is kept beside under a dated name, then ours goes up. Our own uploads, pass after
// pass and across a restart, must never look like such a change on any of the servers: a false
// alarm would rename the user's files on every save. The same knowledge keeps a deletion off a file
// changed there; and renames and deletions over SFTP, on the same fixture.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "catchup_world.h"
#include "servers/account_store.h"
#include "session/project_session.h"
#include "support/alert_recorder.h"
#include "support/ssh_servers.h"

namespace harrowdale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CatchUpWorld;
using test::WaitUntil;

enum class Server { kPyftpdlib, kVsftpd, kSshd };

std::string ServerName(const ::testing::TestParamInfo<Server>& info) {
    switch (info.param) {
        case Server::kPyftpdlib:
            return "pyftpdlib";
        case Server::kVsftpd:
            return "vsftpd";
        case Server::kSshd:
            return "sshd";
    }
    return "unknown";
}

// Two hours ago to the minute: a time every kind of listing shows as it is (LIST to the minute).
int64_t EarlierToday() {
    const int64_t now = static_cast<int64_t>(std::time(nullptr)) - 7200;
    return now - now % 60;
}

std::string Stamp(int64_t time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm parts{};
    ::gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

// What a colleague does on the server: another content of the same size, saved at `time`.
void ChangeOnServer(const std::string& path, const std::string& content, int64_t time) {
    test::WriteLocalFile(path, content);
    const timespec times[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::vector<std::string> KeptCopies(const std::string& folder) {
    std::vector<std::string> names;
    if (fs::exists(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().find(".server-") != std::string::npos) {
                names.push_back(entry.path().filename().string());
            }
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::size_t CountHaving(const std::vector<std::string>& lines, const std::string& part) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

class ServerChanges : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override {
        if (GetParam() == Server::kSshd) {
            home = std::make_unique<test::SshTestHome>();
            sshd = test::SshdTestServer::Start();
            home->Trust(*sshd);
            ASSERT_TRUE(StoreAccount(world.store, "Site", sshd->AccountFor()));
            base = sshd->site() + "/site";
        } else {
            world.StartServer(/*vsftpd=*/GetParam() == Server::kVsftpd);
            base = world.Writable() + "site";
        }
        world.options.notifier = alerts;
    }
    std::string Remote(const std::string& name) const { return base + "/" + name; }
    // Where the server keeps a remote file on this machine's disk.
    std::string OnServer(const std::string& name) const {
        return sshd ? Remote(name) : world.Arrived(Remote(name));
    }
    std::string ServerFolder() const { return fs::path(OnServer("x")).parent_path().string(); }
    Task SiteTask() const {
        Task task = world.MakeTask(world.watched, true, base);
        task.options.mirrorDeletes = mirrorDeletes;
        return task;
    }
    void SetCheck(bool on) {
        ASSERT_TRUE(
            UpdateAccount(world.store, "Site", [&](Account& account) { account.conflict_check = on; }));
    }
    void Open() {
        world.WriteProject({SiteTask()});
        ProjectSessionOptions options = world.options;
        options.deletionGather = 1s;
        session = std::make_unique<ProjectSession>(options);
        ASSERT_EQ(session->OpenDocument(world.project).outcome, OpenOutcome::kOpened);
        ASSERT_TRUE(session->CatchUp().WaitIdle(60s));
        ASSERT_TRUE(WaitUntil([&] { return session->Watcher().Status().folders.size() == 1; }));
    }
    // Until `uploaded` files in all have gone up and their pass has ended: what the server
    // shows of them is noted as the pass ends.
    void Await(uint64_t uploaded, uint64_t mirrored = 0) {
        EXPECT_TRUE(WaitUntil([&] {
            const UploadQueueStatus status = session->Queue().Status();
            return status.uploaded >= uploaded && status.mirrored >= mirrored && status.pending == 0 &&
                   status.inHand == 0 && !status.inPass;
        })) << (world.server ? world.server->Log() : sshd->Log());
        std::string line;
        while (session->Log().TakeOldest(line)) {
            lines.push_back(line);
        }
    }
    // A save here, of a content another length than the one before.
    void Edit(const std::string& name, int round) {
        world.Write(name,
                    "<p>round " + std::to_string(round) + " of " + name + "</p>" + std::string(round, '!'));
    }

    test::ScopedEnv utc{"TZ", "UTC"};
    std::unique_ptr<test::SshTestHome> home;
    std::unique_ptr<test::SshdTestServer> sshd;
    CatchUpWorld world;
    std::shared_ptr<test::AlertRecorder> alerts = std::make_shared<test::AlertRecorder>();
    std::string base;
    bool mirrorDeletes = false;
    std::unique_ptr<ProjectSession> session;
    std::vector<std::string> lines;
};

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_P(ServerChanges, AFileChangedOnTheServerIsKeptBesideAndOursGoesUp) {
    ::tzset();
    Open();
    world.Write("index.html", "<p>ours, first</p>");
    Await(1);
    ASSERT_EQ(test::ReadLocalFile(OnServer("index.html")), "<p>ours, first</p>");

    const int64_t fixed = EarlierToday();
    ChangeOnServer(OnServer("index.html"), "<p>a fix there</p>", fixed);
    world.Write("index.html", "<p>ours, second</p>");
    Await(2);
    const std::string kept = "index.server-" + Stamp(fixed) + ".html";
    const std::string line =
        Remote("index.html") + " was changed on the server since our last upload: kept it as " + kept;
    EXPECT_EQ(CountHaving(lines, line), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(test::ReadLocalFile(OnServer("index.html")), "<p>ours, second</p>");
    EXPECT_EQ(test::ReadLocalFile(OnServer(kept)), "<p>a fix there</p>");
    const auto raised = alerts->Taken();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].kind, UploadAlertKind::ServerChangeKept);
    EXPECT_EQ(raised[0].reason, line);

    // What went up just now is ours again: the next save replaces it without a word.
    world.Write("index.html", "<p>ours, third and longer</p>");
    Await(3);
    EXPECT_EQ(test::ReadLocalFile(OnServer("index.html")), "<p>ours, third and longer</p>");
    EXPECT_EQ(KeptCopies(ServerFolder()), std::vector<std::string>{kept});
    EXPECT_EQ(CountHaving(lines, "was changed on the server"), 1u) << ::testing::PrintToString(lines);
}

TEST_P(ServerChanges, OurOwnUploadsNeverLookChangedOverManyPassesAndARestart) {
    ::tzset();
    // Not ours: there before the task's first upload of it, which replaces it as it always has.
    fs::create_directories(ServerFolder());
    // vsftpd's anonymous uploads are made by another user.
    fs::permissions(ServerFolder(), fs::perms::all);
    ChangeOnServer(OnServer("a.html"), "someone else's a", EarlierToday());
    Open();
    const std::vector<std::string> names = {"a.html", "b.css", "sub/c.js"};
    uint64_t uploaded = 0;
    for (int round = 1; round <= 4; ++round) {
        for (const std::string& name : names) {
            Edit(name, round);
        }
        uploaded += names.size();
        Await(uploaded);
    }
    EXPECT_EQ(CountHaving(lines, "was changed on the server"), 0u) << ::testing::PrintToString(lines);
    EXPECT_EQ(KeptCopies(ServerFolder()), std::vector<std::string>{});
    EXPECT_EQ(test::ReadLocalFile(OnServer("a.html")), "<p>round 4 of a.html</p>!!!!");

    // A restart reads the record again, with what the server showed after each upload.
    session.reset();
    ASSERT_EQ(world.RecordFiles().size(), 1u);
    EXPECT_TRUE(test::ReadLocalFile(world.RecordFiles()[0]).starts_with("harrowdale catch-up 2\n"));
    lines.clear();
    Open();
    Edit("a.html", 5);
    Await(1);
    EXPECT_EQ(CountHaving(lines, "was changed on the server"), 0u) << ::testing::PrintToString(lines);

    // And it still knows what we left: a change there now is seen.
    const int64_t fixed = EarlierToday();
    ChangeOnServer(OnServer("sub/c.js"), "<p>round 4 of sub/c.js</p>!!!?", fixed);
    Edit("sub/c.js", 6);
    Await(2);
    EXPECT_EQ(
        CountHaving(lines, "sub/c.js was changed on the server since our last upload: kept it as c.server-" +
                               Stamp(fixed) + ".js"),
        1u)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(KeptCopies(ServerFolder()), std::vector<std::string>{});  // it is in sub/
    EXPECT_EQ(KeptCopies(ServerFolder() + "/sub"),
              std::vector<std::string>{"c.server-" + Stamp(fixed) + ".js"});
}

TEST_P(ServerChanges, WithTheCheckOffTheServerCopyIsReplacedAsBefore) {
    SetCheck(false);
    Open();
    world.Write("index.html", "<p>ours, first</p>");
    Await(1);
    ChangeOnServer(OnServer("index.html"), "<p>a fix there</p>", EarlierToday());
    world.Write("index.html", "<p>ours, second</p>");
    Await(2);
    EXPECT_EQ(test::ReadLocalFile(OnServer("index.html")), "<p>ours, second</p>");
    EXPECT_EQ(KeptCopies(ServerFolder()), std::vector<std::string>{});
    EXPECT_EQ(CountHaving(lines, "was changed on the server"), 0u);
    EXPECT_TRUE(alerts->Taken().empty());
}

// The size alone would let this one go: same length, another content, saved there since.
TEST_P(ServerChanges, ADeletionLeavesAFileChangedOnTheServerAtItsOldSize) {
    mirrorDeletes = true;
    Open();
    world.Write("keep.html", "kept here, so the folder is not emptied at once");
    world.Write("gone.html", "<p>ours</p>");
    world.Write("fixed.html", "<p>ours</p>");
    Await(3);
    ChangeOnServer(OnServer("fixed.html"), "<p>fix!</p>", EarlierToday());
    fs::remove(world.Local("gone.html"));
    fs::remove(world.Local("fixed.html"));
    Await(3, 2);
    EXPECT_FALSE(fs::exists(OnServer("gone.html")));
    EXPECT_EQ(test::ReadLocalFile(OnServer("fixed.html")), "<p>fix!</p>");
    EXPECT_EQ(CountHaving(lines, "Not deleting on the server: " + Remote("fixed.html") +
                                     " was changed there since our upload"),
              1u)
        << ::testing::PrintToString(lines);
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerChanges,
                         ::testing::Values(Server::kPyftpdlib, Server::kVsftpd, Server::kSshd), ServerName);

// vsftpd lists an anonymous user a folder nobody may read as empty, with a "226" as for any listing.
// What it holds cannot be compared, and the log says so once instead of checking nothing unseen.
using UnlistedFolder = ServerChanges;

TEST_P(UnlistedFolder, AFolderListedEmptyWhileItHoldsOurFilesIsSaidOnce) {
    fs::create_directories(ServerFolder());
    fs::permissions(ServerFolder(), fs::perms::owner_all | fs::perms::group_write | fs::perms::group_exec |
                                        fs::perms::others_write | fs::perms::others_exec);
    Open();
    world.Write("index.html", "<p>ours, first</p>");
    Await(1);
    world.Write("index.html", "<p>ours, second</p>");
    Await(2);
    EXPECT_EQ(test::ReadLocalFile(OnServer("index.html")), "<p>ours, second</p>");
    EXPECT_EQ(
        CountHaving(lines, "The server's listing of " + base +
                               " on Site shows none of the files just sent there: changes made to them on "
                               "the server cannot be seen before they are replaced"),
        1u)
        << ::testing::PrintToString(lines);
}

INSTANTIATE_TEST_SUITE_P(Vsftpd, UnlistedFolder, ::testing::Values(Server::kVsftpd), ServerName);

// Renames and deletions followed over SFTP, as the FTP servers' tests follow them: a rename is one
// rename (the server's file keeps its inode: nothing was stored again), a folder of 50 files is one
// too, and deletions take the files and the folder they emptied, nothing else.
using SftpMirror = ServerChanges;

TEST_P(SftpMirror, AFileAndAFolderOf50FilesRenamedHereAreOneRenameEach) {
    Open();
    world.Write("index.html", "<p>home</p>");
    for (int i = 0; i < 50; ++i) {
        world.Write("album/p" + std::to_string(100 + i) + ".jpg", "photo " + std::to_string(i));
    }
    Await(51);
    const ino_t page = InodeOf(OnServer("index.html"));
    const ino_t photo = InodeOf(OnServer("album/p120.jpg"));
    ASSERT_NE(page, 0u);

    fs::rename(world.Local("index.html"), world.Local("home.html"));
    fs::rename(world.Local("album"), world.Local("photos"));
    Await(51, 2);
    EXPECT_EQ(
        CountHaving(lines, "Renamed on the server: " + Remote("index.html") + " -> " + Remote("home.html")),
        1u)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(CountHaving(lines, "Renamed on the server: " + Remote("album") + " -> " + Remote("photos")),
              1u);
    EXPECT_EQ(CountHaving(lines, "Uploading: "), 51u);  // the first uploads, none since
    EXPECT_EQ(InodeOf(OnServer("home.html")), page);
    EXPECT_EQ(InodeOf(OnServer("photos/p120.jpg")), photo);
    EXPECT_FALSE(fs::exists(OnServer("index.html")));
    EXPECT_FALSE(fs::exists(OnServer("album")));

    // The record followed, with what the server showed: a save of the renamed page is no alarm.
    world.Write("home.html", "<p>home, again</p>");
    Await(52, 2);
    EXPECT_EQ(test::ReadLocalFile(OnServer("home.html")), "<p>home, again</p>");
    EXPECT_EQ(CountHaving(lines, "was changed on the server"), 0u) << ::testing::PrintToString(lines);
}

TEST_P(SftpMirror, DeletedFilesGoWithTheFolderTheyEmptiedAndNothingElse) {
    mirrorDeletes = true;
    Open();
    world.Write("keep.html", "keep");
    world.Write("old/a.html", "a");
    world.Write("old/deep/b.html", "b");
    Await(3);
    test::WriteLocalFile(OnServer("theirs.html"), "not ours");
    fs::remove_all(world.Local("old"));
    Await(3, 2);
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(OnServer("old")); })) << sshd->Log();
    std::string line;
    while (session->Log().TakeOldest(line)) {
        lines.push_back(line);
    }
    EXPECT_EQ(CountHaving(lines, "Deleted on the server: " + Remote("old/deep/b.html")), 1u)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(CountHaving(lines, "Deleted on the server: " + Remote("old/a.html")), 1u);
    EXPECT_EQ(test::ReadLocalFile(OnServer("theirs.html")), "not ours");
    EXPECT_TRUE(fs::exists(OnServer("keep.html")));
    EXPECT_TRUE(fs::is_directory(base));
}

INSTANTIATE_TEST_SUITE_P(Sshd, SftpMirror, ::testing::Values(Server::kSshd), ServerName);

// The servers of these two know our file from an earlier server of the account's (a site moved):
// the record says what we left, and this server answers the check in its own way.
class ServerChangeAnswers : public ::testing::Test {
protected:
    // index.html uploaded to a plain server, which then gives way to one started with `options`
    // whose copy is another content, changed since.
    void UploadThenMoveTo(const test::PyftpdlibOptions& options) {
        world.StartServer();
        world.WriteProject({world.MakeTask(world.watched, true, "/site")});
        session = std::make_unique<ProjectSession>(world.options);
        ASSERT_EQ(session->OpenDocument(world.project).outcome, OpenOutcome::kOpened);
        ASSERT_TRUE(session->CatchUp().WaitIdle(60s));
        ASSERT_TRUE(WaitUntil([&] { return session->Watcher().Status().folders.size() == 1; }));
        world.Write("index.html", "<p>ours, first</p>");
        Await(1);
        moved = test::FtpTestServer::StartPyftpdlib(options);
        fs::create_directories(moved->LocalPath("/site"));
        ChangeOnServer(moved->LocalPath("/site/index.html"), "<p>a fix there</p>", EarlierToday());
        ASSERT_TRUE(StoreAccount(world.store, "Site", test::AccountFor(moved->Login())));
    }
    void Await(uint64_t uploaded, uint64_t givenUp = 0) {
        EXPECT_TRUE(WaitUntil([&] {
            const UploadQueueStatus status = session->Queue().Status();
            return status.uploaded >= uploaded && status.givenUp >= givenUp && status.pending == 0 &&
                   status.inHand == 0 && !status.inPass;
        }));
        std::string line;
        while (session->Log().TakeOldest(line)) {
            lines.push_back(line);
        }
    }
    CatchUpWorld world;
    std::unique_ptr<test::FtpTestServer> moved;
    std::unique_ptr<ProjectSession> session;
    std::vector<std::string> lines;
};

// A server that lets no one list will not on the next try either: waiting would hold the saves for
// good. They go up as before the check, and the log says why once per pass, not once per file.
TEST_F(ServerChangeAnswers, AFolderTheServerWillNotListIsUploadedUncheckedSaidOncePerPass) {
    test::PyftpdlibOptions options;
    options.refuseList = true;
    UploadThenMoveTo(options);
    world.Write("index.html", "<p>ours, second</p>");
    Await(2);
    EXPECT_EQ(test::ReadLocalFile(moved->LocalPath("/site/index.html")), "<p>ours, second</p>");
    EXPECT_EQ(CountHaving(lines, "Not checked for changes on the server in /site: 550 Listing not allowed."),
              1u)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(KeptCopies(moved->LocalPath("/site")), std::vector<std::string>{});
}

// A listing that breaks off may work at the next try: the file waits, as for any failure that may
// pass, and nothing on the server is touched meanwhile.
TEST_F(ServerChangeAnswers, AListingThatBreaksOffMakesTheFileWaitAndTouchesNothing) {
    test::PyftpdlibOptions options;
    options.silentAfter150 = true;
    UploadThenMoveTo(options);
    ConnectionTimeouts quick;
    quick.reply = 1s;
    quick.transferStall = 1s;
    session->Queue().SetTimeouts(quick);
    world.Write("index.html", "<p>ours, second</p>");
    EXPECT_TRUE(WaitUntil([&] { return session->Queue().Status().kept >= 1; })) << moved->Log();
    EXPECT_EQ(session->Queue().Status().uploaded, 1u);
    EXPECT_EQ(session->Queue().PendingJobs(), 1u);
    EXPECT_EQ(test::ReadLocalFile(moved->LocalPath("/site/index.html")), "<p>a fix there</p>");
    EXPECT_EQ(KeptCopies(moved->LocalPath("/site")), std::vector<std::string>{});
    std::string line;
    while (session->Log().TakeOldest(line)) {
        lines.push_back(line);
    }
    // Waiting, not sent unchecked.
    EXPECT_EQ(CountHaving(lines, "Will retry uploads to Site in "), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(CountHaving(lines, "Not checked for changes"), 0u) << ::testing::PrintToString(lines);
}

// Keeping the server's copy means renaming it; a server that will not rename has it left as it
// is, and our file waits for the user rather than overwrite a change nobody has seen.
TEST_F(ServerChangeAnswers, AChangedCopyThatCannotBeKeptIsNotOverwritten) {
    test::PyftpdlibOptions options;
    options.refuseRename = true;
    UploadThenMoveTo(options);
    world.Write("index.html", "<p>ours, second</p>");
    Await(1, 1);
    EXPECT_EQ(test::ReadLocalFile(moved->LocalPath("/site/index.html")), "<p>a fix there</p>");
    EXPECT_EQ(CountHaving(lines,
                          "/site/index.html was changed on the server since our last upload and could not "
                          "be kept beside it, so it was not overwritten: 502 "),
              1u)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(KeptCopies(moved->LocalPath("/site")), std::vector<std::string>{});
}

}  // namespace
}  // namespace harrowdale
