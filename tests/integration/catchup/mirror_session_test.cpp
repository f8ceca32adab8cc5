// Renames and deletions in a running project, followed on real servers: a rename is one rename on
// the server (the file keeps its inode there: nothing was stored again), a deletion removes only
// what we left there, and every guard keeps the server's files when in doubt.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "catchup_world.h"
#include "servers/account_store.h"
#include "session/project_session.h"

namespace harrowdale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CatchUpWorld;
using test::WaitUntil;

// Returns 0 when the path cannot be read. Two missing files would therefore compare as equal,
// which is why the rename test first asserts that the inode it noted is not 0.
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Every Activity line so far, taken out of the log into `lines`.
void TakeLines(ProjectSession& session, std::vector<std::string>& lines) {
    std::string line;
    while (session.Log().TakeOldest(line)) {
        lines.push_back(line);
    }
}

// Compares whole lines, so the wanted text must be the complete message, paths included.
bool Has(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

std::size_t CountStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.starts_with(prefix); });
}

// A session on a project of one task over the whole site folder, watched and with its record
// begun, whose files written after the open have all arrived.
class MirrorSession {
public:
    // Returns with the project open and its folder watched, so that a test can write files at once
    // and count on them being noticed. The order matters: the project file must exist before the
    // open, and both waits must end before the first write.
    MirrorSession(CatchUpWorld& world, const Task& task, std::chrono::milliseconds gather = 1s)
        : world_(world) {
        world.WriteProject({task});
        // A copy, so that the gathering time set here stays with this session and a second one on
        // the same world starts from the world's own options.
        ProjectSessionOptions options = world.options;
        options.deletionGather = gather;
        session = std::make_unique<ProjectSession>(options);
        EXPECT_EQ(session->OpenDocument(world.project).outcome, OpenOutcome::kOpened);
        // A first run counts the files it finds as already sent. A file written before it has
        // finished could be taken for one of those and never go up.
        EXPECT_TRUE(session->CatchUp().WaitIdle(60s));
        EXPECT_TRUE(WaitUntil([&] { return session->Watcher().Status().folders.size() == 1; }));
    }
    // Waits until `uploaded` files have arrived and `mirrored` renames and deletions are done.
    void Await(uint64_t uploaded, uint64_t mirrored = 0) {
        // The counts are running totals since this session opened, not since the last call: after
        // 51 uploads, two renames are awaited with Await(51, 2). An empty queue with nothing in
        // hand is required too, so that work already queued beyond the expected counts is finished
        // before the test looks.
        EXPECT_TRUE(WaitUntil([&] {
            const UploadQueueStatus status = session->Queue().Status();
            return status.uploaded >= uploaded && status.mirrored >= mirrored && status.pending == 0 &&
                   status.inHand == 0;
        })) << world_.server->Log();
        TakeLines(*session, lines);
    }
    // Held by pointer so that a test can close the session with reset() and then read the record
    // or open the project again, while the server and the collected lines stay.
    std::unique_ptr<ProjectSession> session;
    std::vector<std::string> lines;

private:
    CatchUpWorld& world_;
};

// The parameter chooses the server: true for vsftpd, false for pyftpdlib. The world is a member of
// the fixture, so it outlives the sessions the test bodies create as locals.
class MirrorOnServers : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { world.StartServer(/*vsftpd=*/GetParam()); }
    // With a writable folder of "/pub/", "index.html" becomes "/pub/site/index.html". This is the
    // form in which the log lines name a file; Arrived turns it into a path on the local disk.
    std::string Remote(const std::string& name) const { return world.Writable() + "site/" + name; }
    std::string Arrived(const std::string& name) const { return world.Arrived(Remote(name)); }
    Task SiteTask(bool mirrorDeletes = false) const {
        Task task = world.MakeTask(world.watched, true, world.Writable() + "site");
        task.options.mirrorDeletes = mirrorDeletes;
        return task;
    }
    CatchUpWorld world;
};

TEST_P(MirrorOnServers, AFileAndAFolderOf50FilesRenamedHereAreOneRenameEachOnTheServer) {
    MirrorSession run(world, SiteTask());
    world.Write("index.html", "<p>home</p>");
    for (int i = 0; i < 50; ++i) {
        world.Write("album/p" + std::to_string(100 + i) + ".jpg", "photo " + std::to_string(i));
    }
    // One page and 50 photos make 51 uploads. They must have arrived before the renames below, or
    // there would be nothing on the server to rename.
    run.Await(51);
    const ino_t page = InodeOf(Arrived("index.html"));
    // The photo with i = 20, from the middle of the folder, stands for the others.
    const ino_t photo = InodeOf(Arrived("album/p120.jpg"));
    ASSERT_NE(page, 0u);

    fs::rename(world.Local("index.html"), world.Local("home.html"));
    fs::rename(world.Local("album"), world.Local("photos"));
    // The upload total stays at 51 and two renames are added: the folder counts as one, although
    // 50 files move with it.
    run.Await(51, 2);
    EXPECT_TRUE(
        Has(run.lines, "Renamed on the server: " + Remote("index.html") + " -> " + Remote("home.html")))
        << ::testing::PrintToString(run.lines);
    EXPECT_TRUE(Has(run.lines, "Renamed on the server: " + Remote("album") + " -> " + Remote("photos")));
    EXPECT_EQ(CountStarting(run.lines, "Uploading: "), 51u);  // the first uploads, none since
    EXPECT_EQ(InodeOf(Arrived("home.html")), page);
    EXPECT_EQ(InodeOf(Arrived("photos/p120.jpg")), photo);
    EXPECT_FALSE(fs::exists(Arrived("index.html")));
    EXPECT_FALSE(fs::exists(Arrived("album")));
    EXPECT_EQ(run.session->Queue().Status().uploaded, 51u);

    // The record follows: the next open has nothing to send, and knows the new names.
    run.session.reset();
    ASSERT_EQ(world.RecordFiles().size(), 1u);
    const std::string record = test::ReadLocalFile(world.RecordFiles()[0]);
    // The space before and the newline after tie the match to a whole name, so a longer name that
    // merely ends in "home.html" does not pass.
    EXPECT_NE(record.find(" home.html\n"), std::string::npos);
    // The last photo, i = 49: the names in the record were changed to the end of the folder.
    EXPECT_NE(record.find(" photos/p149.jpg\n"), std::string::npos);
    EXPECT_EQ(record.find("album/"), std::string::npos);
    EXPECT_EQ(record.find("index.html"), std::string::npos);
}

TEST_P(MirrorOnServers, EditorSavesUploadAndMovesOutOfTheFilterDeleteWithDeletionsOn) {
    MirrorSession run(world, SiteTask(/*mirrorDeletes=*/true));
    world.Write("page.html", "first");
    world.Write("draft.html", "draft");
    run.Await(2);

    // An atomic save: a temporary name the task does not take, renamed onto the page.
    world.Write("page.html.tmp", "second, saved by an editor");
    // The server never had the temporary name, so this rename cannot be repeated there and has to
    // arrive as the third upload, with the new content.
    fs::rename(world.Local("page.html.tmp"), world.Local("page.html"));
    run.Await(3);
    EXPECT_EQ(test::ReadLocalFile(Arrived("page.html")), "second, saved by an editor");

    // Moved out of the filter: the server keeps no copy of what the task no longer takes.
    fs::rename(world.Local("draft.html"), world.Local("draft.tmp"));
    // No further upload is expected, so the total stays at 3; the one mirrored job is the deletion
    // of draft.html.
    run.Await(3, 1);
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(Arrived("draft.html")); })) << world.server->Log();
    // Takes up what was logged after Await last emptied the log.
    TakeLines(*run.session, run.lines);
    EXPECT_TRUE(Has(run.lines, "Deleted on the server: " + Remote("draft.html")))
        << ::testing::PrintToString(run.lines);
    // The rename must not be repeated on the server either, which would leave the draft there
    // under a name the task excludes.
    EXPECT_FALSE(fs::exists(Arrived("draft.tmp")));
    EXPECT_TRUE(fs::exists(Arrived("page.html")));
}

TEST_P(MirrorOnServers, DeletedFilesGoFromTheServerWithTheFolderTheyEmptiedAndNothingElse) {
    MirrorSession run(world, SiteTask(/*mirrorDeletes=*/true));
    world.Write("keep.html", "keep");
    world.Write("old/a.html", "a");
    world.Write("old/deep/b.html", "b");
    world.Write("changed.html", "ours");
    world.Write("resaved.html", "first");
    run.Await(5);
    // Someone else's file in our folder, and one of ours changed on the server since.
    test::WriteLocalFile(Arrived("theirs.html"), "not ours");
    // Longer than the four bytes we uploaded, so the size alone already tells that the file is no
    // longer ours.
    test::WriteLocalFile(Arrived("changed.html"), "fixed on the server, and longer");

    fs::remove_all(world.Local("old"));
    fs::remove(world.Local("changed.html"));
    // A save that deletes, then writes the file again.
    fs::remove(world.Local("resaved.html"));
    world.Write("resaved.html", "second");
    // The sixth upload is the second content of resaved.html, which must not count as deleted. The
    // three mirrored jobs are the two files below old and changed.html, whose job counts as done
    // although the server's file is kept.
    run.Await(6, 3);
    // The emptied folder is not among the counted jobs, so its removal is waited for separately.
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(Arrived("old")); })) << world.server->Log();
    TakeLines(*run.session, run.lines);
    EXPECT_TRUE(Has(run.lines, "Deleted on the server: " + Remote("old/deep/b.html")))
        << ::testing::PrintToString(run.lines);
    EXPECT_TRUE(Has(run.lines, "Not deleting on the server: " + Remote("changed.html") +
                                   " was changed there since our upload"));
    EXPECT_EQ(test::ReadLocalFile(Arrived("changed.html")), "fixed on the server, and longer");
    EXPECT_EQ(test::ReadLocalFile(Arrived("resaved.html")), "second");
    EXPECT_EQ(test::ReadLocalFile(Arrived("theirs.html")), "not ours");
    EXPECT_TRUE(fs::exists(Arrived("keep.html")));
    // The task's own remote folder stays, as it still holds files.
    EXPECT_TRUE(fs::is_directory(world.Arrived(world.Writable() + "site")));
}

TEST_P(MirrorOnServers, WithoutTheOptionNothingIsEverDeleted) {
    MirrorSession run(world, SiteTask(/*mirrorDeletes=*/false));
    world.Write("a.html", "a");
    run.Await(1);
    fs::remove(world.Local("a.html"));
    world.Write("b.html", "b");  // something that does arrive, after the deletion was seen
    run.Await(2);
    EXPECT_TRUE(fs::exists(Arrived("a.html")));
    // A deletion that was tried and then held back by a check would be counted as well, so 0 shows
    // that none was even tried.
    EXPECT_EQ(run.session->Queue().Status().mirrored, 0u);
}

TEST_P(MirrorOnServers, RenamesAndDeletionsWhileStoppedAreCaughtUpAtTheNextOpen) {
    {
        MirrorSession run(world, SiteTask(/*mirrorDeletes=*/true));
        world.Write("before.html", "renamed while stopped");
        // A size of its own: file times are coarse here, and two files of one size written in one
        // tick could be either one renamed.
        world.Write("gone.html", "deleted while we were stopped");
        world.Write("stays.html", "stays");
        run.Await(3);
    }
    // The first session is closed by now, but the server belongs to the fixture and keeps running,
    // so its files can still be examined.
    const ino_t renamed = InodeOf(Arrived("before.html"));
    fs::rename(world.Local("before.html"), world.Local("after.html"));
    fs::remove(world.Local("gone.html"));

    MirrorSession run(world, SiteTask(/*mirrorDeletes=*/true));
    // A new session counts from zero: one rename and one deletion make 2, and no upload is
    // expected. Both can come only from comparing the folder with the record the first session
    // left, since nobody was watching when they happened.
    run.Await(0, 2);
    EXPECT_EQ(InodeOf(Arrived("after.html")), renamed);
    EXPECT_FALSE(fs::exists(Arrived("before.html")));
    EXPECT_FALSE(fs::exists(Arrived("gone.html")));
    EXPECT_TRUE(fs::exists(Arrived("stays.html")));
    // Had the renamed file been sent again under its new name, this would be 1.
    EXPECT_EQ(run.session->Queue().Status().uploaded, 0u);
}

INSTANTIATE_TEST_SUITE_P(Servers, MirrorOnServers, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "vsftpd" : "pyftpdlib"; });

// Servers that will not rename: the rename becomes the uploads it stood for.
struct RefusingCase {
    // Becomes the last part of the test's name, so it must be unique among the cases.
    const char* name;
    bool vsftpd;
};

class MirrorRefused : public ::testing::TestWithParam<RefusingCase> {};

TEST_P(MirrorRefused, ARenameTheServerRefusesUploadsTheNewNamesAndDeletesTheOldWithDeletionsOn) {
    CatchUpWorld world;
    // Started here rather than through StartServer, which passes no options to vsftpd. The login
    // therefore has to be stored by hand, under the account name MakeTask uses.
    world.server = GetParam().vsftpd ? test::FtpTestServer::StartVsftpd({.refuseRename = true})
                                     : test::FtpTestServer::StartPyftpdlib({.refuseRename = true});
    ASSERT_TRUE(StoreAccount(world.store, "Site", test::AccountFor(world.server->Login())));
    Task task = world.MakeTask(world.watched, true, world.Writable() + "site");
    task.options.mirrorDeletes = true;
    MirrorSession run(world, task);
    world.Write("a.html", "a");
    world.Write("album/1.jpg", "one");
    world.Write("album/2.jpg", "two");
    run.Await(3);

    fs::rename(world.Local("a.html"), world.Local("b.html"));
    fs::rename(world.Local("album"), world.Local("photos"));
    const std::string remote = world.Writable() + "site/";
    // Await(6) asks for no mirrored jobs and could return before the old names are deleted, so the
    // server's disk is watched for that first.
    EXPECT_TRUE(WaitUntil([&] {
        return fs::exists(world.Arrived(remote + "photos/2.jpg")) &&
               !fs::exists(world.Arrived(remote + "a.html")) && !fs::exists(world.Arrived(remote + "album"));
    })) << world.server->Log();
    // Three first uploads and three more under the new names: b.html and the two photos.
    run.Await(6);
    EXPECT_EQ(test::ReadLocalFile(world.Arrived(remote + "b.html")), "a");
    EXPECT_EQ(test::ReadLocalFile(world.Arrived(remote + "photos/1.jpg")), "one");
    // One line for the file and one for the folder: a refused folder rename is reported once, not
    // for each file in it.
    EXPECT_EQ(CountStarting(run.lines, "Not renamed on the server, uploading instead: "), 2u)
        << ::testing::PrintToString(run.lines);
}

INSTANTIATE_TEST_SUITE_P(Servers, MirrorRefused,
                         ::testing::Values(RefusingCase{"pyftpdlib", false}, RefusingCase{"vsftpd", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The guards do not depend on the server: pyftpdlib alone.
class MirrorGuards : public ::testing::Test {
protected:
    void SetUp() override { world.StartServer(); }
    std::string Arrived(const std::string& name) const { return world.Arrived("/site/" + name); }
    Task SiteTask() const {
        Task task = world.MakeTask(world.watched, true, "/site");
        // The name turns up in the reasons for held deletions, which the tests below compare word
        // for word.
        task.name = "Blog";
        task.options.mirrorDeletes = true;
        return task;
    }
    CatchUpWorld world;
};

TEST_F(MirrorGuards, ATaskFolderThatWentAwayDeletesNothing) {
    MirrorSession run(world, SiteTask());
    world.Write("a.html", "a");
    world.Write("sub/b.html", "b");
    run.Await(2);
    // Takes the watched folder itself away with its files, which must not be read as the user
    // deleting each of them.
    fs::remove_all(world.watched);
    EXPECT_TRUE(WaitUntil([&] {
        // Reading the log empties it, so the lines are gathered in run.lines across the tries. The
        // message is what can be waited for here, because no job is ever counted.
        TakeLines(*run.session, run.lines);
        return Has(run.lines, "Not deleting on the server: " + world.watched + " is missing");
    })) << ::testing::PrintToString(run.lines);
    EXPECT_TRUE(fs::exists(Arrived("a.html")));
    EXPECT_TRUE(fs::exists(Arrived("sub/b.html")));
    EXPECT_EQ(run.session->Queue().Status().mirrored, 0u);
}

TEST_F(MirrorGuards, MoreThanTwentyAtOnceAreHeldUntilTheUserSays) {
    // Long enough that a loaded machine cannot split the 25 deletions into two batches.
    MirrorSession run(world, SiteTask(), 3s);
    for (int i = 0; i < 40; ++i) {
        world.Write("f" + std::to_string(i) + ".html", "x");
    }
    run.Await(40);
    // Of 40 files 15 remain, so the folder is not emptied and the limit of 20 is the one reason to
    // hold the batch.
    for (int i = 0; i < 25; ++i) {
        fs::remove(world.Local("f" + std::to_string(i) + ".html"));
    }
    ASSERT_TRUE(WaitUntil([&] { return run.session->Mirror().Held().size() == 1; }));
    // A copy, so its reason and jobs can still be read whatever later happens to the list.
    const HeldDeletions held = run.session->Mirror().Held()[0];
    EXPECT_EQ(held.jobs.size(), 25u);
    EXPECT_EQ(held.reason, "Holding 25 deletions for Blog: more than 20 at once");
    TakeLines(*run.session, run.lines);
    EXPECT_TRUE(Has(run.lines, held.reason));
    EXPECT_TRUE(fs::exists(Arrived("f3.html")));

    // The argument is the position in the list of held batches. Once released, the 25 deletions
    // run as usual and bring the mirrored count to 25, with the uploads still at 40.
    ASSERT_TRUE(run.session->Mirror().DeleteHeld(0));
    run.Await(40, 25);
    EXPECT_FALSE(fs::exists(Arrived("f3.html")));
    // f0 to f24 were deleted here, so f3 goes from the server and f30 stays.
    EXPECT_TRUE(fs::exists(Arrived("f30.html")));
    EXPECT_TRUE(run.session->Mirror().Held().empty());
}

TEST_F(MirrorGuards, AFolderEmptiedInOneGoIsHeldAndKeptOnTheServerWhenTheUserSaysSo) {
    // The longer gathering time keeps the three deletions in one batch. Three is far below the
    // limit of 20, so it is the emptied folder that gets them held.
    MirrorSession run(world, SiteTask(), 3s);
    world.Write("a.html", "a");
    world.Write("b.html", "b");
    world.Write("c/d.html", "d");
    run.Await(3);
    fs::remove(world.Local("a.html"));
    fs::remove(world.Local("b.html"));
    fs::remove_all(world.Local("c"));
    ASSERT_TRUE(WaitUntil([&] { return run.session->Mirror().Held().size() == 1; }));
    EXPECT_EQ(run.session->Mirror().Held()[0].reason,
              "Holding 3 deletions for Blog: " + world.watched + " was emptied at once");
    ASSERT_TRUE(run.session->Mirror().KeepHeld(0));
    EXPECT_TRUE(fs::exists(Arrived("a.html")));
    EXPECT_TRUE(fs::exists(Arrived("c/d.html")));

    // Kept files are forgotten: the next open does not ask about them again.
    run.session.reset();
    MirrorSession again(world, SiteTask());
    EXPECT_TRUE(again.session->CatchUp().WaitIdle(60s));
    // Had the record kept the three names, this open would find them missing from the folder and
    // hold their deletion again.
    EXPECT_TRUE(again.session->Mirror().Held().empty());
    EXPECT_EQ(again.session->Queue().Status().pending, 0u);
}

TEST_F(MirrorGuards, TheTrashOptionMovesDeletedFilesIntoADatedFolderOnTheServer) {
    Account account = test::AccountFor(world.server->Login());
    account.trash_deleted = true;
    // Replaces the account that SetUp stored under this name, before the session opens.
    ASSERT_TRUE(StoreAccount(world.store, "Site", account));
    MirrorSession run(world, SiteTask());
    // Keeps the watched folder from being emptied by the one deletion below, which would be held
    // instead of carried out.
    world.Write("keep.html", "keep");
    world.Write("pages/old.html", "undo me");
    run.Await(2);
    fs::remove(world.Local("pages/old.html"));
    // A move to the trash counts as a mirrored job, just as a deletion does.
    run.Await(2, 1);
    char day[16];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    // The whole remote path is repeated below the day's folder, so /site/pages/old.html keeps its
    // folders there. The day is taken in local time.
    const std::string trashed = std::string("/.harrowdale-trash/") + day + "/site/pages/old.html";
    EXPECT_EQ(test::ReadLocalFile(world.Arrived(trashed)), "undo me") << ::testing::PrintToString(run.lines);
    // The folder that lost its last file goes too, as with a plain deletion.
    EXPECT_FALSE(fs::exists(Arrived("pages")));
    EXPECT_TRUE(Has(run.lines, "Moved to the trash on the server: /site/pages/old.html -> " + trashed));
}

}  // namespace
}  // namespace harrowdale
