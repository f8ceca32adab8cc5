// harrowdale-cli and ignore files, permissions: the real binary on real files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "project/project_file.h"
#include "support/ftp_servers.h"
#include "support/run_cli.h"

namespace harrowdale {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::RunHarrowdaleCli;

// Drives harrowdale-cli through RunHarrowdaleCli against a site folder and a project file in a
// temporary directory, and checks the printed text and the exit status. A test writes its files
// with Put, builds the project with the program's own commands through Ok, and then asks for a
// decision, a listing or a dry run. OnlyTask reads the saved project file directly, so a setting
// can be checked both as stored and as shown.
class IgnoreCli : public ::testing::Test {
protected:
    void SetUp() override {
        site_ = dir_.path() + "/site";
        file_ = dir_.path() + "/p.hwdprj";
        fs::create_directories(site_);
    }
    // Parent folders are made first because an ofstream creates the file but not its directories.
    // The default text serves tests that care only about a file's name.
    void Put(const std::string& relative, const std::string& text = "x") {
        const fs::path path = site_ + "/" + relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // Uses EXPECT rather than ASSERT because an ASSERT macro cannot be used in a function that
    // returns a value. A failed command is therefore reported with its error text and the test
    // goes on.
    CliRun Ok(const std::vector<std::string>& args) {
        const CliRun run = RunHarrowdaleCli(args);
        EXPECT_EQ(run.status, 0) << run.err;
        return run;
    }
    // Reads the file anew at each call, so it sees what the last command saved, and hands back the
    // task at index 0.
    Task OnlyTask() {
        WatchList list;
        EXPECT_TRUE(ReadProjectFile(file_, list).has_value());
        return list.CopyAt(0);
    }

    test::TempDir dir_;
    std::string site_;
    std::string file_;
};

TEST_F(IgnoreCli, CheckSaysWhichLineDecided) {
    Put(".harrowdaleignore", "# the site\n*.log\nnode_modules/\n!keep.log\n");
    Put(".gitignore", "*.html\n");
    Put("web/node_modules/lib/x.js");
    Ok({"project", "new", file_});
    // Task 0 accepts every name; task 1 gives no --include and so runs on the default patterns,
    // which do not match keep.log.
    Ok({"project", "add-task", file_, "--name", "Web", "--source", site_, "--subfolders", "--include", "*"});
    Ok({"project", "add-task", file_, "--name", "Git", "--source", site_, "--subfolders", "--gitignore",
        "on"});
    struct Case {
        const char* name;
        std::string lines;
    };
    const std::string file = site_ + "/.harrowdaleignore";
    const Case cases[] = {
        {"web/node_modules/lib/x.js", "0 Web skips: ignored by " + file +
                                          ":3 \"node_modules/\"\n1 Git skips: "
                                          "ignored by " +
                                          file + ":3 \"node_modules/\"\n"},
        {"debug.log", "0 Web skips: ignored by " + file + ":2 \"*.log\"\n1 Git skips: ignored by " + file +
                          ":2 \"*.log\"\n"},
        {"keep.log", "0 Web uploads: matches \"*\" (let through by " + file +
                         ":4 \"!keep.log\")\n1 Git skips: "
                         "no pattern matches (let through by " +
                         file + ":4 \"!keep.log\")\n"},
        {"index.html", "0 Web uploads: matches \"*\"\n1 Git skips: ignored by " + site_ +
                           "/.gitignore:1 "
                           "\"*.html\"\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ok({"project", "check", file_, c.name}).out, c.lines) << c.name;
    }
}

TEST_F(IgnoreCli, TaskOptionsAreSetShownAndRefusedWhenWrong) {
    Ok({"project", "new", file_});
    Ok({"project", "add-task", file_, "--source", site_, "--gitignore", "on", "--permissions", "640,750",
        "--exec-scripts=on"});
    Task task = OnlyTask();
    EXPECT_TRUE(task.options.honourGitignore);
    // The numbers are octal, so "640,750" must come back as 0640 and 0750.
    EXPECT_EQ(task.options.permissions,
              (ServerPermissions{PermissionRule::kFixed, 0640, 0750, /*execScripts=*/true}));
    const std::string shown = Ok({"project", "show", file_}).out;
    EXPECT_NE(shown.find("   ignore files: .harrowdaleignore and .gitignore\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("   permissions: 640,750, scripts 755\n"), std::string::npos) << shown;

    // Permissions change without touching the scripts setting, and back to the defaults.
    Ok({"project", "edit-task", file_, "0", "--permissions", "keep"});
    EXPECT_EQ(OnlyTask().options.permissions.rule, PermissionRule::kKeepLocal);
    EXPECT_TRUE(OnlyTask().options.permissions.execScripts);
    Ok({"project", "edit-task", file_, "0", "--permissions", "default", "--exec-scripts", "off",
        "--gitignore", "off"});
    // All three options are back where they began, so show leaves out the permissions line
    // altogether.
    EXPECT_TRUE(OnlyTask().options.IsDefault());
    EXPECT_EQ(Ok({"project", "show", file_}).out.find("permissions"), std::string::npos);

    const std::string before = [&] {
        std::ifstream in(file_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // The first entry spells out its type because the loop's element type is deduced from it; the
    // other braces convert to it. They cover a wrong word, a single number, letters, digits
    // outside octal and a missing value.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--gitignore", "yes"},
                                                {"--permissions", "644"},
                                                {"--permissions", "rwx,755"},
                                                {"--permissions", "644,99999"},
                                                {"--exec-scripts"}}) {
        std::vector<std::string> args{"project", "edit-task", file_, "0"};
        args.insert(args.end(), bad.begin(), bad.end());
        const CliRun run = RunHarrowdaleCli(args);
        EXPECT_EQ(run.status, 1) << bad[0];  // a usage error
        EXPECT_NE(run.err.find(bad[0]), std::string::npos) << run.err;
    }
    std::ifstream in(file_, std::ios::binary);
    // Compared byte for byte after all five refusals, so none of them may have rewritten the file.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
}

TEST_F(IgnoreCli, SyncDryRunListsNothingIgnored) {
    Put(".harrowdaleignore", "node_modules/\n*.log\n!keep.log\n");
    for (const char* name :
         {"index.html", "a.log", "keep.log", "node_modules/x/y.html", "sub/b.log", "sub/c.html"}) {
        Put(name);
    }
    Ok({"project", "new", file_});
    // With "*" every name matches, so only the ignore rules can keep a file out of the listing.
    Ok({"project", "add-task", file_, "--source", site_, "--subfolders", "--include", "*", "--remote",
        "/www"});
    const std::string out = Ok({"sync", "--dry-run", "--all", file_}).out;
    for (const char* sent :
         {"/index.html to /www/index.html", "/keep.log to", "/sub/c.html to", "/.harrowdaleignore to"}) {
        EXPECT_NE(out.find(sent), std::string::npos) << sent << "\n" << out;
    }
    // "a.log" and "b.log" are not part of "keep.log", so the file that is let through cannot trip
    // this search.
    for (const char* held : {"a.log", "node_modules", "b.log"}) {
        EXPECT_EQ(out.find(held), std::string::npos) << held << "\n" << out;
    }
}

}  // namespace
}  // namespace harrowdale
