#include "upload/retry_pause.h"

#include <gtest/gtest.h>

#include <vector>

namespace harrowdale {
namespace {

using namespace std::chrono_literals;
using Clock = RetryPause::Clock;

TEST(RetryPause, DoublesFromOneSecondToFiveMinutesAndASuccessStartsOver) {
    RetryPause pauses;
    const Clock::time_point t0{};
    std::vector<long> lengths;
    for (int i = 0; i < 11; ++i) {
        lengths.push_back(static_cast<long>(pauses.Start("site", t0).count()));
    }
    EXPECT_EQ(lengths, (std::vector<long>{1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300}));
    pauses.Reset("site");
    EXPECT_EQ(pauses.Start("site", t0), 1s);
}

TEST(RetryPause, AWaitThatMayEndAnyMomentDoublesOnlyUpToItsCap) {
    RetryPause pauses;
    const Clock::time_point t0{};
    std::vector<long> lengths;
    for (int i = 0; i < 7; ++i) {
        const auto at = t0 + std::chrono::seconds(i * 100);
        lengths.push_back(static_cast<long>(pauses.StartAfter("site", at, at, 30s)->count()));
    }
    EXPECT_EQ(lengths, (std::vector<long>{1, 2, 4, 8, 16, 30, 30}));
}

TEST(RetryPause, AnAccountWaitsUntilItsPauseEndsAndOthersDoNotWait) {
    RetryPause pauses;
    const Clock::time_point t0{};
    EXPECT_FALSE(pauses.UntilNextEnd(t0).has_value());
    pauses.Start("site", t0);  // 1 s
    pauses.Start("site", t0);  // 2 s, from t0 again
    EXPECT_TRUE(pauses.Waiting("site", t0 + 1999ms));
    EXPECT_FALSE(pauses.Waiting("site", t0 + 2s));
    // Names are compared exactly.
    EXPECT_FALSE(pauses.Waiting("Site", t0));
    EXPECT_FALSE(pauses.Waiting("other", t0));

    pauses.Start("other", t0 + 500ms);  // ends at 1.5 s, before "site"
    EXPECT_EQ(pauses.UntilNextEnd(t0), Clock::duration(1500ms));
    EXPECT_EQ(pauses.UntilNextEnd(t0 + 1600ms), Clock::duration(400ms));
    EXPECT_FALSE(pauses.UntilNextEnd(t0 + 2s).has_value());

    pauses.Clear();
    EXPECT_FALSE(pauses.Waiting("other", t0));
    EXPECT_EQ(pauses.Start("site", t0), 1s);
}

TEST(RetryPause, OneOutageSeenByTwoConnectionsIsOnePause) {
    RetryPause pauses;
    const Clock::time_point t0{};
    // Two jobs began at t0 and t0 + 10 ms; both fail, the second a little later.
    EXPECT_EQ(pauses.StartAfter("site", t0, t0 + 100ms), std::optional(1s));
    EXPECT_EQ(pauses.StartAfter("site", t0 + 10ms, t0 + 150ms), std::nullopt);
    EXPECT_TRUE(pauses.Waiting("site", t0 + 1099ms));
    EXPECT_FALSE(pauses.Waiting("site", t0 + 1100ms));
    // A job begun after that pause failing again is the next failure in a row; another account's
    // outage is its own.
    EXPECT_EQ(pauses.StartAfter("site", t0 + 1100ms, t0 + 1200ms), std::optional(2s));
    EXPECT_EQ(pauses.StartAfter("other", t0, t0 + 1200ms), std::optional(1s));
    pauses.Reset("site");
    EXPECT_EQ(pauses.StartAfter("site", t0, t0 + 1300ms), std::optional(1s));
}

}  // namespace
}  // namespace harrowdale
