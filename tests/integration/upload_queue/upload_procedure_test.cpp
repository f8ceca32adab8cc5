// The upload procedure against real servers: directories, refusals, lost connections, sound.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "connection/internet_error.h"
#include "upload_world.h"

namespace harrowdale::test {
namespace {

using Lines = std::vector<std::string>;

enum class Kind { Pyftpdlib, Vsftpd };

std::unique_ptr<FtpTestServer> StartServer(Kind kind) {
    return kind == Kind::Pyftpdlib ? FtpTestServer::StartPyftpdlib() : FtpTestServer::StartVsftpd();
}

// Holds no state of its own; the parameter picks the server, so each TEST_P below runs once
// against either kind.
class UploadQueueOnServer : public ::testing::TestWithParam<Kind> {};

TEST_P(UploadQueueOnServer, CreatesMissingLevelsBelowAnExistingOne) {
    auto server = StartServer(GetParam());
    // A writable root becomes the empty string, as "/" + "/a" would give "//a". A folder such as
    // "/pub" is kept and gives "/pub/a".
    const std::string base = server->writableDir() == "/" ? "" : server->writableDir();
    // Writable for whoever the server writes as (vsftpd's anonymous user is not us).
    ASSERT_EQ(::mkdir(server->LocalPath(base + "/a").c_str(), 0777), 0);
    // The umask cuts the mode given to mkdir: with 022 the folder would be 0755 and closed to a
    // server that writes as another user.
    ASSERT_EQ(::chmod(server->LocalPath(base + "/a").c_str(), 0777), 0);
    UploadWorld world;
    world.AddAccount("site", server->Login());
    const std::string file = world.MakeFile("c.txt", "contents of c");
    const std::string index = world.MakeFile("index.html", "<p>root</p>");
    // Level a exists and b does not, so the upload has to get past the existing folder and make
    // only the missing one.
    world.queue.Push("site", file, base + "/a/b/c.txt");
    world.queue.Push("site", index, base + "/index.html");
    world.Start();

    auto status = world.WaitUntilEmpty();
    EXPECT_EQ(status.uploaded, 2u);
    EXPECT_EQ(ReadLocalFile(server->LocalPath(base + "/a/b/c.txt")), "contents of c");
    EXPECT_EQ(ReadLocalFile(server->LocalPath(base + "/index.html")), "<p>root</p>");
    // The whole log is compared, so the order of the pushes must hold and making a folder must not
    // add a line of its own.
    EXPECT_EQ(world.TakeLines(),
              (Lines{UploadingLine(file, base + "/a/b/c.txt"), UploadingLine(index, base + "/index.html")}))
        << server->Log();
}

TEST_P(UploadQueueOnServer, AwkwardNamesArriveByteIdentical) {
    auto server = StartServer(GetParam());
    const std::string base = server->writableDir() == "/" ? "" : server->writableDir();
    UploadWorld world;
    world.AddAccount("site", server->Login());
    // A "#" or "%" has a meaning of its own in a URL, so a path treated as one would be cut or
    // decoded. The accented and Japanese letters take several bytes each in UTF-8, and the leading
    // dot makes a hidden file.
    const std::vector<std::string> names = {
        "with space.txt", "hash#sign.txt", "100%.txt", "Grüße ✓ 日本.txt", ".hidden",
    };
    for (const auto& name : names) {
        // The folder carries the same characters, so the directory walk meets them too.
        world.queue.Push("site", world.MakeFile(name, "content of " + name), base + "/dir #%. é/" + name);
    }
    world.Start();
    auto status = world.WaitUntilEmpty();
    EXPECT_EQ(status.uploaded, names.size()) << server->Log();
    for (const auto& name : names) {
        // Reads back under the exact name as well as the exact content, so a file stored under a
        // changed name fails here too.
        EXPECT_EQ(ReadLocalFile(server->LocalPath(base + "/dir #%. é/" + name)), "content of " + name)
            << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, UploadQueueOnServer, ::testing::Values(Kind::Pyftpdlib, Kind::Vsftpd),
                         [](const auto& info) {
                             // gtest allows only letters, digits and underscores in these names.
                             // The result ends the test's full name, as in
                             // "CreatesMissingLevelsBelowAnExistingOne/vsftpd".
                             return info.param == Kind::Pyftpdlib ? "pyftpdlib" : "vsftpd";
                         });

TEST(UploadQueueFailures, RefusedDirectoryLogsTheReplyAndDropsTheJob) {
    auto server = FtpTestServer::StartPyftpdlib({.refuseMkd = true});
    UploadWorld world;
    world.AddAccount("site", server->Login());
    const std::string file = world.MakeFile("c.txt", "x");
    // Neither a nor b exists, so the job needs a folder made before the file can be sent, and the
    // server refuses that.
    world.queue.Push("site", file, "/a/b/c.txt");
    world.Start();
    auto status = world.WaitUntilEmpty();
    EXPECT_EQ(status.givenUp, 1u);
    // No failed-upload line appears, as the put is never reached. The server's reply follows the
    // directory line word for word.
    EXPECT_EQ(world.TakeLines(), (Lines{UploadingLine(file, "/a/b/c.txt"), NoDirectoryLine("/a/b/c.txt"),
                                        "550 Create directory operation failed."}));
}

TEST(UploadQueueFailures, PermissionDeniedIsLoggedWithTheReplyAndNotRetried) {
    auto server = FtpTestServer::StartPyftpdlib();
    UploadWorld world;
    // The login itself works; it is the write that this user is denied.
    world.AddAccount("reader", server->ReadOnlyLogin());
    const std::string file = world.MakeFile("c.txt", "x");
    world.queue.Push("reader", file, "/c.txt");
    world.Start();
    auto status = world.WaitUntilEmpty();
    EXPECT_EQ(status.givenUp, 1u);
    // A job that failed but stays queued would be counted here, so 0 together with the one given
    // up shows that it was not put back.
    EXPECT_EQ(status.kept, 0u);
    auto lines = world.TakeLines();
    // Has to stop the test when it fails, because the lines are indexed below.
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], UploadingLine(file, "/c.txt"));
    EXPECT_EQ(lines[1], FailedLine(file, "/c.txt"));
    // Only the code is compared, since the wording after it is the server's. The space belongs to
    // the check: in FTP a "550-" would open a reply of several lines.
    EXPECT_EQ(lines[2].substr(0, 4), "550 ") << lines[2];
}

TEST(UploadQueueFailures, StorageRefusalIsLoggedWithTheReply) {
    auto server = FtpTestServer::StartPyftpdlib({.stor552 = true});
    UploadWorld world;
    world.AddAccount("site", server->Login());
    const std::string file = world.MakeFile("c.txt", "x");
    world.queue.Push("site", file, "/c.txt");
    world.Start();
    world.WaitUntilEmpty();
    auto lines = world.TakeLines();
    // Three lines also mean a single attempt, as a second one would add another "Uploading" line.
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[1], FailedLine(file, "/c.txt"));
    EXPECT_EQ(lines[2].substr(0, 4), "552 ") << lines[2];
}

TEST(UploadQueueFailures, DroppedTransferStaysQueuedAndSucceedsLater) {
    auto server = FtpTestServer::StartPyftpdlib({.dropDataOnce = true});
    UploadWorld world;
    world.AddAccount("site", server->Login());
    // Large enough that the reset lands while data is still on its way.
    const std::string content(16 << 20, 'z');
    const std::string file = world.MakeFile("big.bin", content);
    world.queue.Push("site", file, "/big.bin");
    world.Start();
    auto status = world.WaitUntilEmpty();
    // One job accounts for both counts: its first attempt failed and left it queued, its second
    // one uploaded it. That takes at least two passes.
    EXPECT_EQ(status.kept, 1u);
    EXPECT_EQ(status.uploaded, 1u);
    EXPECT_GE(status.passes, 2u);
    auto lines = world.TakeLines();
    // The failed attempt gives three lines, its start, its failure and the retry notice, and the
    // second attempt adds only its start.
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], UploadingLine(file, "/big.bin"));
    EXPECT_EQ(lines[1], FailedLine(file, "/big.bin"));
    EXPECT_TRUE(IsRetryLine(lines[2], "site", 1)) << lines[2];
    EXPECT_EQ(lines[3], UploadingLine(file, "/big.bin"));
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both 16 MiB strings on a
    // mismatch.
    EXPECT_TRUE(ReadLocalFile(server->LocalPath("/big.bin")) == content);
    if (HasFailure()) {
        std::cerr << server->Log();
    }
}

// Both servers accept the connection and then stop answering, one before its greeting and one
// after the login. The short reply limit has to end the wait, and the failure has to be treated as
// one that may pass.
TEST(UploadQueueFailures, SilentServerTimesOutAndStopWorkerReturns) {
    struct Case {
        const char* name;
        PyftpdlibOptions options;
    };
    const std::vector<Case> cases = {
        {"no greeting", {.silentGreeting = true}},
        {"silent after login", {.silentAfterLogin = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = FtpTestServer::StartPyftpdlib(c.options);
        UploadWorld world;
        FtpTimeouts timeouts = TestTimeouts();
        // Only the wait for a reply is shortened; the other limits stay as TestTimeouts gives
        // them. It is set before Start, so the first connection already uses it.
        timeouts.reply = std::chrono::seconds(1);
        world.queue.SetTimeouts(timeouts);
        world.AddAccount("site", server->Login());
        const std::string file = world.MakeFile("c.txt", "x");
        world.queue.Push("site", file, "/c.txt");
        world.Start();
        // The job stays queued, so waiting for an empty queue would not do. This waits for the
        // first outcome, and for the pass to end so that its log lines are complete.
        auto status = world.WaitFor([](const auto& s) { return s.givenUp + s.kept > 0 && !s.inPass; });
        EXPECT_EQ(status.givenUp, 0u);
        EXPECT_EQ(status.kept, 1u);
        // A time-out may pass: the job stays and the account pauses, wherever the silence bites:
        // at login, in the directory step or at the put. The job is never left hanging.
        auto lines = world.TakeLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(IsRetryLine(lines.back(), "site", 1)) << lines.back();
        // The retry notice comes last in each case. With it taken off, what is left depends only
        // on how far the job got.
        lines.pop_back();
        const Lines atLogin{};
        const Lines atDirectory{UploadingLine(file, "/c.txt")};
        const Lines atPut{UploadingLine(file, "/c.txt"), FailedLine(file, "/c.txt")};
        // Three exact logs are allowed: nothing at all, the start line alone, or the start line
        // with the failure. Anything else, such as a second attempt, fails.
        EXPECT_TRUE(lines == atLogin || lines == atDirectory || lines == atPut)
            << ::testing::PrintToString(lines);
        // Stopping does not wait for the pause to end.
        world.queue.StopWorker();
        // Checked right after StopWorker returns, so the worker must have ended by then and not
        // merely have been told to.
        EXPECT_FALSE(world.queue.Status().workerRunning);
    }
}

TEST(UploadQueueFailures, AProtocolThisProgramDoesNotKnowIsGivenUpWithoutContactingTheServer) {
    // One server is shared by all three rounds, so its log at the end answers for each of them.
    auto server = FtpTestServer::StartPyftpdlib();
    // A newer version's value, a hand edit in other letters, an emptied value: none is taken for FTP.
    for (const char* stored : {"ftps", "SFTP", ""}) {
        SCOPED_TRACE(stored);
        UploadWorld world;
        Account account = AccountFor(server->Login());
        // Everything else in the account is valid for the running server, so the protocol value
        // alone decides the outcome.
        account.protocol = stored;
        world.AddAccount("site", account);
        const std::string file = world.MakeFile("c.txt", "x");
        world.queue.Push("site", file, "/c.txt");
        world.Start();
        auto status = world.WaitUntilEmpty();
        EXPECT_EQ(status.givenUp, 1u);
        auto lines = world.TakeLines();
        ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
        // The first line is already the failure. There is no "Uploading" line before it, because
        // the job is turned down before an upload begins.
        EXPECT_EQ(lines[0], "Failed upload: " + file + " to /c.txt on site");
        EXPECT_EQ(lines[1], WinInetErrorText(kErrorInternetInvalidOption));
        // The stored value has to be quoted in parentheses, so "ftps" appears as ("ftps") and the
        // user can see which setting is at fault.
        EXPECT_NE(lines[2].find(std::string("(\"") + stored + "\")"), std::string::npos) << lines[2];
        // The explanation is built from account data, and the password must not end up in the log
        // with it.
        EXPECT_EQ(lines[2].find(account.password), std::string::npos) << lines[2];
    }
    // USER is the command that begins an FTP login. Its absence shows that no round got as far as
    // logging in.
    EXPECT_EQ(server->Log().find("USER"), std::string::npos) << server->Log();
}

TEST(UploadQueueFailures, CertificateCheckFollowsTheAccount) {
    auto server = FtpTestServer::StartVsftpd({.tls = ServerTls::Explicit});
    struct Case {
        bool verify;
        bool uploaded;
    };
    // The server and its certificate are the same in both rounds; only the account's setting
    // differs, so it alone decides whether the file arrives.
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.verify ? "verified" : "not verified");
        UploadWorld world;
        FtpLogin login = server->Login();
        login.verifyCertificate = c.verify;
        world.AddAccount("tls", login);
        const std::string file = world.MakeFile("s.txt", "secret");
        world.queue.Push("tls", file, "/pub/s.txt");
        world.Start();
        auto status = world.WaitUntilEmpty();
        EXPECT_EQ(status.uploaded, c.uploaded ? 1u : 0u);
        auto lines = world.TakeLines();
        if (c.uploaded) {
            EXPECT_EQ(ReadLocalFile(server->LocalPath("/pub/s.txt")), "secret");
        } else {
            // The self-signed certificate is refused when the connection opens: the file and the
            // account it was for, line 5, then what the check said. A refused certificate does
            // not pass by itself: the job is given up.
            ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
            EXPECT_EQ(lines[0], "Failed upload: " + file + " to /pub/s.txt on tls");
            // The refusal may be reported as an invalid authority or as a general secure channel
            // error, and either text is accepted.
            EXPECT_TRUE(lines[1] == WinInetErrorText(kErrorInternetInvalidCa) ||
                        lines[1] == WinInetErrorText(kErrorInternetSecurityChannelError))
                << lines[1];
            EXPECT_FALSE(lines[2].empty());
            EXPECT_EQ(status.givenUp, 1u);
        }
    }
}

TEST(UploadQueueFtps, ExplicitAndImplicitWithATrustedCertificate) {
    // Stays in scope for the whole test and so outlives every server and world made inside the
    // loop.
    TrustTestCertificate trust;
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas capture nothing. Each server starts
        // only when its turn comes and ends with that round, so no two run at once.
        std::unique_ptr<FtpTestServer> (*start)();
    };
    const std::vector<Case> cases = {
        {"vsftpd explicit", [] { return FtpTestServer::StartVsftpd({.tls = ServerTls::Explicit}); }},
        {"vsftpd implicit", [] { return FtpTestServer::StartVsftpd({.tls = ServerTls::Implicit}); }},
        {"pyftpdlib implicit", [] { return FtpTestServer::StartPyftpdlib({.tls = ServerTls::Implicit}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = c.start();
        const std::string base = server->writableDir() == "/" ? "" : server->writableDir();
        UploadWorld world;
        world.AddAccount("tls", server->Login());
        // Several in a row on the account's connections: each next part's port is asked for with
        // the rename of the file before it, and every data connection resumes the session.
        const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"};
        for (const auto& name : names)
            world.queue.Push("tls", world.MakeFile(name, "over tls: " + name), base + "/x/" + name);
        world.Start();
        auto status = world.WaitUntilEmpty();
        const Lines lines = world.TakeLines();
        EXPECT_EQ(status.uploaded, names.size()) << ::testing::PrintToString(lines) << server->Log();
        // Nothing but the uploads: no rename taken for refused, no retry.
        for (const auto& line : lines)
            EXPECT_EQ(line.rfind("Uploading: ", 0), 0u) << line;
        for (const auto& name : names) {
            EXPECT_EQ(ReadLocalFile(server->LocalPath(base + "/x/" + name)), "over tls: " + name);
            // The part file sits beside the target under a dotted name: a.txt is sent as
            // ".a.txt.hwdpart". The rename has to leave none behind.
            EXPECT_FALSE(std::filesystem::exists(server->LocalPath(base + "/x/." + name + ".hwdpart")));
        }
    }
}

TEST(UploadQueueLinks, ALinkIsUploadedOnlyWhenItPointsInsideTheWatchedFolder) {
    auto server = FtpTestServer::StartPyftpdlib();
    UploadWorld world;
    world.AddAccount("site", server->Login());
    // The watched folder is a level below the world's own folder, which leaves room for a file
    // that is near it but outside.
    const std::string site = world.local.path() + "/site";
    ASSERT_EQ(::mkdir(site.c_str(), 0755), 0);
    WriteLocalFile(site + "/index.html", "<p>home</p>");
    const std::string secret = world.MakeFile("id_rsa", "private key");
    ASSERT_EQ(::symlink(secret.c_str(), (site + "/key.txt").c_str()), 0);
    // A relative target counts from the folder the link is in, so this one points to
    // site/index.html, inside the watched folder. The link above has an absolute target outside
    // it.
    ASSERT_EQ(::symlink("index.html", (site + "/home.html").c_str()), 0);
    // The last argument names the watched folder, the boundary that the link's target is measured
    // against.
    world.queue.Push("site", site + "/key.txt", "/key.txt", 0, site);
    world.queue.Push("site", site + "/home.html", "/home.html", 0, site);
    world.Start();
    auto status = world.WaitUntilEmpty();
    // A skipped link counts as given up, so it leaves the queue and does not hold up the next job.
    EXPECT_EQ(status.givenUp, 1u);
    EXPECT_EQ(status.uploaded, 1u);
    // The skipped link gets one line that names the link, its target and the folder, and no
    // "Uploading" line.
    EXPECT_EQ(world.TakeLines(), (Lines{"Skipped link: " + site + "/key.txt points to " + secret +
                                            ", outside the watched folder " + site,
                                        UploadingLine(site + "/home.html", "/home.html")}));
    EXPECT_NE(::access(server->LocalPath("/key.txt").c_str(), F_OK), 0);
    // The content of index.html arrives under the link's name.
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/home.html")), "<p>home</p>");
}

TEST(UploadQueueSound, OneSoundWhenTheQueueEmptiesAndOnlyWhenAskedFor) {
    auto server = FtpTestServer::StartPyftpdlib();
    struct Case {
        const char* name;
        std::optional<bool> setting;  // nullopt: the value is absent
        int sounds;
    };
    const std::vector<Case> cases = {{"on", true, 1}, {"off", false, 0}, {"absent", std::nullopt, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UploadWorld world;
        world.AddAccount("site", server->Login());
        // The absent case leaves the setting unwritten, so it tests the default, which has to be
        // silent.
        if (c.setting) {
            world.SetPlayUploadSound(*c.setting);
        }
        for (int i = 0; i < 10; ++i) {
            const std::string name = std::string(c.name) + std::to_string(i) + ".txt";
            // All ten jobs are queued before the worker starts, so the queue empties once, after
            // the last of them. One sound per file would give 10 here, not 1.
            world.queue.Push("site", world.MakeFile(name, name), "/" + name);
        }
        world.Start();
        auto status = world.WaitUntilEmpty();
        EXPECT_EQ(status.uploaded, 10u);
        EXPECT_EQ(world.notifier->count.load(), c.sounds);
    }
}

TEST(UploadQueueSound, AJobWhoseFileIsGoneStillEndsTheRunWithTheSound) {
    auto server = FtpTestServer::StartPyftpdlib();
    UploadWorld world;
    world.AddAccount("site", server->Login());
    world.SetPlayUploadSound(true);
    world.queue.Push("site", world.MakeFile("a.txt", "a"), "/a.txt");
    // An editor's temporary file, gone before its turn: dropped without a word, and the queue is
    // empty once more.
    world.queue.Push("site", world.local.path() + "/.a.txt.swp", "/.a.txt.swp");
    world.Start();
    auto status = world.WaitUntilEmpty();
    EXPECT_EQ(status.uploaded, 1u);
    // Counted as given up although the log says nothing about it; the list checked below holds
    // only the line for a.txt.
    EXPECT_EQ(status.givenUp, 1u);
    EXPECT_EQ(world.notifier->count.load(), 1);
    EXPECT_EQ(world.TakeLines(), (Lines{UploadingLine(world.local.path() + "/a.txt", "/a.txt")}));
}

TEST(UploadQueueSound, NoSoundWhileAFailedJobStaysQueued) {
    auto good = FtpTestServer::StartPyftpdlib();
    auto dropping = FtpTestServer::StartPyftpdlib({.dropDataAlways = true});
    UploadWorld world;
    world.AddAccount("good", good->Login());
    world.AddAccount("dropping", dropping->Login());
    // The sound is asked for, so the silence checked at the end comes from the waiting job and not
    // from the setting.
    world.SetPlayUploadSound(true);
    // This server breaks every transfer, so the job can never leave the queue by succeeding. It is
    // pushed first, and the good account's file must still get through.
    world.queue.Push("dropping", world.MakeFile("big.bin", std::string(16 << 20, 'q')), "/big.bin");
    world.queue.Push("good", world.MakeFile("a.txt", "a"), "/a.txt");
    world.Start();
    // The queue never empties here, so the wait ends once the good file is up, the other job has
    // failed at least once and the pass is over. Retries may raise kept further, hence the lower
    // bound.
    auto status = world.WaitFor([](const auto& s) { return s.uploaded == 1 && s.kept >= 1 && !s.inPass; });
    EXPECT_EQ(status.uploaded, 1u);
    // The one job left is big.bin. As long as it waits the run is not finished, so no sound may be
    // played.
    EXPECT_EQ(status.pending, 1u);
    EXPECT_EQ(world.notifier->count.load(), 0);
}

}  // namespace
}  // namespace harrowdale::test
