// A folder renamed inside a watched folder, or moved into it from elsewhere, holds files the server
// has never had under those names: harrowdale-cli run uploads them without waiting for each file
// to be saved again.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <map>

#include "e2e_site.h"

namespace harrowdale::test {
namespace {

namespace fs = std::filesystem;

TEST(FolderMoves, FilesOfAFolderRenamedOrMovedInArriveUnderTheirNewNames) {
    E2eSite site(StartServer(ServerKind::Pyftpdlib));
    auto run = site.Run();
    ASSERT_TRUE(site.WaitUntilUploading(*run)) << run->Out() << run->Err();
    auto local = [&](const std::string& name) { return site.watched + "/" + name; };

    // Sent once under the old name, then renamed: mv album photos.
    fs::create_directories(local("album/2026"));
    const std::map<std::string, std::string> album = {{"a.jpg", Content(3000, 1)},
                                                      {"2026/b.jpg", Content(5000, 2)}};
    for (const auto& [name, content] : album) {
        WriteFile(local("album/" + name), content);
    }
    for (const auto& [name, content] : album) {
        ASSERT_TRUE(WaitUntil([&] { return site.Arrived("album/" + name, content); })) << name << run->Out();
    }
    fs::rename(local("album"), local("photos"));

    // Made outside the watched folder, then moved in whole.
    TempDir outside;
    fs::create_directories(outside.path() + "/drafts/deep");
    const std::map<std::string, std::string> drafts = {{"c.html", Content(700, 3)},
                                                       {"deep/d.html", Content(900, 4)}};
    for (const auto& [name, content] : drafts) {
        WriteFile(outside.path() + "/drafts/" + name, content);
    }
    fs::rename(outside.path() + "/drafts", local("drafts"));

    for (const auto& [name, content] : album) {
        EXPECT_TRUE(WaitUntil([&] { return site.Arrived("photos/" + name, content); })) << name << run->Out();
    }
    for (const auto& [name, content] : drafts) {
        EXPECT_TRUE(WaitUntil([&] { return site.Arrived("drafts/" + name, content); })) << name << run->Out();
    }
    run->Signal(SIGTERM);
    EXPECT_EQ(run->WaitExit(), 0) << run->Err();
}

}  // namespace
}  // namespace harrowdale::test
