/*
 * Checks the size calculation on plain numbers, and the choice and creation of the temporary
 * folder on a real file system. The size cases run as one parameterised test. The folder tests
 * steer GetTempFolder through TMPDIR and XDG_DATA_HOME, which belong to the whole process, so each
 * test sets what it depends on before the call.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "image_test_support.h"
#include "image/reduce_image.h"

namespace harrowdale {
namespace {

struct SizeCase {
    int32_t width, height, maxWidth, maxHeight;
    bool needed;
    int32_t newWidth, newHeight;
};

class ReducedSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ReducedSizeTest, KeepsAspectWithinLimits) {
    const SizeCase& c = GetParam();
    ReducedDimensions size = ReducedSize(c.width, c.height, c.maxWidth, c.maxHeight);
    EXPECT_EQ(size.needed, c.needed);
    // The size is compared only when a reduction is needed; the zeros in the other cases are
    // fillers.
    if (c.needed) {
        EXPECT_EQ(size.width, c.newWidth);
        EXPECT_EQ(size.height, c.newHeight);
    }
}

// For 801 x 600 the factor is 800/801, which gives a height of 599.25 and so 599. For 100000 x 10
// the height would be 0.08, which is raised to 1.
INSTANTIATE_TEST_SUITE_P(Cases, ReducedSizeTest,
                         ::testing::Values(SizeCase{4000, 3000, 800, 600, true, 800, 600},
                                           SizeCase{1000, 500, 800, 600, true, 800, 400},
                                           SizeCase{500, 1000, 800, 600, true, 300, 600},
                                           SizeCase{800, 600, 800, 600, false, 0, 0},
                                           SizeCase{10, 10, 800, 600, false, 0, 0},
                                           SizeCase{801, 600, 800, 600, true, 800, 599},
                                           // Thin strips keep at least one pixel across.
                                           SizeCase{100000, 10, 800, 600, true, 800, 1},
                                           SizeCase{10, 100000, 800, 600, true, 1, 600}));

class TempFolderTest : public testing::ImageFolderTest {};

TEST_F(TempFolderTest, UsesTmpdirWithTrailingSlashAndCreatesMissingParents) {
    std::filesystem::path missing = root_ / "a" / "b" / "c";
    setenv("TMPDIR", missing.c_str(), 1);
    std::string folder;
    ASSERT_TRUE(GetTempFolder("harrowdale/temp", folder));
    // TMPDIR is used as it stands: the subfolder argument is not appended, but a closing slash is.
    EXPECT_EQ(folder, missing.string() + "/");
    EXPECT_TRUE(std::filesystem::is_directory(missing));
}

TEST_F(TempFolderTest, EmptyOrUnsetTmpdirMeansSlashTmp) {
    for (bool unset : {true, false}) {
        if (unset) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", "", 1);
        }
        std::string folder;
        ASSERT_TRUE(GetTempFolder("", folder));
        EXPECT_EQ(folder, "/tmp/");
    }
}

TEST_F(TempFolderTest, FallsBackToDataHomeOnlyWhenTmpdirCannotBeAPath) {
    // A value longer than PATH_MAX cannot name a folder, and this is what triggers the fallback.
    setenv("TMPDIR", std::string(PATH_MAX + 10, 'x').c_str(), 1);
    const char* oldData = std::getenv("XDG_DATA_HOME");
    // The old value is copied because setenv may invalidate the pointer from getenv. Afterwards
    // the pointer only tells whether the variable was set at all.
    std::string saved = oldData != nullptr ? oldData : "";
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);

    std::string folder;
    // An empty subfolder leaves the fallback nothing to append to the data folder, so the call
    // fails.
    EXPECT_FALSE(GetTempFolder("", folder));
    ASSERT_TRUE(GetTempFolder("harrowdale/temp", folder));
    EXPECT_EQ(folder, (root_ / "data" / "harrowdale" / "temp").string() + "/");
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "data" / "harrowdale" / "temp"));

    if (oldData != nullptr) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

TEST_F(TempFolderTest, CreateDirectoryPathCreatesOnlyComponentsFollowedBySlash) {
    EXPECT_FALSE(CreateDirectoryPath(""));
    // The last component has no slash behind it, so it counts as a file name and is not created.
    EXPECT_TRUE(CreateDirectoryPath((root_ / "x" / "y" / "file.txt").string()));
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "x" / "y"));
    EXPECT_FALSE(std::filesystem::exists(root_ / "x" / "y" / "file.txt"));
    // Existing directories along the way are fine.
    EXPECT_TRUE(CreateDirectoryPath((root_ / "x" / "y" / "z").string() + "/"));
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "x" / "y" / "z"));
}

TEST_F(TempFolderTest, CreateDirectoryPathFailsBelowAFile) {
    // The temporary stream closes at the end of the statement, so the plain file exists before a
    // folder is requested below it.
    std::ofstream(root_ / "plain") << "x";
    EXPECT_FALSE(CreateDirectoryPath((root_ / "plain" / "sub").string() + "/"));
}

}  // namespace
}  // namespace harrowdale
