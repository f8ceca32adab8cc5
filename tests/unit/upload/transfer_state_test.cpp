#include <gtest/gtest.h>

#include "upload/transfer_state.h"

namespace harrowdale {
namespace {

TEST(TransferText, SpeedsInDecimalUnits) {
    const struct {
        double bytesPerSecond;
        const char* text;
    } cases[] = {
        {0, "0 B/s"},      {-5, "0 B/s"},           {999, "999 B/s"},
        {1000, "1 KB/s"},  {870'400, "870 KB/s"},   {999'499, "999 KB/s"},
        {1e6, "1.0 MB/s"}, {3'140'000, "3.1 MB/s"}, {1.25e9, "1250.0 MB/s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpeedText(c.bytesPerSecond), c.text) << c.bytesPerSecond;
    }
}

TEST(TransferText, ProgressOnlyWhileABurstIsGoingUp) {
    TransferProgress progress;
    progress.filesDone = 12;
    progress.filesTotal = 340;
    progress.bytesPerSecond = 3.1e6;
    EXPECT_EQ(ProgressText(progress), "");
    progress.active = true;
    EXPECT_EQ(ProgressText(progress), "12 of 340 files, 3.1 MB/s");
}

TEST(TransferText, EveryStateHasItsName) {
    EXPECT_STREQ(TransferStateName(TransferState::Queued), "Queued");
    EXPECT_STREQ(TransferStateName(TransferState::Uploading), "Uploading");
    EXPECT_STREQ(TransferStateName(TransferState::Done), "Done");
    EXPECT_STREQ(TransferStateName(TransferState::Waiting), "Waiting to retry");
    EXPECT_STREQ(TransferStateName(TransferState::GivenUp), "Given up");
}

}  // namespace
}  // namespace harrowdale
