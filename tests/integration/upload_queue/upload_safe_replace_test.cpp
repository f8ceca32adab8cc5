// Safe replace on the server: every file is uploaded under a hidden part name and renamed onto its
// final name when complete, so the final name only ever holds a whole file. Servers that will not
// rename onto a taken name, or will not rename at all, get their fallbacks.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "upload/part_file.h"
#include "upload_world.h"

namespace harrowdale::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Where the writable folder's files are, as remote paths: "" on pyftpdlib, "/pub" on vsftpd.
std::string Base(const FtpTestServer& server) {
    return server.writableDir() == "/" ? "" : server.writableDir();
}

// A file already on the server, as an earlier upload would have left it: the server's user may
// overwrite it (vsftpd's anonymous user is not the test's user).
void PutOnServer(const FtpTestServer& server, const std::string& remote, const std::string& content) {
    WriteLocalFile(server.LocalPath(remote), content);
    fs::permissions(server.LocalPath(remote), fs::perms(0666));
}

// Part files the server holds anywhere below its root.
std::vector<std::string> PartFilesOn(const FtpTestServer& server) {
    std::vector<std::string> parts;
    for (const auto& entry : fs::recursive_directory_iterator(server.LocalPath("/"))) {
        if (entry.path().filename().string().ends_with(".hwdpart")) {
            parts.push_back(entry.path().string());
        }
    }
    return parts;
}

TEST(PartFilePath, IsAHiddenNameBesideTheFile) {
    const std::pair<const char*, const char*> cases[] = {
        {"/site/index.html", "/site/.index.html.hwdpart"},
        {"/index.html", "/.index.html.hwdpart"},
        {"a/b.txt", "a/.b.txt.hwdpart"},
        {"b.txt", ".b.txt.hwdpart"},
        {"/s/.htaccess", "/s/..htaccess.hwdpart"},
        {"/s/a b\\c.txt", "/s/.a b\\c.txt.hwdpart"},  // a backslash is part of the name here
    };
    for (const auto& [target, part] : cases) {
        EXPECT_EQ(PartFilePath(target), part) << target;
    }
}

// A long name gets a part name of a fixed length, the same at every try, so that the part of a
// name the server takes fits wherever the name does.
TEST(PartFilePath, LongNamesGetAShortPartNameOfTheirOwn) {
    const std::string longest(kLongestReadablePartName, 'r');
    EXPECT_EQ(PartFilePath("/s/" + longest), "/s/." + longest + ".hwdpart");
    const std::string a(kLongestReadablePartName + 1, 'a');
    const std::string b = std::string(kLongestReadablePartName, 'a') + "b";
    const std::string partA = PartFilePath("/s/" + a);
    EXPECT_EQ(partA, PartFilePath("/s/" + a));
    EXPECT_NE(partA, PartFilePath("/s/" + b));
    EXPECT_EQ(partA.rfind("/s/.", 0), 0u);
    EXPECT_EQ(partA.size(), std::string("/s/.0123456789abcdef.hwdpart").size()) << partA;
    EXPECT_TRUE(IsPartFileName(partA));
}

TEST(PartFilePath, LocalNamesLikeAPartAreRecognised) {
    const std::pair<const char*, bool> cases[] = {
        {"/site/.index.html.hwdpart", true},    {".a.hwdpart", true},
        {"/s/.0123456789abcdef.hwdpart", true}, {"/s/..hwdpart", false},  // the bare suffix
        {"/s/index.html.hwdpart", false},       {"/s/.index.html.hwdpart.bak", false},
        {"/s/.hwdpart/index.html", false},      {"/s/.a.HWDPART", false},
    };
    for (const auto& [name, part] : cases) {
        EXPECT_EQ(IsPartFileName(name), part) << name;
    }
}

struct Site {
    const char* name;
    std::unique_ptr<FtpTestServer> (*start)();
};

const Site kSites[] = {
    {"pyftpdlib", [] { return FtpTestServer::StartPyftpdlib(); }},
    {"vsftpd", [] { return FtpTestServer::StartVsftpd(); }},
};

TEST(SafeReplace, TheNewFileIsRenamedOntoTheOldOneUnlessTheAccountSaysNo) {
    for (const Site& site : kSites) {
        for (const bool safe : {true, false}) {
            SCOPED_TRACE(std::string(site.name) + (safe ? " safe" : " in place"));
            auto server = site.start();
            const std::string remote = Base(*server) + "/page.html";
            PutOnServer(*server, remote, "old");
            UploadWorld world;
            Account account = AccountFor(server->Login());
            account.safe_replace = safe;
            world.AddAccount("site", account);
            const std::string file = world.MakeFile("page.html", "new page");
            world.queue.Push("site", file, remote);
            world.Start();
            const auto status = world.WaitUntilEmpty();
            EXPECT_EQ(status.uploaded, 1u);
            EXPECT_EQ(world.TakeLines(), (Lines{UploadingLine(file, remote)}));
            EXPECT_EQ(ReadLocalFile(server->LocalPath(remote)), "new page");
            EXPECT_EQ(PartFilesOn(*server), Lines{});
            const std::string log = server->Log();
            EXPECT_EQ(Count(log, ".page.html.hwdpart") > 0, safe) << log;
            EXPECT_EQ(Count(log, "RNTO /"), safe ? 1u : 0u) << log;
        }
    }
}

TEST(SafeReplace, ServersThatWillNotRenameGetTheirFallbacks) {
    struct Case {
        const char* name;
        std::unique_ptr<FtpTestServer> (*start)();
        const char* refusal;  // the line said when the server does not rename at all
    };
    const std::vector<Case> cases = {
        {"no rename onto a taken name: the name is deleted first",
         [] { return FtpTestServer::StartPyftpdlib({.refuseRenameOver = true}); }, nullptr},
        {"no rename at all (pyftpdlib)", [] { return FtpTestServer::StartPyftpdlib({.refuseRename = true}); },
         "502 Command not implemented."},
        {"no rename at all (vsftpd)", [] { return FtpTestServer::StartVsftpd({.refuseRename = true}); },
         "550 Permission denied."},
        // RNFR accepted, RNTO refused even once the name is free: as good as no rename.
        {"RNTO always refused", [] { return FtpTestServer::StartPyftpdlib({.rntoReply = 553}); },
         "553 Scripted reply 553 to RNTO."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = c.start();
        const std::string base = Base(*server);
        UploadWorld world;
        world.AddAccount("site", server->Login());
        const Lines names = {"a.txt", "b.txt", "c.txt", "d.txt"};
        for (const auto& name : names) {
            if (name != "d.txt") {  // three replace a file, one is new
                PutOnServer(*server, base + "/" + name, "old " + name);
            }
            world.queue.Push("site", world.MakeFile(name, "new " + name), base + "/" + name);
        }
        world.Start();
        const auto status = world.WaitUntilEmpty();
        EXPECT_EQ(status.uploaded, names.size());
        EXPECT_EQ(status.givenUp + status.kept, 0u);
        for (const auto& name : names) {
            EXPECT_EQ(ReadLocalFile(server->LocalPath(base + "/" + name)), "new " + name);
        }
        EXPECT_EQ(PartFilesOn(*server), Lines{});

        std::size_t uploading = 0;
        std::size_t refused = 0;
        for (const auto& line : world.TakeLines()) {
            if (line.rfind("Uploading: ", 0) == 0) {
                ++uploading;
            } else if (c.refusal != nullptr &&
                       line == std::string("Renaming refused by site, uploading in place: ") + c.refusal) {
                ++refused;
            } else {
                ADD_FAILURE() << line;
            }
        }
        EXPECT_EQ(uploading, names.size());
        const std::string log = server->Log();
        if (c.refusal != nullptr) {
            // Found out once per connection, and said once: its later files go straight in place.
            EXPECT_GE(refused, 1u);
            EXPECT_LT(refused, names.size());
            // A connection whose rename was refused at RNTO deleted the name and tried once more.
            EXPECT_GE(Count(log, "RNFR /"), refused) << log;
            EXPECT_LE(Count(log, "RNFR /"), 2 * refused) << log;
        } else {
            EXPECT_EQ(Count(log, "DELE /"), 3u) << log;
        }
    }
}

// A part file that is gone by the time it is renamed (another uploader of the same site renamed it
// away) gets "550 No such file" at RNFR: that is no server refusing to rename. The file is sent
// again under its part name, and safe replace stays on for the files after it.
TEST(SafeReplace, APartFileGoneBeforeItsRenameIsSentAgainNotTakenForARefusal) {
    auto server = FtpTestServer::StartPyftpdlib({.losePartOnce = true});
    UploadWorld world;
    world.AddAccount("site", server->Login());
    PutOnServer(*server, "/a.html", "old a");
    const std::string a = world.MakeFile("a.html", "new a");
    world.queue.Push("site", a, "/a.html");
    world.queue.Push("site", world.MakeFile("b.html", "new b"), "/b.html");
    world.Start();
    const auto status = world.WaitUntilEmpty();
    EXPECT_EQ(status.uploaded, 2u);
    EXPECT_EQ(status.givenUp + status.kept, 0u);
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/a.html")), "new a");
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/b.html")), "new b");
    EXPECT_EQ(PartFilesOn(*server), Lines{});
    const Lines lines = world.TakeLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "The part file of /a.html was gone before its rename, sending again: " + a),
              1);
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("Renaming refused"), std::string::npos) << line;
    }
    const std::string log = server->Log();
    EXPECT_EQ(Count(log, "RNFR " + server->LocalPath("/.a.html.hwdpart") + " "), 2u) << log;
    EXPECT_EQ(Count(log, "RNFR " + server->LocalPath("/.b.html.hwdpart") + " "), 1u) << log;
}

TEST(SafeReplace, ABrokenUploadNeverTouchesTheFinalName) {
    struct Case {
        const char* name;
        PyftpdlibOptions options;
        bool givenUp;
    };
    const std::vector<Case> cases = {
        // The data connection is cut every time: the job is kept, the account pauses.
        {"connection cut", {.dropDataAlways = true}, false},
        // The server gives up with 552 after the first bytes: given up, and the part is removed.
        {"refused midway", {.abortUpload552 = true}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = FtpTestServer::StartPyftpdlib(c.options);
        WriteLocalFile(server->LocalPath("/big.bin"), "old");
        UploadWorld world;
        world.AddAccount("site", server->Login());
        const std::string content(8 << 20, 'n');
        const std::string file = world.MakeFile("big.bin", content);
        world.queue.Push("site", file, "/big.bin");
        world.Start();
        const auto status = world.WaitFor([](const auto& s) { return s.kept + s.givenUp > 0 && !s.inPass; });
        world.queue.StopWorker();
        EXPECT_EQ(status.givenUp, c.givenUp ? 1u : 0u);
        EXPECT_EQ(ReadLocalFile(server->LocalPath("/big.bin")), "old");
        const auto lines = world.TakeLines();
        ASSERT_GE(lines.size(), 3u) << ::testing::PrintToString(lines);
        EXPECT_EQ(lines[1], FailedLine(file, "/big.bin"));
        if (c.givenUp) {
            EXPECT_EQ(lines[2].substr(0, 4), "552 ");
            EXPECT_EQ(PartFilesOn(*server), Lines{});
        } else {
            EXPECT_TRUE(IsRetryLine(lines[2], "site", 1)) << lines[2];
        }
        if (HasFailure()) {
            std::cerr << server->Log();
        }
    }
}

TEST(SafeReplace, ARenameThatMayPassKeepsTheJobForTheNextTry) {
    auto server = FtpTestServer::StartPyftpdlib({.rntoReply = 450, .rntoReplyCount = 1});
    WriteLocalFile(server->LocalPath("/c.txt"), "old");
    UploadWorld world;
    world.AddAccount("site", server->Login());
    const std::string file = world.MakeFile("c.txt", "new");
    world.queue.Push("site", file, "/c.txt");
    world.Start();
    const auto status = world.WaitUntilEmpty();
    EXPECT_EQ(status.kept, 1u);
    EXPECT_EQ(status.uploaded, 1u);
    EXPECT_EQ(world.TakeLines(), (Lines{UploadingLine(file, "/c.txt"), FailedLine(file, "/c.txt"),
                                        "Will retry uploads to site in 1 s: 450 Scripted reply 450 to RNTO.",
                                        UploadingLine(file, "/c.txt")}));
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/c.txt")), "new");
    EXPECT_EQ(PartFilesOn(*server), Lines{});
}

}  // namespace
}  // namespace harrowdale::test
