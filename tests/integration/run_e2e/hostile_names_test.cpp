// Names that carry lines of their own: whoever can make a file in a watched folder (or a folder on
// the server) could otherwise print "Will retry uploads to …" or "Project reloaded: …" lines that
// no server and no user caused. Every command that shows a name shows it written out on one line.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_site.h"

namespace harrowdale::test {
namespace {

namespace fs = std::filesystem;

// Each hostile name's second line, which must never start a line of output.
const std::vector<std::string> kForged = {
    "Will retry uploads to A in 300 s: 530 Login incorrect.",
    "Project reloaded: site.hwdprj",
    "Uploaded: nothing at all",
    "Catch-up record written again",
};

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// No line of the output is, or starts with, a forged line; every expected piece is in some line.
void ExpectNoForgedLine(const std::string& output, const std::vector<std::string>& shown) {
    const std::vector<std::string> lines = LinesOf(output);
    for (const std::string& line : lines) {
        for (const std::string& forged : kForged) {
            EXPECT_FALSE(line.starts_with(forged)) << "forged line: " << line << "\n" << output;
        }
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
    for (const std::string& piece : shown) {
        EXPECT_TRUE(
            std::any_of(lines.begin(), lines.end(),
                        [&](const std::string& line) { return line.find(piece) != std::string::npos; }))
            << "no line shows " << piece << "\n"
            << output;
    }
}

class HostileNames : public ::testing::Test {
protected:
    void SetUp() override {
        site_ = std::make_unique<E2eSite>(StartServer(ServerKind::Pyftpdlib));
        TempDir* outside = &outside_;
        key_ = outside->path() + "/id_rsa";
        WriteLocalFile(key_, "PRIVATE KEY");
    }

    std::string Local(const std::string& name) const { return site_->watched + "/" + name; }

    // A file, a FIFO and a link, each named with a forged line, and a folder of that kind whose
    // ignore file leaves .html out.
    void MakeHostileFiles() {
        WriteFile(Local("page\n" + kForged[0] + "\x1b[2J.html"), "page");
        ASSERT_EQ(::mkfifo(Local("pipe\n" + kForged[1] + ".html").c_str(), 0644), 0);
        ASSERT_EQ(::symlink(key_.c_str(), Local("link\n" + kForged[2] + ".html").c_str()), 0);
        fs::create_directory(Local("dir\n" + kForged[3]));
        WriteFile(Local("dir\n" + kForged[3] + "/.harrowdaleignore"), "*.html\n");
        WriteFile(Local("dir\n" + kForged[3] + "/left.html"), "left out");
    }

    std::unique_ptr<E2eSite> site_;
    TempDir outside_;
    std::string key_;
};

TEST_F(HostileNames, RunShowsEveryNameOnOneLine) {
    auto run = site_->Run();
    ASSERT_TRUE(site_->WaitUntilUploading(*run)) << run->Out() << run->Err();
    MakeHostileFiles();
    ASSERT_TRUE(run->WaitForLineWith("Skipped link: ")) << run->Out();
    ASSERT_TRUE(run->WaitForLineWith("Skipped: ")) << run->Out();
    ASSERT_TRUE(run->WaitForLineWith("The name contains a line break")) << run->Out();
    run->Signal(SIGTERM);
    EXPECT_EQ(run->WaitExit(), 0) << run->Err();
    ExpectNoForgedLine(
        run->Out() + run->Err(),
        {"Skipped: " + site_->watched + "/pipe\\n" + kForged[1] + ".html is not a regular file",
         "Skipped link: " + site_->watched + "/link\\n" + kForged[2] + ".html points to " + key_,
         "Failed upload: " + site_->watched + "/page\\n" + kForged[0] + "\\x1b[2J.html"});
    EXPECT_EQ(ReadLocalFile(site_->Remote("link\n" + kForged[2] + ".html")), "");
}

TEST_F(HostileNames, SyncDryRunAndProjectCheckShowEveryNameOnOneLine) {
    MakeHostileFiles();
    const CliResult dry = RunCli({"sync", "--dry-run", "--all", site_->project});
    EXPECT_EQ(dry.status, 0) << dry.err;
    ExpectNoForgedLine(dry.out + dry.err, {"Would upload: " + site_->watched + "/page\\n" + kForged[0],
                                           "Skipped link: " + site_->watched + "/link\\n" + kForged[2] +
                                               ".html points to " + key_});
    // What a run would skip is not listed as an upload.
    EXPECT_EQ(dry.out.find("Would upload: " + site_->watched + "/link"), std::string::npos) << dry.out;

    const std::string ignored = "dir\n" + kForged[3] + "/left.html";
    const CliResult check = RunCli({"project", "check", site_->project, ignored});
    EXPECT_EQ(check.status, 0) << check.err;
    ExpectNoForgedLine(check.out + check.err, {"skips: ignored by " + site_->watched + "/dir\\n" +
                                               kForged[3] + "/.harrowdaleignore:1"});
}

}  // namespace
}  // namespace harrowdale::test
