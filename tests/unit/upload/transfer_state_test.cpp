/*
 * Checks the words shown for transfers: speeds, sizes, the progress of a burst and the names of
 * the states.
 */
#include <gtest/gtest.h>

#include "upload/transfer_state.h"

namespace harrowdale {
namespace {

TEST(TransferText, SpeedsInDecimalUnits) {
    // Units change at each factor of 1000. Bytes and KB are rounded to whole numbers, and from MB
    // on one decimal is kept: 999'499 is 999.499 KB and gives 999, while 1.26e9 gives 1.3 GB. A
    // negative speed reads as zero.
    const struct {
        double bytesPerSecond;
        const char* text;
    } cases[] = {
        {0, "0 B/s"},      {-5, "0 B/s"},           {999, "999 B/s"},
        {1000, "1 KB/s"},  {870'400, "870 KB/s"},   {999'499, "999 KB/s"},
        {1e6, "1.0 MB/s"}, {3'140'000, "3.1 MB/s"}, {1.26e9, "1.3 GB/s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpeedText(c.bytesPerSecond), c.text) << c.bytesPerSecond;
    }
}

TEST(TransferText, SizesInTheSameUnitsAsSpeeds) {
    EXPECT_EQ(SizeText(0), "0 B");
    EXPECT_EQ(SizeText(310'000), "310 KB");
    EXPECT_EQ(SizeText(4'800'000), "4.8 MB");
    EXPECT_EQ(SizeText(2'500'000'000), "2.5 GB");
}

TEST(TransferText, ProgressOnlyWhileABurstIsGoingUp) {
    TransferProgress progress;
    progress.filesDone = 12;
    progress.filesTotal = 340;
    progress.bytesPerSecond = 3.1e6;
    // The numbers are already filled in, so the empty text comes from the active flag alone.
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
