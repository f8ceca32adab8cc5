// harrowdale-cli upload as a user runs it: accounts from HARROWDALE_CONFIG_DIR, lines on stdout,
// the exit status saying whether the file arrived.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "servers/account_store.h"
#include "upload_world.h"

namespace harrowdale::test {
namespace {

// Runs the command-line program in a shell against a real FTP server and compares its exit status
// and printed text with what each situation calls for. Each test writes its accounts into a
// settings file in a temporary folder, then RunCli points the program at that folder and brings
// back a CliResult. The status starts at -1, which no exiting program can return, so a run that
// never started matches no expected value.
struct CliResult {
    int status = -1;
    std::string out;  // stdout and stderr together, in order
};

CliResult RunCli(const std::string& configDir, const std::vector<std::string>& args) {
    // The assignment before the command sets the variable for that one run and leaves the test's
    // own environment alone. The path macro has to be a string literal, since it is joined to the
    // literals beside it.
    std::string command = "HARROWDALE_CONFIG_DIR='" + configDir + "' '" HARROWDALE_CLI_PATH "'";
    for (const auto& arg : args) {
        command += " '" + arg + "'";  // the test's own arguments hold no quote
    }
    command += " 2>&1";
    CliResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    std::size_t n;
    // Reading to the end comes before pclose: a program with more output than the pipe holds would
    // otherwise wait for a reader.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.out.append(buffer, n);
    }
    const int raw = ::pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

TEST(UploadQueueCli, ExitStatusAndLinesSayWhatHappened) {
    auto server = FtpTestServer::StartPyftpdlib();
    TempDir config;
    TempDir local;
    {
        // The store's scope ends before the first run, so the program opens the settings after
        // this object is gone.
        SettingsStore store(config.path() + "/harrowdale.reg");
        ASSERT_TRUE(StoreAccount(store, "site", AccountFor(server->Login())));
        ASSERT_TRUE(StoreAccount(store, "reader", AccountFor(server->ReadOnlyLogin())));
        Account gone;
        gone.server = "127.0.0.1";
        gone.port = ClosedPort();
        ASSERT_TRUE(StoreAccount(store, "gone", gone));
    }
    // The space checks that a local path reaches the program, and its lines, in one piece.
    const std::string file = local.path() + "/page one.html";
    WriteLocalFile(file, "<p>one</p>");

    // Each mustSay text may stand anywhere in the output, in any order.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> mustSay;
    };
    // 0 means the file arrived, 1 wrong arguments, 2 a local file that is missing, and 3 an upload
    // that failed or an unknown account.
    const std::vector<Case> cases = {
        {"uploaded",
         {"upload", "site", file, "/pages/one.html"},
         0,
         {UploadingLine(file, "/pages/one.html")}},
        {"refused by the server: given up",
         {"upload", "reader", file, "/one.html"},
         3,
         {UploadingLine(file, "/one.html"), FailedLine(file, "/one.html"), "550 ", "will not pass"}},
        {"server unreachable: would be retried",
         {"upload", "gone", file, "/one.html"},
         3,
         {"Will retry uploads to gone in 1 s: ", "may pass"}},
        {"unknown account", {"upload", "nobody", file, "/one.html"}, 3, {"no account named 'nobody'"}},
        {"missing local file",
         {"upload", "site", local.path() + "/none.html", "/none.html"},
         2,
         {"none.html"}},
        {"wrong arguments", {"upload", "site", file}, 1, {"usage: harrowdale-cli upload"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CliResult result = RunCli(config.path(), c.args);
        EXPECT_EQ(result.status, c.status) << result.out;
        for (const auto& text : c.mustSay) {
            EXPECT_NE(result.out.find(text), std::string::npos) << "missing '" << text << "' in:\n"
                                                                << result.out;
        }
    }
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/pages/one.html")), "<p>one</p>");
}

TEST(UploadQueueCli, ControlCharactersNeverReachTheTerminal) {
    auto server = FtpTestServer::StartPyftpdlib();
    TempDir config;
    TempDir local;
    {
        SettingsStore store(config.path() + "/harrowdale.reg");
        ASSERT_TRUE(StoreAccount(store, "site", AccountFor(server->Login())));
    }
    // A local name with an escape sequence in it is echoed in the Activity line.
    const std::string file = local.path() + "/evil\x1b[2Jname.txt";
    WriteLocalFile(file, "x");
    CliResult result = RunCli(config.path(), {"upload", "site", file, "/evil.txt"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << result.out;
    // The doubled backslash makes this the four visible characters \x1b, where the file's name
    // holds a single escape byte.
    EXPECT_NE(result.out.find("evil\\x1b[2Jname.txt"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace harrowdale::test
