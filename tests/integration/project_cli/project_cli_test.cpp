// harrowdale-cli project ...: the real binary on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "project/project_file.h"
#include "support/run_cli.h"

namespace harrowdale {
namespace {

using testing::CliRun;
using testing::RunHarrowdaleCli;

// Runs the real harrowdale-cli on project files in a temporary folder made for each test, and
// compares exit status, stdout, stderr and the bytes left on disk. Commands expected to succeed go
// through Ok, while the error table calls RunHarrowdaleCli itself because it wants other statuses.
// Stored results are read back as raw bytes with Slurp or decoded with Tasks. SetUp only names
// file_ and creates nothing there, so a test first makes it with "project new", Put or
// SaveProjectFile.
class ProjectCli : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, not a pointer to a literal, because mkdtemp replaces the X characters
        // in place.
        char pattern[] = "/tmp/hrd-project-cli-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        file_ = dir_ + "/site.hwdprj";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A file that cannot be opened reads as an empty string, so a test that must tell missing from
    // empty has to check existence itself.
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // next command starts.
    static void Put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A failed read is recorded but does not stop the test, since ASSERT cannot be used in a
    // function that returns a value. Callers therefore assert the size before they index. The lock
    // is held until the returned vector has been built.
    std::vector<Task> Tasks() const {
        WatchList list;
        EXPECT_TRUE(ReadProjectFile(file_, list).has_value());
        auto lock = list.Lock();
        return list.Tasks();
    }
    // Records a failure and still returns the run, so the test goes on after a failed command.
    CliRun Ok(std::vector<std::string> args) {
        const CliRun run = RunHarrowdaleCli(args);
        EXPECT_EQ(run.status, 0) << run.err;
        return run;
    }

    std::string dir_;
    std::string file_;
};

TEST_F(ProjectCli, NewWritesTheEmptyVersionFourProject) {
    Ok({"project", "new", file_});
    const std::string bytes = Slurp(file_);
    // Pinned apart from the comparison with EncodeProject, which alone would follow along if the
    // encoder changed its size.
    ASSERT_EQ(bytes.size(), 32u);
    WatchList empty;
    EXPECT_EQ(bytes, EncodeProject(empty));
    EXPECT_EQ(Ok({"project", "show", file_, "--json"}).out, "{\"version\": 4, \"tasks\": []}\n");
}

TEST_F(ProjectCli, AddTaskOnAFolderThatHoldsFilesSaysHowToSendThem) {
    const std::string site = dir_ + "/site";
    std::filesystem::create_directories(site);
    Put(site + "/index.html", "<p>");
    Put(site + "/style.css", "p {}");
    Ok({"project", "new", file_});
    const CliRun run = Ok({"project", "add-task", file_, "--source", site});
    // The whole output is compared: row 0 for the first task, the count of the two files put
    // there, and a sync command that names the project file, not the folder.
    EXPECT_EQ(run.out, "added task 0\n" + site +
                           " already holds 2 files. To upload them now: harrowdale-cli sync --all " + file_ +
                           "\n");
    // An empty folder, or none: nothing to say.
    EXPECT_EQ(Ok({"project", "add-task", file_, "--source", dir_ + "/none"}).out, "added task 1\n");
}

TEST_F(ProjectCli, AddTaskTakesDefaultsAndOptions) {
    Ok({"project", "new", file_});
    Ok({"project", "add-task", file_});
    // Both ways of giving a value are covered: "--remote=/htdocs" in one argument, the others in
    // two.
    Ok({"project", "add-task", file_, "--name", "Site \"main\"", "--source", "/srv/www", "--subfolders",
        "--account", "acct", "--remote=/htdocs", "--include", "*.zip", "--exclude", "*.tmp",
        "--reduce-images", "800x600", "--groups", "web,documents"});
    const auto tasks = Tasks();
    ASSERT_EQ(tasks.size(), 2u);
    // A task added without options must equal a default-constructed Task, so the command's
    // defaults and the struct's cannot drift apart.
    EXPECT_EQ(tasks[0], Task{});
    Task expected;
    expected.name = "Site \"main\"";
    expected.source = {"/srv/www", true};
    expected.account = "acct";
    expected.remoteFolder = "/htdocs";
    expected.includePatterns = "*.zip";
    expected.excludePatterns = "*.tmp";
    // The single option 800x600 sets three fields: the switch, the width and the height.
    expected.reduceImages = 1;
    expected.maxWidth = 800;
    expected.maxHeight = 600;
    // "--groups" replaces the whole selection: web and documents stay at 1, and the three groups
    // not named drop to 0.
    expected.images = expected.scripts = expected.multimedia = 0;
    EXPECT_EQ(tasks[1], expected);

    EXPECT_EQ(
        Ok({"project", "show", file_, "--json"}).out,
        "{\"version\": 4, \"tasks\": [{\"name\": \"\", \"source\": {\"path\": \"\", \"includeSubfolders\": "
        "false}, \"account\": \"\", \"remoteFolder\": \"\", \"includePatterns\": \"\", \"excludePatterns\": "
        "\"\", \"reduceImages\": 0, \"maxWidth\": 640, \"maxHeight\": 480, \"webPages\": 1, \"images\": 1, "
        "\"scripts\": 1, \"multimedia\": 1, \"documents\": 1}, {\"name\": \"Site \\\"main\\\"\", \"source\": "
        "{\"path\": \"/srv/www\", \"includeSubfolders\": true}, \"account\": \"acct\", \"remoteFolder\": "
        "\"/htdocs\", \"includePatterns\": \"*.zip\", \"excludePatterns\": \"*.tmp\", \"reduceImages\": 1, "
        "\"maxWidth\": 800, \"maxHeight\": 600, \"webPages\": 1, \"images\": 0, \"scripts\": 0, "
        "\"multimedia\": 0, \"documents\": 1}]}\n");
}

TEST_F(ProjectCli, EditAndRemoveByRow) {
    Ok({"project", "new", file_});
    for (const char* name : {"a", "b", "c"}) {
        Ok({"project", "add-task", file_, "--name", name, "--subfolders"});
    }
    // Rows count from 0, so this edits "b". Removing row 0 afterwards takes out "a" and moves the
    // others up: "B" becomes row 0 and "c" row 1.
    Ok({"project", "edit-task", file_, "1", "--name", "B", "--no-subfolders", "--groups", "none"});
    Ok({"project", "remove-task", file_, "0"});
    const auto tasks = Tasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].name, "B");
    EXPECT_FALSE(tasks[0].source.includeSubfolders);
    EXPECT_EQ(
        tasks[0].webPages + tasks[0].images + tasks[0].scripts + tasks[0].multimedia + tasks[0].documents, 0);
    EXPECT_EQ(tasks[1].name, "c");
    EXPECT_TRUE(tasks[1].source.includeSubfolders);
}

TEST_F(ProjectCli, ShowKeepsStoredValuesOfOldFiles) {
    // A version-1 file with an 8-bit name and a subfolder byte of 7.
    std::string v1 = std::string(
                         "\x0A"
                         "Harrowdale",
                         11) +
                     std::string("\x01\x00\x00\x00\x01\x00\x00\x00", 8);
    // A text is a length byte and then its characters, here 4 and "Caf\xE9". The literal is split
    // after \x04 because C, a and f are hex digits and would be read into the escape. Explicit
    // lengths keep the zero bytes that a C string would end at.
    v1 += std::string(
              "\x04"
              "Caf\xE9",
              5) +
          std::string("\x04/srv", 5) + "\x07" + std::string("\x00\x00", 2);
    Put(file_, v1);
    const CliRun run = Ok({"project", "show", file_, "--json"});
    // The version stays 1, the byte E9 comes out as UTF-8 C3 A9, and the subfolder byte 7 shows as
    // true.
    EXPECT_NE(run.out.find("{\"version\": 1, \"tasks\": [{\"name\": \"Caf\xC3\xA9\", \"source\": {\"path\": "
                           "\"/srv\", \"includeSubfolders\": true}"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(Slurp(file_), v1);  // showing never writes

    // An empty file counts as a project of version 0 without tasks, not as a format error.
    Put(file_, "");
    EXPECT_EQ(Ok({"project", "show", file_, "--json"}).out, "{\"version\": 0, \"tasks\": []}\n");
}

TEST_F(ProjectCli, JsonStaysValidForAnyStoredText) {
    // A lone surrogate (kept from a UTF-16 file), a control character, a quote and a backslash.
    WatchList list;
    Task task;
    task.name = "a\xED\xA0\x80\x01\"\\\xC3\xA9";
    list.Append(task);
    ASSERT_TRUE(SaveProjectFile(file_, list).has_value());
    const CliRun run = Ok({"project", "show", file_, "--json"});
    EXPECT_NE(run.out.find("\"name\": \"a\\ud800\\u0001\\\"\\\\\xC3\xA9\""), std::string::npos) << run.out;
}

TEST_F(ProjectCli, CheckExplainsEachTasksVerdict) {
    Ok({"project", "new", file_});
    Ok({"project", "add-task", file_, "--name", "Web"});
    // The spaces around the patterns must be trimmed: a.zip is reported as matching "*.zip".
    Ok({"project", "add-task", file_, "--name", "Zips", "--groups", "none", "--include", " *.7z, *.zip"});
    Ok({"project", "add-task", file_, "--name", "NoTmp", "--include", "*.tmp", "--exclude",
        "drafts/*, *.tmp"});
    struct Case {
        const char* name;
        const char* lines;
    };
    // Web has no include patterns, so its "*.html" comes from the groups. For drafts/a.html NoTmp
    // has that same match, yet its exclude pattern wins.
    const Case cases[] = {
        {"index.html",
         "0 Web uploads: matches \"*.html\"\n1 Zips skips: no pattern matches\n2 NoTmp uploads: matches "
         "\"*.html\"\n"},
        {"a.zip",
         "0 Web skips: no pattern matches\n1 Zips uploads: matches \"*.zip\"\n2 NoTmp skips: no pattern "
         "matches\n"},
        {"drafts/a.html",
         "0 Web uploads: matches \"*.html\"\n1 Zips skips: no pattern matches\n2 NoTmp skips: excluded by "
         "\"drafts/*\"\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ok({"project", "check", file_, c.name}).out, c.lines) << c.name;
    }
}

TEST_F(ProjectCli, ErrorsLeaveTheFileUntouched) {
    Ok({"project", "new", file_});
    Ok({"project", "add-task", file_, "--name", "only"});
    const std::string before = Slurp(file_);
    const std::string broken = dir_ + "/broken.hwdprj";
    // Cutting three bytes off the end leaves a file that starts correctly but stops inside its
    // task.
    const std::string brokenBytes = before.substr(0, before.size() - 3);
    Put(broken, brokenBytes);
    const std::string foreign = dir_ + "/foreign.hwdprj";
    // Complete, but with another name at the start: 1 length byte, 5 letters and 8 more bytes make
    // 14. It must get a different message from the cut file.
    Put(foreign, std::string("\x05"
                             "Other\x04\x00\x00\x00\x00\x00\x00\x00",
                             14));
    const std::string missing = dir_ + "/missing.hwdprj";

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // exact stderr, or a part of it when exact is false
        bool exact;
    };
    // Status 1 means the command line itself was wrong, status 2 that the row or the file did not
    // serve. Only row 0 exists, so row 1 gives 2, while "-1" is no row number at all and gives 1.
    const Case cases[] = {
        {{"project", "edit-task", file_, "1", "--name", "x"}, 2, "no task 1", false},
        {{"project", "remove-task", file_, "7"}, 2, "no task 7", false},
        {{"project", "edit-task", file_, "-1"}, 1, "usage: harrowdale-cli project edit-task", false},
        {{"project", "edit-task", file_, "zero"}, 1, "usage:", false},
        {{"project", "add-task", file_, "--reduce-images", "800"}, 1, "usage:", false},
        {{"project", "add-task", file_, "--groups", "web,audio"}, 1, "unknown group 'audio'", false},
        {{"project", "add-task", file_, "--name"}, 1, "--name needs a value", false},
        {{"project", "add-task", file_, "--colour", "red"}, 1, "unknown option", false},
        {{"project", "show"}, 1, "usage:", false},
        {{"project", "frobnicate", file_}, 1, "unknown project command", false},
        {{"project", "show", broken}, 2, "Unexpected file format.\n", true},
        {{"project", "add-task", broken}, 2, "Unexpected file format.\n", true},
        {{"project", "show", foreign, "--json"}, 2, "Unknown file format\n", true},
        {{"project", "remove-task", foreign, "0"}, 2, "Unknown file format\n", true},
        {{"project", "show", missing}, 2, missing, false},
        {{"project", "add-task", missing}, 2, missing, false},
        {{"project", "check", missing, "a.html"}, 2, missing, false},
    };
    for (const Case& c : cases) {
        const CliRun run = RunHarrowdaleCli(c.args);
        std::string what;
        for (const auto& arg : c.args) {
            what += arg + " ";
        }
        EXPECT_EQ(run.status, c.status) << what << run.err;
        EXPECT_EQ(run.out, "") << what;
        if (c.exact) {
            EXPECT_EQ(run.err, c.err) << what;
        } else {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << what << run.err;
        }
    }
    // Compared once after all cases, so a change made by any one of them shows here.
    EXPECT_EQ(Slurp(file_), before);
    EXPECT_EQ(Slurp(broken), brokenBytes);
    // Even add-task must not create a project that is missing.
    EXPECT_FALSE(std::filesystem::exists(missing));
    // The three are site.hwdprj, broken.hwdprj and foreign.hwdprj.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 3);  // no temporary files left
}

TEST_F(ProjectCli, SaveKeepsPermissionBits) {
    Ok({"project", "new", file_});
    // A new file would normally get 0644 under the common umask 022, or 0600 from mkstemp. With
    // 0604, a save that replaces the file without carrying its mode over is noticed.
    ASSERT_EQ(::chmod(file_.c_str(), 0604), 0);
    Ok({"project", "add-task", file_, "--name", "x"});
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    // st_mode also holds the file type, which the mask removes.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

}  // namespace
}  // namespace harrowdale
