// Modes on the server: SITE CHMOD after each file reaches its name, folders made on the way, scripts,
// the local modes kept, and a server that refuses.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/ssh_servers.h"
#include "upload_world.h"

namespace harrowdale::test {
namespace {

// Reads the mode from the disk itself, so a check rests on what the server did and not on what it
// logged. The mask drops the file type: a regular file with st_mode 0100640 gives 0640. EXPECT
// does not stop the function, so a missing path records a failure that names it and the test goes
// on.
uint32_t ModeOnDisk(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return static_cast<uint32_t>(info.st_mode) & 07777u;
}

// Moves on by one character after a hit, so overlapping matches count as well: "aa" is found twice
// in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// rfind with position 0 can match nowhere but at the start of the line, so this is a prefix test
// that does not scan the rest.
std::size_t CountLines(const std::vector<std::string>& lines, const std::string& start) {
    std::size_t count = 0;
    for (const auto& line : lines) {
        count += line.rfind(start, 0) == 0 ? 1 : 0;
    }
    return count;
}

// Files get 0640 and folders 0750. A umask of 022 would typically leave 0644 and 0755, so a mode
// that was never set shows up as a failed check.
const ServerPermissions kFixed{PermissionRule::kFixed, 0640, 0750, /*execScripts=*/true};

// One route to the final name: safeReplace goes into the account, refuseRename into the server,
// and the text only labels failures.
struct RouteCase {
    const char* what;
    bool safeReplace;
    bool refuseRename;
};

class FixedModes : public ::testing::TestWithParam<RouteCase> {};

// Every way a file reaches its name (renamed from its part file, stored in place because the
// account says so or because the server refuses renames) ends with the file at its mode.
TEST_P(FixedModes, FilesFoldersAndScriptsGetTheirModes) {
    const RouteCase& c = GetParam();
    PyftpdlibOptions options;
    options.refuseRename = c.refuseRename;
    auto server = FtpTestServer::StartPyftpdlib(options);
    UploadWorld world;
    Account account = AccountFor(server->Login());
    account.safe_replace = c.safeReplace;
    world.AddAccount("site", account);
    const std::string folder = world.local.path();
    world.queue.Push("site", world.MakeFile("a.html", "<p>"), "/new/deeper/a.html", 0, folder, kFixed);
    // A script by its ending alone, as the content has no "#!" line.
    world.queue.Push("site", world.MakeFile("deploy.sh", "echo"), "/new/deeper/deploy.sh", 0, folder, kFixed);
    // The opposite case: no ending, so only the "#!" at the start of the content marks it as a
    // script.
    world.queue.Push("site", world.MakeFile("run", "#!/bin/sh\necho\n"), "/new/run", 0, folder, kFixed);
    world.Start();
    const auto status = world.WaitUntilEmpty();
    // Stops here on a failed upload, as the mode checks below need all three files on the server.
    ASSERT_EQ(status.uploaded, 3u) << c.what << "\n" << server->Log();

    EXPECT_EQ(ModeOnDisk(server->LocalPath("/new")), 0750u) << c.what;
    EXPECT_EQ(ModeOnDisk(server->LocalPath("/new/deeper")), 0750u) << c.what;
    EXPECT_EQ(ModeOnDisk(server->LocalPath("/new/deeper/a.html")), 0640u) << c.what;
    EXPECT_EQ(ModeOnDisk(server->LocalPath("/new/deeper/deploy.sh")), 0755u) << c.what;
    EXPECT_EQ(ModeOnDisk(server->LocalPath("/new/run")), 0755u) << c.what;
    // One command per file and per folder made, always at the final name, never at a part file.
    const std::string log = server->Log();
    // Two folders and three files make five. A folder set again for the second or third job would
    // push the count higher.
    EXPECT_EQ(Count(log, "SITE CHMOD"), 5u) << c.what << "\n" << log;
    for (const char* path :
         {"/new", "/new/deeper", "/new/deeper/a.html", "/new/deeper/deploy.sh", "/new/run"}) {
        // The " 200" asks for the success reply and also ends the path, so "/new" does not match
        // the command for "/new/run".
        EXPECT_EQ(Count(log, "SITE CHMOD " + server->LocalPath(path) + " 200"), 1u) << path << "\n" << log;
    }
    for (std::size_t at = log.find("SITE CHMOD"); at != std::string::npos;
         at = log.find("SITE CHMOD", at + 1)) {
        // Cuts out the one log line that starts at this command. If the log ends without a
        // newline, find gives npos and substr stops at the end of the text.
        EXPECT_EQ(log.substr(at, log.find('\n', at) - at).find("hwdpart"), std::string::npos) << log;
    }
    if (c.safeReplace && !c.refuseRename) {
        // Before the rename nothing has the final name, so the mode has to come second. A missing
        // RNTO gives npos, the largest value, and fails the check too.
        EXPECT_LT(log.find("RNTO " + server->LocalPath("/new/run")),
                  log.find("SITE CHMOD " + server->LocalPath("/new/run")))
            << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, FixedModes,
                         ::testing::Values(RouteCase{"renamed from the part file", true, false},
                                           RouteCase{"stored in place", false, false},
                                           RouteCase{"rename refused", true, true}));

TEST(ServerModes, TheLocalModesAreKept) {
    auto server = FtpTestServer::StartPyftpdlib();
    UploadWorld world;
    world.AddAccount("site", server->Login());
    const std::string folder = world.local.path();
    ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0711), 0);
    // mkdir's mode is cut by the umask, chmod's is not: under a umask of 077 the line above alone
    // would leave 0700.
    ASSERT_EQ(::chmod((folder + "/sub").c_str(), 0711), 0);
    const std::string file = world.MakeFile("sub/page.html", "<p>");
    ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
    // The modes 0644 and 0755 must not be used under this rule. The local modes 0604, 0711 and
    // 0700 differ from both, so a mix-up is seen.
    const ServerPermissions keep{PermissionRule::kKeepLocal, 0644, 0755, false};
    // The remote folder "/www" is missing too: it stands for the watched folder.
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    // Below the watched folder the file is sub/page.html, and the remote path ends the same way,
    // so "/www/sub" pairs with the local sub and "/www" with the folder itself.
    world.queue.Push("site", file, "/www/sub/page.html", 0, folder, keep);
    world.Start();
    ASSERT_EQ(world.WaitUntilEmpty().uploaded, 1u) << server->Log();
    EXPECT_EQ(ModeOnDisk(server->LocalPath("/www/sub/page.html")), 0604u);
    EXPECT_EQ(ModeOnDisk(server->LocalPath("/www/sub")), 0711u);
    EXPECT_EQ(ModeOnDisk(server->LocalPath("/www")), 0700u);
}

TEST(ServerModes, TheServerDefaultSendsNoCommand) {
    auto server = FtpTestServer::StartPyftpdlib();
    UploadWorld world;
    world.AddAccount("site", server->Login());
    const std::string folder = world.local.path();
    // Even a script gets no command under the default-built permissions, where scripts are not
    // asked for.
    world.queue.Push("site", world.MakeFile("a.sh", "echo"), "/d/a.sh", 0, folder, ServerPermissions{});
    // Scripts alone get a mode; everything else stays as the server makes it.
    const ServerPermissions scripts{PermissionRule::kServerDefault, 0644, 0755, true};
    world.queue.Push("site", world.MakeFile("b.html", "<p>"), "/e/b.html", 0, folder, scripts);
    world.queue.Push("site", world.MakeFile("c.cgi", "echo"), "/e/c.cgi", 0, folder, scripts);
    world.Start();
    ASSERT_EQ(world.WaitUntilEmpty().uploaded, 3u) << server->Log();
    const std::string log = server->Log();
    // The single command is the one for c.cgi: none for a.sh, for b.html or for the folders /d and
    // /e.
    EXPECT_EQ(Count(log, "SITE CHMOD"), 1u) << log;
    EXPECT_EQ(Count(log, "SITE CHMOD " + server->LocalPath("/e/c.cgi") + " 200"), 1u) << log;
    EXPECT_EQ(ModeOnDisk(server->LocalPath("/e/c.cgi")), 0755u);
}

// vsftpd never lets an anonymous user change a mode: it answers every SITE CHMOD with 550.
TEST(ServerModes, ARefusalIsFoundOnceAndTheUploadsGoOn) {
    auto server = FtpTestServer::StartVsftpd();
    UploadWorld world;
    world.AddAccount("site", server->Login());
    const std::string folder = world.local.path();
    for (const char* name : {"a.html", "b.html", "c.html"}) {
        world.queue.Push("site", world.MakeFile(name, name), "/pub/" + std::string(name), 0, folder, kFixed);
    }
    world.Start();
    const auto status = world.WaitUntilEmpty();
    // A refused mode does not count against the file: all three are uploaded and none is given up.
    EXPECT_EQ(status.uploaded, 3u) << server->Log();
    EXPECT_EQ(status.givenUp, 0u);
    const auto lines = world.TakeLines();
    EXPECT_EQ(CountLines(lines, "Setting permissions refused by site, files keep the server's own: 550"), 1u)
        << ::testing::PrintToString(lines);
    // Three files with a fixed mode would need three commands. Only one is sent, so the first
    // refusal is remembered and the later files skip the step.
    EXPECT_EQ(Count(server->Log(), "SITE CHMOD"), 1u) << server->Log();
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/pub/c.html")), "c.html");
}

TEST(ServerModes, SftpSetsTheModesToo) {
    SshTestHome home;
    auto server = SshdTestServer::Start();
    home.Trust(*server);
    UploadWorld world;
    world.AddAccount("site", server->AccountFor());
    const std::string folder = world.local.path();
    // Serves both as the remote prefix and as a path on the local disk, which is why the checks
    // below need no LocalPath.
    const std::string site = server->site();
    world.queue.Push("site", world.MakeFile("a.html", "<p>"), site + "/new/a.html", 0, folder, kFixed);
    world.queue.Push("site", world.MakeFile("run", "#!/bin/sh\n"), site + "/new/run", 0, folder, kFixed);
    world.Start();
    ASSERT_EQ(world.WaitUntilEmpty().uploaded, 2u) << server->Log();
    EXPECT_EQ(ModeOnDisk(site + "/new"), 0750u);
    EXPECT_EQ(ModeOnDisk(site + "/new/a.html"), 0640u);
    EXPECT_EQ(ModeOnDisk(site + "/new/run"), 0755u);
}

}  // namespace
}  // namespace harrowdale::test
