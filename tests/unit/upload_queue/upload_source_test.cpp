/*
 * Checks, with real files and symbolic links in a temporary folder, which path UploadSource hands
 * back for an upload and when it refuses one. The fixture lays out a watched folder and a second
 * folder beside it, and each test adds the links it needs before asking. A result holds either a
 * path or an error text, so the tests look at has_value() before they compare value() or error().
 */
#include "upload/upload_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/ftp_servers.h"

namespace harrowdale {
namespace {

// dir/site is the watched folder; dir/home holds what must never leave the machine.
class UploadSourceTest : public ::testing::Test {
protected:
    // Parents come before children: img can only be made once site exists. A failed assertion here
    // keeps the test body from running.
    void SetUp() override {
        ASSERT_EQ(::mkdir(site.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((site + "/img").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
        test::WriteLocalFile(site + "/index.html", "<p>");
        test::WriteLocalFile(site + "/img/logo.png", "png");
        test::WriteLocalFile(home + "/id_rsa", "key");
    }
    // The target need not exist, and a relative one is resolved from the folder that holds the
    // link: "index.html" behind site/home.html means site/index.html.
    void Link(const std::string& target, const std::string& path) {
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
    }

    test::TempDir dir;
    // dir must stay declared above these two, since members are initialised in declaration order
    // and both read dir.path().
    std::string site = dir.path() + "/site";
    std::string home = dir.path() + "/home";
};

TEST_F(UploadSourceTest, LinksAreFollowedOnlyToTargetsInsideTheWatchedFolder) {
    Link(home + "/id_rsa", site + "/key.txt");
    Link("index.html", site + "/home.html");
    Link(site + "/img/logo.png", site + "/img/logo-link.png");
    Link(home, site + "/private");  // a folder on the way
    Link("site", dir.path() + "/site-link");
    Link(site + "/gone.html", site + "/dangling.html");

    struct Case {
        const char* what;
        std::string path;
        std::string folder;
        std::string uploaded;  // empty: skipped
    };
    // In the row for private/id_rsa the last part is a plain file and only its parent is a link,
    // so a look at the final name alone would let it through.
    const std::vector<Case> cases = {
        {"plain file", site + "/index.html", site, site + "/index.html"},
        {"link to a file in the folder", site + "/home.html", site, site + "/index.html"},
        {"link in a subfolder", site + "/img/logo-link.png", site, site + "/img/logo.png"},
        {"link to a key outside", site + "/key.txt", site, ""},
        {"folder link leading outside", site + "/private/id_rsa", site, ""},
        {"watched folder reached through a link", dir.path() + "/site-link/index.html",
         dir.path() + "/site-link", site + "/index.html"},
        {"trailing separator on the folder", site + "/home.html", site + "/", site + "/index.html"},
        // A folder that merely starts with the same letters is another folder.
        {"sibling with the same prefix", site + "/key.txt", dir.path() + "/si", ""},
        {"folder not known: plain files only", site + "/index.html", "", site + "/index.html"},
        {"folder not known: no link at all", site + "/home.html", "", ""},
        {"the user named the file: anywhere", site + "/key.txt", "/", home + "/id_rsa"},
        // Nothing to resolve: the upload reports the missing file itself.
        {"dangling link", site + "/dangling.html", site, site + "/dangling.html"},
        {"gone", site + "/none.html", site, site + "/none.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto source = UploadSource(c.path, c.folder);
        if (c.uploaded.empty()) {
            ASSERT_FALSE(source.has_value()) << source.value();
            // rfind with start 0 can only match at the very beginning, so this tests the prefix;
            // the rest of the wording is checked in the next test.
            EXPECT_EQ(source.error().rfind("Skipped link: " + c.path + " points to ", 0), 0u)
                << source.error();
        } else {
            ASSERT_TRUE(source.has_value()) << source.error();
            EXPECT_EQ(source.value(), c.uploaded);
        }
    }
}

TEST_F(UploadSourceTest, TheSkipLineNamesTheTargetAndTheFolder) {
    Link(home + "/id_rsa", site + "/key.txt");
    auto source = UploadSource(site + "/key.txt", site);
    ASSERT_FALSE(source.has_value());
    EXPECT_EQ(source.error(), "Skipped link: " + site + "/key.txt points to " + home +
                                  "/id_rsa, outside the watched folder " + site);
}

}  // namespace
}  // namespace harrowdale
