// A watched folder that goes away and comes back while harrowdale-cli run is running: replaced by a
// rename the way site generators deploy, or deleted and made again. The run must pick it up again,
// upload what differs from what it last saw, and keep uploading later saves.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <iostream>

#include "e2e_site.h"

namespace harrowdale::test {
namespace {

namespace fs = std::filesystem;

class FolderReturn : public ::testing::Test {
protected:
    void SetUp() override {
        site_ = std::make_unique<E2eSite>(StartServer(ServerKind::Pyftpdlib));
        run_ = site_->Run();
        ASSERT_TRUE(site_->WaitUntilUploading(*run_)) << run_->Out() << run_->Err();
    }
    void TearDown() override {
        if (run_ && run_->Running()) {
            run_->Signal(SIGTERM);
            EXPECT_EQ(run_->WaitExit(), 0) << run_->Err();
        }
        if (HasFailure() && run_) {
            std::cerr << "--- harrowdale-cli run stdout:\n" << run_->Out() << "--- stderr:\n" << run_->Err();
        }
    }

    std::string Local(const std::string& name) const { return site_->watched + "/" + name; }
    std::size_t Uploads(const std::string& name) const {
        return run_->CountLinesWith("Uploading: " + Local(name));
    }

    std::unique_ptr<E2eSite> site_;
    std::unique_ptr<CliProcess> run_;
};

TEST_F(FolderReturn, AFolderReplacedByRenameIsWatchedAgainAndWhatDiffersIsUploaded) {
    WriteByRename(Local("same.html"), "unchanged");
    WriteByRename(Local("changed.html"), "old text");
    ASSERT_TRUE(WaitUntil([&] { return site_->Arrived("changed.html", "old text"); }));
    ASSERT_TRUE(WaitUntil([&] { return site_->Arrived("same.html", "unchanged"); }));

    // The new version is a copy that keeps the times of what did not change.
    const std::string next = site_->local.path() + "/site.new";
    fs::copy(site_->watched, next, fs::copy_options::recursive);
    for (const char* name : {"same.html", "changed.html", "probe.txt"}) {
        const std::string from = Local(name);
        struct stat st {};
        ASSERT_EQ(::stat(from.c_str(), &st), 0);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, (next + "/" + name).c_str(), times, 0), 0);
    }
    WriteFile(next + "/changed.html", "new text, longer");
    fs::create_directories(next + "/img");
    WriteFile(next + "/img/logo.png", "a picture");
    WriteFile(next + "/added.html", "a new page");

    fs::rename(site_->watched, site_->local.path() + "/site.old");
    ASSERT_TRUE(run_->WaitForLineWith("Folder no longer watched: " + site_->watched)) << run_->Out();
    fs::rename(next, site_->watched);
    ASSERT_TRUE(run_->WaitForLineWith("Folder watched again: " + site_->watched)) << run_->Out();

    EXPECT_TRUE(WaitUntil([&] { return site_->Arrived("changed.html", "new text, longer"); }));
    EXPECT_TRUE(WaitUntil([&] { return site_->Arrived("img/logo.png", "a picture"); }));
    EXPECT_TRUE(WaitUntil([&] { return site_->Arrived("added.html", "a new page"); }));
    // Later saves in the new folder arrive; the old one is no longer watched.
    WriteFile(site_->local.path() + "/site.old/stale.html", "not watched");
    ASSERT_TRUE(site_->WaitUntilUploading(*run_));
    EXPECT_FALSE(fs::exists(site_->Remote("stale.html")));
    EXPECT_EQ(Uploads("same.html"), 1u) << "a file the new folder has unchanged went out again";
}

TEST_F(FolderReturn, AFolderDeletedAndMadeAgainIsWatchedAgain) {
    WriteByRename(Local("page.html"), "first");
    ASSERT_TRUE(WaitUntil([&] { return site_->Arrived("page.html", "first"); }));

    fs::remove_all(site_->watched);
    ASSERT_TRUE(run_->WaitForLineWith("Folder no longer watched: " + site_->watched)) << run_->Out();
    // Made again with a file already inside before anything could watch it.
    fs::create_directories(site_->watched + "/sub");
    WriteFile(Local("sub/page.html"), "restored");
    WriteFile(Local("page.html"), "first");
    ASSERT_TRUE(run_->WaitForLineWith("Folder watched again: " + site_->watched)) << run_->Out();
    EXPECT_TRUE(WaitUntil([&] { return site_->Arrived("sub/page.html", "restored"); }));
    // The folder may be watched again between the file's open and its close: then the listing
    // finds it and its close reports it once more, and it rightly goes out a third time.
    EXPECT_TRUE(WaitUntil([&] { return Uploads("page.html") >= 2; }))
        << "a file of a folder made again counts as new";
    EXPECT_LE(Uploads("page.html"), 3u);

    // Deleted once more, together with the folder above it.
    fs::remove_all(site_->local.path());
    ASSERT_TRUE(run_->WaitForLineWith("Folder no longer watched: " + site_->watched, 2)) << run_->Out();
    fs::create_directories(site_->watched);
    ASSERT_TRUE(run_->WaitForLineWith("Folder watched again: " + site_->watched, 2)) << run_->Out();
    EXPECT_TRUE(site_->WaitUntilUploading(*run_));
}

}  // namespace
}  // namespace harrowdale::test
