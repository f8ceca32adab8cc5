/*
 * Runs the built command-line program through the shell and checks what a calling script would
 * see: its exit status and its standard output. The tests write pictures with the fixture, hand
 * RunCli an argument string and compare the CliRun it returns. Status 0 goes with a reduced
 * picture, 3 with one left as it is, 1 with bad arguments and 2 with a missing source.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "image_test_support.h"

namespace harrowdale {
namespace {

struct CliRun {
    int status = -1;
    std::string out;
};

CliRun RunCli(const std::string& arguments) {
    CliRun run;
    // The shell splits this string, so a path in it must hold no spaces or shell characters. Error
    // output is dropped and cannot mix with the text the tests compare.
    std::string command = std::string(HARROWDALE_CLI_PATH) + " reduce-image " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        run.out += buffer.data();
    }
    int status = pclose(pipe);
    // pclose returns a packed wait status, so the exit code has to be extracted. A child ended by
    // a signal gives -1, as does a pipe that could not be opened.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class ReduceImageCliTest : public testing::ImageFolderTest {};

TEST_F(ReduceImageCliTest, PrintsTheTemporaryFileAndTheNewSize) {
    auto source = Write("photo.jpg", testing::MakeJpeg(200, 100, [](int, int) { return testing::kRed; }));
    CliRun run = RunCli(source.string() + " 80 60");
    ASSERT_EQ(run.status, 0);
    std::string path = run.out.substr(0, run.out.find('\n'));
    EXPECT_EQ(std::filesystem::path(path).parent_path(), tmp_);
    // The width limit decides: 80/200 is 0.4 and 60/100 is 0.6, so the smaller factor turns 100
    // rows into 40.
    EXPECT_EQ(run.out.substr(path.size()), "\n80x40\n");
    EXPECT_EQ(testing::DecodeFile(path).width, 80);
}

TEST_F(ReduceImageCliTest, MovesTheResultToOut) {
    auto source =
        Write("photo.png", testing::MakePng(
                               200, 100, [](int, int) { return testing::kRed; }, testing::PngKind::kRgb));
    auto target = root_ / "small.png";
    CliRun run = RunCli(source.string() + " 50 50 --out " + target.string());
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, target.string() + "\n50x25\n");
    EXPECT_EQ(testing::DecodeFile(target).height, 25);
    EXPECT_EQ(TempFileCount(), 0u);
}

TEST_F(ReduceImageCliTest, SaysNotReducedWhenTheOriginalWouldBeUploaded) {
    auto fits = Write("fits.jpg", testing::MakeJpeg(80, 60, [](int, int) { return testing::kRed; }));
    auto broken = Write("broken.png", {0x89, 'P', 'N', 'G'});
    // An exact fit, a PNG cut after four bytes and zero limits must look the same to the caller.
    for (const auto& args : {fits.string() + " 80 60", broken.string() + " 10 10", fits.string() + " 0 0"}) {
        SCOPED_TRACE(args);
        CliRun run = RunCli(args);
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.out, "not reduced\n");
    }
    EXPECT_EQ(TempFileCount(), 0u);
}

TEST_F(ReduceImageCliTest, RejectsBadArguments) {
    auto source = Write("photo.jpg", testing::MakeJpeg(20, 20, [](int, int) { return testing::kRed; }));
    EXPECT_EQ(RunCli(source.string() + " 80").status, 1);
    EXPECT_EQ(RunCli(source.string() + " 80x 60").status, 1);
    EXPECT_EQ(RunCli(source.string() + " 80 60 --out").status, 1);
    EXPECT_EQ(RunCli((root_ / "missing.jpg").string() + " 80 60").status, 2);
}

}  // namespace
}  // namespace harrowdale
