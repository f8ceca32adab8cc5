/*
 * Checks which files OpenUploadSource agrees to open, using real files, links and a FIFO in a
 * temporary tree. Each test starts from a fresh watched folder beside a second folder holding a
 * key, then adds the links it needs. A call gives either an open source, with its resolved path
 * and descriptor, or an error that carries a skip line or a file error. The last test swaps the
 * name after opening, so there the order of steps is the point.
 */
#include "upload/upload_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/ftp_servers.h"

namespace harrowdale {
namespace {

// dir/site is the watched folder; dir/home holds what must never leave the machine.
class UploadSourceTest : public ::testing::Test {
protected:
    // The two parent folders come before the files written into them. A fatal failure here keeps
    // the test body from running on a half-built tree.
    void SetUp() override {
        ASSERT_EQ(::mkdir(site.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((site + "/img").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
        test::WriteLocalFile(site + "/index.html", "<p>");
        test::WriteLocalFile(site + "/img/logo.png", "png");
        test::WriteLocalFile(home + "/id_rsa", "key");
    }
    // Arguments follow symlink(): what the link points to first, then where the link is made. The
    // target need not exist, and a failed ASSERT leaves only this helper.
    void Link(const std::string& target, const std::string& path) {
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
    }

    test::TempDir dir;
    // Members are initialised in the order they are declared, so dir must stay above the two paths
    // built from it.
    std::string site = dir.path() + "/site";
    std::string home = dir.path() + "/home";
};

TEST_F(UploadSourceTest, LinksAreFollowedOnlyToTargetsInsideTheWatchedFolder) {
    Link(home + "/id_rsa", site + "/key.txt");
    // A relative target is resolved from the folder holding the link, so this one leads to
    // index.html inside site.
    Link("index.html", site + "/home.html");
    Link(site + "/img/logo.png", site + "/img/logo-link.png");
    Link(home, site + "/private");  // a folder on the way
    Link("site", dir.path() + "/site-link");
    // gone.html is never created: the link itself exists, but opening through it finds nothing.
    Link(site + "/gone.html", site + "/dangling.html");
    ASSERT_EQ(::mkfifo((site + "/pipe.html").c_str(), 0644), 0);
    Link(site + "/pipe.html", site + "/pipe-link.html");

    enum Expect { kRead, kSkippedLink, kNotRegular, kMissing };
    struct Case {
        const char* what;
        std::string path;
        std::string folder;
        Expect expect;
        std::string uploaded;  // kRead: where the file really is
    };
    const std::vector<Case> cases = {
        {"plain file", site + "/index.html", site, kRead, site + "/index.html"},
        {"link to a file in the folder", site + "/home.html", site, kRead, site + "/index.html"},
        {"link in a subfolder", site + "/img/logo-link.png", site, kRead, site + "/img/logo.png"},
        {"link to a key outside", site + "/key.txt", site, kSkippedLink, ""},
        {"folder link leading outside", site + "/private/id_rsa", site, kSkippedLink, ""},
        {"watched folder reached through a link", dir.path() + "/site-link/index.html",
         dir.path() + "/site-link", kRead, site + "/index.html"},
        {"trailing separator on the folder", site + "/home.html", site + "/", kRead, site + "/index.html"},
        // A folder that merely starts with the same letters is another folder.
        {"sibling with the same prefix", site + "/key.txt", dir.path() + "/si", kSkippedLink, ""},
        {"folder not known: plain files only", site + "/index.html", "", kRead, site + "/index.html"},
        {"folder not known: no link at all", site + "/home.html", "", kSkippedLink, ""},
        {"the user named the file: anywhere", site + "/key.txt", "/", kRead, home + "/id_rsa"},
        // Opening a FIFO for reading would wait for a writer for ever.
        {"FIFO", site + "/pipe.html", site, kNotRegular, ""},
        {"link to a FIFO", site + "/pipe-link.html", site, kNotRegular, ""},
        {"folder", site + "/img", site, kNotRegular, ""},
        {"dangling link", site + "/dangling.html", site, kMissing, ""},
        {"gone", site + "/none.html", site, kMissing, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto source = OpenUploadSource(c.path, c.folder);
        switch (c.expect) {
            case kRead:
                // The streamed text is evaluated only when the assertion fails, so error() is not
                // touched when there is a value.
                ASSERT_TRUE(source.has_value()) << source.error().skipped << source.error().error.text;
                EXPECT_EQ(source->RealPath(), c.uploaded);
                EXPECT_GE(source->Descriptor(), 0);
                break;
            case kSkippedLink:
                ASSERT_FALSE(source.has_value());
                // rfind with position 0 can match only at the start, which makes this a prefix
                // test. The line must name the path as it was asked for, not the resolved one.
                EXPECT_EQ(source.error().skipped.rfind("Skipped link: " + c.path + " points to ", 0), 0u)
                    << source.error().skipped;
                break;
            case kNotRegular:
                ASSERT_FALSE(source.has_value());
                EXPECT_EQ(source.error().skipped, "Skipped: " + c.path + " is not a regular file");
                break;
            case kMissing:
                ASSERT_FALSE(source.has_value());
                // A missing file is no skip: the skip line stays empty and the error's kind and
                // code tell what happened.
                EXPECT_TRUE(source.error().skipped.empty());
                EXPECT_EQ(source.error().error.kind, InternetErrorKind::LocalFile);
                EXPECT_EQ(source.error().error.code, kErrorFileNotFound);
                break;
        }
    }
}

TEST_F(UploadSourceTest, TheSkipLineNamesTheTargetAndTheFolder) {
    Link(home + "/id_rsa", site + "/key.txt");
    auto source = OpenUploadSource(site + "/key.txt", site);
    ASSERT_FALSE(source.has_value());
    EXPECT_EQ(source.error().skipped, "Skipped link: " + site + "/key.txt points to " + home +
                                          "/id_rsa, outside the watched folder " + site);
}

// The file checked is the file read: a name swapped for a link to a key after the check still
// reads the plain file that was checked, through the descriptor and through its read path alike.
TEST_F(UploadSourceTest, ANameSwappedForALinkAfterTheCheckIsNotFollowed) {
    auto source = OpenUploadSource(site + "/index.html", site);
    ASSERT_TRUE(source.has_value());
    // symlink() fails on a name that exists, so the old name goes first. The open descriptor keeps
    // the unlinked file's content readable.
    ASSERT_EQ(::unlink((site + "/index.html").c_str()), 0);
    Link(home + "/id_rsa", site + "/index.html");

    EXPECT_EQ(test::ReadLocalFile(source->ReadPath()), "<p>");
    // Zero-filled, so the three bytes read are followed by a terminator and can be turned into a
    // string below.
    char bytes[16] = {};
    EXPECT_EQ(::pread(source->Descriptor(), bytes, sizeof bytes, 0), 3);
    EXPECT_EQ(std::string(bytes), "<p>");
}

}  // namespace
}  // namespace harrowdale
