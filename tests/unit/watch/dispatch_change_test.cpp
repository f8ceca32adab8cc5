/*
 * Drives DispatchChange with one reported change at a time and checks which uploads, renames and
 * removals come out of it. The fixture builds a small site folder on disk, and each test fills the
 * task list. DispatchChange matches the reporting folder against that list, and RecordingPusher,
 * or RecordingMirror where a test sets one, writes down what it is asked to do. The recorders are
 * reached through pointers in the shared context, so they must be in place before Dispatch is
 * called. Two tables cover the actions without and with a mirror, and JoinPath and
 * HasImageExtension are tested on their own.
 */
#include "watch/dispatch_change.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/ftp_servers.h"

namespace harrowdale {
namespace {

// One upload request flattened for comparison. A plain upload is stored with both size limits at
// 0, so comparing against an expected plain entry also shows that no reduction was requested.
struct Pushed {
    bool image;
    std::string account;
    std::string local;
    std::string remote;
    int32_t maxWidth;
    int32_t maxHeight;

    // Compares all six fields, including the two size limits that the printed form leaves out. Two
    // entries can therefore print alike in a failure message and still differ.
    bool operator==(const Pushed&) const = default;
};

// Lets the test library print entries readably when a comparison fails. Without it a mismatch in a
// vector of Pushed would show as raw bytes.
std::ostream& operator<<(std::ostream& out, const Pushed& p) {
    return out << (p.image ? "image " : "plain ") << p.account << " " << p.local << " -> " << p.remote;
}

class RecordingPusher : public UploadPusher {
public:
    // Adds one entry to pushed and one to folders, so index i in both lists belongs to the same
    // request. PushImage keeps the same rule, and a new overload here has to do so too.
    void Push(const std::string& account, const std::string& localPath, const std::string& remotePath,
              uint32_t extraFlags, const std::string& watchedFolder, const ServerPermissions&) override {
        // Checked inside the recorder so that every test using it also verifies that a dispatched
        // change carries no extra flags.
        EXPECT_EQ(extraFlags, 0u);
        pushed.push_back({false, account, localPath, remotePath, 0, 0});
        folders.push_back(watchedFolder);
    }
    void PushImage(const std::string& account, const std::string& localPath, const std::string& remotePath,
                   int32_t maxWidth, int32_t maxHeight, uint32_t extraFlags, const std::string& watchedFolder,
                   const ServerPermissions&) override {
        EXPECT_EQ(extraFlags, 0u);
        pushed.push_back({true, account, localPath, remotePath, maxWidth, maxHeight});
        folders.push_back(watchedFolder);
    }
    // Kept apart from pushed, so a job arriving by this route does not alter the lists the tests
    // compare.
    void PushChange(const UploadJob& job) override { changes.push_back(job); }
    std::vector<Pushed> pushed;
    std::vector<std::string> folders;  // the task's watched folder, one per push
    std::vector<UploadJob> changes;
};

// Builds a task that watches its folder with subfolders, with only the fields a test cares about
// filled in. Everything else, such as the image size limits, keeps the defaults of Task.
Task MakeTask(const std::string& folder, const std::string& account, const std::string& remote,
              bool reduce = false) {
    Task task;
    // The flag has to equal the one in the reporting target. Dispatch reports with true, so a task
    // left at true matches and one set to false is passed over.
    task.source = {folder, true};
    task.account = account;
    task.remoteFolder = remote;
    task.reduceImages = reduce ? 1 : 0;
    return task;
}

// A site folder with a subfolder and a folder whose name the filter would accept.
class DispatchChangeTest : public ::testing::Test {
protected:
    // Gives every test its own site with one real file and two real folders. The names in many
    // cases are not on disk at all, which matters because only a name that exists as a folder is
    // held back from upload.
    void SetUp() override {
        site = dir.path() + "/site";
        ::mkdir(site.c_str(), 0755);
        ::mkdir((site + "/img").c_str(), 0755);
        ::mkdir((site + "/pages.html").c_str(), 0755);
        test::WriteLocalFile(site + "/index.html", "<p>");
        // The context keeps addresses of the fixture's members, so tasks appended after this point
        // are still seen by Dispatch.
        context.tasks = &tasks;
        context.uploads = &pusher;
    }
    // Reports a change as coming from the site watched with subfolders. A null newName means that
    // the change carries no second name; for a rename, name is the old one and newName the new
    // one.
    void Dispatch(const std::string& name, ChangeAction action, const std::string* newName = nullptr) {
        const WatchTarget target{site, true};
        DispatchChange(&context, &target, &name, newName, action);
    }

    test::TempDir dir;
    std::string site;
    WatchList tasks;
    RecordingPusher pusher;
    DispatchContext context;
};

// Four tasks are listed and two get a job. The trailing slash of the second makes no difference to
// the match, the third watches the parent folder, and the fourth differs only in its subfolder
// flag. On the remote side \"/www/\" plus \"index.html\" gives \"/www/index.html\" with a single
// slash.
TEST_F(DispatchChangeTest, OneJobPerMatchingTaskInListOrder) {
    tasks.Append(MakeTask(site, "main", "/public_html"));
    tasks.Append(MakeTask(site + "/", "mirror", "/www/"));  // written differently, same folder
    tasks.Append(MakeTask(dir.path(), "other", "/x"));      // another folder
    Task flat = MakeTask(site, "flat", "/flat");
    flat.source.includeSubfolders = false;  // not the reporting folder's flag
    tasks.Append(flat);
    Dispatch("index.html", ChangeAction::Modified);
    // The vectors are compared in order, so this also fixes that jobs follow the order of the task
    // list.
    EXPECT_EQ(pusher.pushed, (std::vector<Pushed>{
                                 {false, "main", site + "/index.html", "/public_html/index.html", 0, 0},
                                 {false, "mirror", site + "/index.html", "/www/index.html", 0, 0},
                             }));
    // Each job carries its own task's folder as the task names it: links are judged against it.
    EXPECT_EQ(pusher.folders, (std::vector<std::string>{site, site + "/"}));
}

// One row of the table below: a reported change and the uploads it must lead to. An empty expected
// list means that the change is dropped.
struct ActionCase {
    const char* what;
    ChangeAction action;
    std::string name;
    std::string newName;  // empty: none
    bool reduce;
    std::vector<Pushed> expected;  // "SITE" in local stands for the site folder
};

// Deriving from the fixture gives each row a fresh site folder, task list and recorder, so rows
// cannot influence one another.
class DispatchChangeActions : public DispatchChangeTest, public ::testing::WithParamInterface<ActionCase> {};

// Runs one row against a single task for the whole site and compares everything that was queued.
TEST_P(DispatchChangeActions, QueuesWhatTheActionAsks) {
    const ActionCase& c = GetParam();
    // The reduce flag also picks the remote folder. Rows with reduction use \"/public_html\" and
    // expect absolute remote paths, while the others use an empty folder and expect paths such as
    // \"img/logo.gif\" without a leading slash.
    tasks.Append(MakeTask(site, "main", c.reduce ? "/public_html" : "", c.reduce));
    Dispatch(c.name, c.action, c.newName.empty() ? nullptr : &c.newName);
    std::vector<Pushed> expected = c.expected;
    for (auto& p : expected) {
        // Swaps the four letters of \"SITE\" for the real temporary path, which is not known when
        // the table is built. \"SITE/img/logo.gif\" becomes the site path followed by
        // \"/img/logo.gif\", so every expected local path must begin with that word.
        p.local.replace(0, 4, site);
    }
    EXPECT_EQ(pusher.pushed, expected) << c.what;
}

// The filter judges the name the file ends up with: a rename from \".index.tmp\" to \"index.html\"
// uploads, and one from \"index.html\" to \"index.bak\" does not. \"pages.html\" passes the filter
// by name but is a folder on disk, so it yields nothing. The limits 640 and 480 arrive although
// MakeTask sets only the reduce flag, so they are what a task has when nobody chose a size.
INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchChangeActions,
    ::testing::Values(
        ActionCase{"added file, empty remote folder stays relative",
                   ChangeAction::Added,
                   "img/logo.gif",
                   "",
                   false,
                   {{false, "main", "SITE/img/logo.gif", "img/logo.gif", 0, 0}}},
        ActionCase{"image reduced when the task asks",
                   ChangeAction::Modified,
                   "img/photo.png",
                   "",
                   true,
                   {{true, "main", "SITE/img/photo.png", "/public_html/img/photo.png", 640, 480}}},
        ActionCase{"not every image type is reduced",
                   ChangeAction::Modified,
                   "photo.gif",
                   "",
                   true,
                   {{false, "main", "SITE/photo.gif", "/public_html/photo.gif", 0, 0}}},
        ActionCase{"no reduction asked: plain job",
                   ChangeAction::Added,
                   "photo.jpg",
                   "",
                   false,
                   {{false, "main", "SITE/photo.jpg", "photo.jpg", 0, 0}}},
        ActionCase{"a file already gone is still queued",
                   ChangeAction::Added,
                   "gone.html",
                   "",
                   false,
                   {{false, "main", "SITE/gone.html", "gone.html", 0, 0}}},
        ActionCase{"folders are never uploaded", ChangeAction::Added, "pages.html", "", false, {}},
        ActionCase{"filter rejects", ChangeAction::Added, "notes.tmp", "", false, {}},
        ActionCase{"removal queues nothing", ChangeAction::Removed, "index.html", "", false, {}},
        ActionCase{"old name of a rename queues nothing",
                   ChangeAction::RenamedOldName,
                   "index.html",
                   "x.html",
                   false,
                   {}},
        ActionCase{"editor save: the new name of a rename is uploaded",
                   ChangeAction::RenamedNewName,
                   ".index.tmp",
                   "index.html",
                   false,
                   {{false, "main", "SITE/index.html", "index.html", 0, 0}}},
        ActionCase{"rename to an image name is reduced like an added image",
                   ChangeAction::RenamedNewName,
                   "x.tmp",
                   "img/a.jpeg",
                   true,
                   {{true, "main", "SITE/img/a.jpeg", "/public_html/img/a.jpeg", 640, 480}}},
        ActionCase{"rename to a name the filter rejects",
                   ChangeAction::RenamedNewName,
                   "index.html",
                   "index.bak",
                   false,
                   {}},
        ActionCase{"rename of a folder", ChangeAction::RenamedNewName, "old", "pages.html", false, {}},
        ActionCase{"rename without a new name", ChangeAction::RenamedNewName, "index.html", "", false, {}}));

// The target and the name are pointers and either may be null. The task here would match and the
// name would be accepted, so the empty result can only come from the missing argument.
TEST_F(DispatchChangeTest, AbsentTargetOrNameIsIgnored) {
    tasks.Append(MakeTask(site, "main", "/"));
    const std::string name = "index.html";
    const WatchTarget target{site, true};
    DispatchChange(&context, nullptr, &name, nullptr, ChangeAction::Added);
    DispatchChange(&context, &target, nullptr, nullptr, ChangeAction::Added);
    EXPECT_TRUE(pusher.pushed.empty());
}

// The separator is added only if the folder is not empty and does not already end in one. A
// closing backslash counts as a separator too, as in the \"C:\\Site\\\" row. Separators inside the
// name are left as they are, and an empty folder returns the bare name, which keeps it relative.
TEST(JoinPathTest, AddsASeparatorOnlyWhenNeeded) {
    struct Case {
        std::string folder, name, joined;
    };
    for (const Case& c : std::vector<Case>{{"/site", "a.html", "/site/a.html"},
                                           {"/site/", "a.html", "/site/a.html"},
                                           {"C:\\Site\\", "img\\a.png", "C:\\Site\\img\\a.png"},
                                           {"", "img/a.png", "img/a.png"},
                                           {"/public_html", "a\\b.html", "/public_html/a\\b.html"}}) {
        EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
    }
}

// The extension is matched without regard to case and only at the end of the last path part:
// \"a.png.gif\" and \"a.png/readme\" are not images, and \"png\" without a dot is not one either.
// The last two rows pin a length limit: 255 characters before \".png\" are accepted and 256 are
// not.
TEST(ImageExtensionTest, RecognisesTheFourTypesOnly) {
    struct Case {
        std::string path;
        bool image;
    };
    for (const Case& c : std::vector<Case>{{"/s/a.jpg", true},
                                           {"/s/a.JPEG", true},
                                           {"/s/a.Png", true},
                                           {"/s/a.bmp", true},
                                           {"/s/a.gif", false},
                                           {"/s/a.png.gif", false},
                                           {"/s/a.png/readme", false},
                                           {"/s/png", false},
                                           {"/s/" + std::string(255, 'x') + ".png", true},
                                           {"/s/" + std::string(256, 'x') + ".png", false}}) {
        EXPECT_EQ(HasImageExtension(c.path), c.image) << c.path;
    }
}

}  // namespace
}  // namespace harrowdale

namespace harrowdale {
namespace {

TEST_F(DispatchChangeTest, OnlyTheTypedRemoteFolderGetsSlashes) {
    // A backslash is an ordinary character of a Linux file name: a\b.html must arrive as a\b.html,
    // not as b.html in a new folder "a". A folder typed the Windows way still works.
    tasks.Append(MakeTask(site, "main", "\\www\\site", false));
    // No such file is created first. A name missing from disk is still queued, so the path
    // handling can be checked without making the file.
    Dispatch("a\\b.html", ChangeAction::Added, nullptr);
    std::vector<Pushed> expected = {{false, "main", site + "/a\\b.html", "/www/site/a\\b.html", 0, 0}};
    EXPECT_EQ(pusher.pushed, expected);
}

// What a task that follows renames and deletions on the server hands over, and what it still
// uploads itself.
class RecordingMirror : public ChangeMirror {
public:
    // The return value decides what happens next: true means the rename was dealt with, false
    // makes the dispatcher upload the new name itself. The \" (folder)\" suffix lets one list of
    // strings show whether a folder was announced.
    bool Renamed(const Task&, const std::string& oldName, const std::string& newName, bool folder) override {
        renamed.push_back(oldName + " -> " + newName + (folder ? " (folder)" : ""));
        return takesRenames;
    }
    void Removed(const Task&, const std::string& name) override { removed.push_back(name); }
    // Lands in the same list as single removals, so a test sees the names but not which of the two
    // calls brought them.
    void RemovedWhileStopped(const Task&, const std::vector<std::string>& names) override {
        removed.insert(removed.end(), names.begin(), names.end());
    }
    // Answers for every rename until a test changes it, so it must be set before Dispatch is
    // called.
    bool takesRenames = true;
    std::vector<std::string> renamed;
    std::vector<std::string> removed;
};

using Names = std::vector<std::string>;

// With no mirror set, a renamed folder is handled by walking it under its new name and queueing
// each accepted file. \"album\" never exists on disk, as only the new name is looked up.
// \"notes.tmp\" is left out by the filter, and \"photos/2026/b.jpg\" has to come before
// \"photos/a.jpg\" because the comparison is ordered.
TEST_F(DispatchChangeTest, AFolderRenamedWithoutAServerRenameUploadsEveryAcceptedFileUnderItsNewName) {
    ::mkdir((site + "/photos").c_str(), 0755);
    ::mkdir((site + "/photos/2026").c_str(), 0755);
    test::WriteLocalFile(site + "/photos/a.jpg", "a");
    test::WriteLocalFile(site + "/photos/2026/b.jpg", "b");
    test::WriteLocalFile(site + "/photos/notes.tmp", "excluded");
    tasks.Append(MakeTask(site, "main", "/www"));
    const std::string newName = "photos";
    Dispatch("album", ChangeAction::RenamedNewName, &newName);
    EXPECT_EQ(pusher.pushed, (std::vector<Pushed>{
                                 {false, "main", site + "/photos/2026/b.jpg", "/www/photos/2026/b.jpg", 0, 0},
                                 {false, "main", site + "/photos/a.jpg", "/www/photos/a.jpg", 0, 0},
                             }));

    // A task that watches no subfolders has nothing below its own folder to send.
    pusher.pushed.clear();
    Task flat = MakeTask(site, "flat", "/flat");
    // Changed together with the target below, which also says false. The two must agree, or the
    // list would stay empty merely because no task matched and the test would prove nothing about
    // subfolders.
    flat.source.includeSubfolders = false;
    tasks.Clear();
    tasks.Append(flat);
    const WatchTarget flatTarget{site, false};
    const std::string album = "album";
    // Called directly because the Dispatch helper reports with subfolders included, which this
    // task would not match.
    DispatchChange(&context, &flatTarget, &album, &newName, ChangeAction::RenamedNewName);
    EXPECT_TRUE(pusher.pushed.empty());
}

// One row for a task with a mirror. mirrorDeletes is the task's own setting, whereas mirrorTakesIt
// is the answer the recorder gives when asked to rename.
struct MirrorCase {
    const char* what;
    ChangeAction action;
    std::string name;
    std::string newName;
    bool mirrorDeletes;
    bool mirrorTakesIt;
    Names renamed;   // what the mirror was asked to rename
    Names removed;   // what it was told is gone
    Names uploaded;  // the local names uploaded, relative to the site
};

class DispatchToMirror : public DispatchChangeTest, public ::testing::WithParamInterface<MirrorCase> {};

// Runs one row and checks the three outcomes separately: renames asked for, names reported gone,
// and files uploaded. Every list is compared even when it should be empty, so an extra upload
// beside a successful rename fails the row.
TEST_P(DispatchToMirror, HandsRenamesAndRemovalsOverAsTheTaskAsks) {
    const MirrorCase& c = GetParam();
    ::mkdir((site + "/album").c_str(), 0755);
    // The folder rows rename \"photos\" to \"album\", so the folder is created under its new name,
    // as it would be found after a real rename.
    test::WriteLocalFile(site + "/album/a.jpg", "a");
    Task task = MakeTask(site, "main", "/www");
    task.options.mirrorDeletes = c.mirrorDeletes;
    tasks.Append(task);
    RecordingMirror mirror;
    mirror.takesRenames = c.mirrorTakesIt;
    // The mirror lives only as long as this test body. That is enough because Dispatch is the last
    // thing here to use the context.
    context.mirror = &mirror;
    Dispatch(c.name, c.action, c.newName.empty() ? nullptr : &c.newName);
    Names uploaded;
    for (const Pushed& p : pusher.pushed) {
        // Drops the site path and the slash after it, so the table can say \"album/a.jpg\"
        // whatever the temporary folder is called.
        uploaded.push_back(p.local.substr(site.size() + 1));
    }
    EXPECT_EQ(mirror.renamed, c.renamed) << c.what;
    EXPECT_EQ(mirror.removed, c.removed) << c.what;
    EXPECT_EQ(uploaded, c.uploaded) << c.what;
}

// A rename goes to the mirror only when the filter accepts both names. If the mirror declines, the
// new name is uploaded, and the old one is reported gone only with deletions on. If just the new
// name is accepted, it is a plain upload; if just the old one is, it is a removal or, with
// deletions off, nothing. Folders follow the same path, with a declined rename uploading the files
// inside: \"photos\" goes and \"album/a.jpg\" is sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchToMirror,
    ::testing::Values(
        MirrorCase{"a file renamed, both names accepted: the mirror renames it",
                   ChangeAction::RenamedNewName,
                   "old.html",
                   "index.html",
                   false,
                   true,
                   {"old.html -> index.html"},
                   {},
                   {}},
        MirrorCase{"the server's copy is not ours: the new name is uploaded",
                   ChangeAction::RenamedNewName,
                   "old.html",
                   "index.html",
                   false,
                   false,
                   {"old.html -> index.html"},
                   {},
                   {"index.html"}},
        MirrorCase{"not ours, deletions on: the old name goes as well",
                   ChangeAction::RenamedNewName,
                   "old.html",
                   "index.html",
                   true,
                   false,
                   {"old.html -> index.html"},
                   {"old.html"},
                   {"index.html"}},
        MirrorCase{"an editor's save from a name the filter rejects is an upload",
                   ChangeAction::RenamedNewName,
                   ".index.html.tmp",
                   "index.html",
                   true,
                   true,
                   {},
                   {},
                   {"index.html"}},
        MirrorCase{"moved out of the filter, deletions on: the old name goes",
                   ChangeAction::RenamedNewName,
                   "index.html",
                   "index.tmp",
                   true,
                   true,
                   {},
                   {"index.html"},
                   {}},
        MirrorCase{"moved out of the filter, deletions off: nothing",
                   ChangeAction::RenamedNewName,
                   "index.html",
                   "index.tmp",
                   false,
                   true,
                   {},
                   {},
                   {}},
        MirrorCase{"a folder renamed: one rename",
                   ChangeAction::RenamedNewName,
                   "photos",
                   "album",
                   false,
                   true,
                   {"photos -> album (folder)"},
                   {},
                   {}},
        MirrorCase{"a folder the mirror cannot rename: its files are uploaded, the old ones go",
                   ChangeAction::RenamedNewName,
                   "photos",
                   "album",
                   true,
                   false,
                   {"photos -> album (folder)"},
                   {"photos"},
                   {"album/a.jpg"}},
        MirrorCase{"a removal with deletions on",
                   ChangeAction::Removed,
                   "gone.html",
                   "",
                   true,
                   true,
                   {},
                   {"gone.html"},
                   {}},
        MirrorCase{
            "a removal with deletions off", ChangeAction::Removed, "gone.html", "", false, true, {}, {}, {}},
        MirrorCase{"an added file is uploaded as ever",
                   ChangeAction::Added,
                   "index.html",
                   "",
                   true,
                   true,
                   {},
                   {},
                   {"index.html"}}));

// The remote folder a user typed loses the spaces at its ends; the local names below it keep
// theirs, so the folder made on the server is the folder the file is stored in.
TEST_F(DispatchChangeTest, ATypedRemoteFolderLosesItsEdgeSpacesANameKeepsThem) {
    // The space before \"/www\" and the space and tab after \"site\" are dropped, leaving
    // \"/www/site\". The space in \"a /b.html\" belongs to a real folder name and must reach the
    // remote path unchanged.
    tasks.Append(MakeTask(site, "main", " /www/site \t", false));
    Dispatch("a /b.html", ChangeAction::Added, nullptr);
    std::vector<Pushed> expected = {{false, "main", site + "/a /b.html", "/www/site/a /b.html", 0, 0}};
    EXPECT_EQ(pusher.pushed, expected);
}

}  // namespace
}  // namespace harrowdale
