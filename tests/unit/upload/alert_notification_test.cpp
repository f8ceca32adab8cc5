// What a group of alerts becomes on the desktop: the words of the one notification, and when it
// is due, replaced or started afresh.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/sample_alerts.h"
#include "upload/alert_gatherer.h"
#include "upload/alert_summary.h"

namespace harrowdale {
namespace {

using namespace std::chrono_literals;
using test::GivenUp;
using test::Unreachable;
using test::Unwatched;

TEST(AlertSummary, WordsForEachMixOfAlerts) {
    // The body lists servers first, then files, then folders, whatever order the alerts came in,
    // but the title speaks of failed uploads as soon as one file is among them. Files appear by
    // their last path part and folders by the whole path. At most three file names are written
    // out: five alerts with a.html twice count as 4 files, shown as three names and an ellipsis.
    const struct {
        const char* name;
        std::vector<UploadAlert> alerts;
        const char* title;
        const char* body;
    } cases[] = {
        {"one file, by its name",
         {GivenUp("/home/u/site/a.html")},
         "Uploads failed",
         "1 file could not be uploaded: a.html"},
        {"many files, the same one counted once",
         {GivenUp("/s/a.html"), GivenUp("/s/b.css"), GivenUp("/s/a.html"), GivenUp("/s/c.js"),
          GivenUp("/s/d/e.png")},
         "Uploads failed",
         "4 files could not be uploaded: a.html, b.css, c.js, …"},
        {"three files, no ellipsis",
         {GivenUp("/s/a.html"), GivenUp("/s/b.css"), GivenUp("/s/c.js")},
         "Uploads failed",
         "3 files could not be uploaded: a.html, b.css, c.js"},
        {"a server",
         {Unreachable("Main site"), Unreachable("Main site")},
         "Server cannot be reached",
         "The server cannot be reached: Main site"},
        {"two servers",
         {Unreachable("Main"), Unreachable("Backup")},
         "Server cannot be reached",
         "The servers cannot be reached: Main, Backup"},
        {"a folder, by its whole path",
         {Unwatched("/home/u/site")},
         "Folder not watched",
         "Folder not watched: /home/u/site"},
        {"two folders",
         {Unwatched("/a"), Unwatched("/b")},
         "Folders not watched",
         "Folders not watched: /a, /b"},
        {"mixed, the server first",
         {Unwatched("/home/u/blog"), GivenUp("/s/a.html"), Unreachable("Main"), GivenUp("/s/b.css")},
         "Uploads failed",
         "The server cannot be reached: Main\n2 files could not be uploaded: a.html, b.css\n"
         "Folder not watched: /home/u/blog"},
        {"a server and a folder",
         {Unwatched("/a"), Unreachable("Main")},
         "Server cannot be reached",
         "The server cannot be reached: Main\nFolder not watched: /a"},
        // A name is the user's text, never a placeholder of ours.
        {"names with %1 and %s",
         {GivenUp("/s/%1.html"), GivenUp("/s/%s.html")},
         "Uploads failed",
         "2 files could not be uploaded: %1.html, %s.html"},
        // Each copy kept beside is its own line, whole, after what failed.
        {"copies kept of files changed on the server",
         {{UploadAlertKind::ServerChangeKept, "k1",
           "/w/a.html was changed on the server since our last upload: "
           "kept it as a.server-20270102-101500.html"},
          GivenUp("/s/b.css"),
          {UploadAlertKind::ServerChangeKept, "k2",
           "/w/c.js was changed on the server since our last upload: "
           "kept it as c.server-20270102-101600.js"}},
         "Uploads failed",
         "1 file could not be uploaded: b.css\n"
         "/w/a.html was changed on the server since our last upload: kept it as "
         "a.server-20270102-101500.html\n"
         "/w/c.js was changed on the server since our last upload: kept it as c.server-20270102-101600.js"},
        {"only a copy kept",
         {{UploadAlertKind::ServerChangeKept, "k",
           "x.html was changed on the server since our last upload: "
           "kept it as x.server-20270102-101500.html"}},
         "Changed on the server",
         "x.html was changed on the server since our last upload: kept it as x.server-20270102-101500.html"},
        {"nothing", {}, "", ""},
    };
    for (const auto& c : cases) {
        // An empty list of alerts must give an empty title and body, which the gatherer tests
        // below use to recognise that nothing was handed out.
        const AlertSummary summary = SummariseAlerts(c.alerts);
        EXPECT_EQ(summary.title, c.title) << c.name;
        EXPECT_EQ(summary.body, c.body) << c.name;
    }
}

// Drives the gatherer with made-up time points instead of the real clock, so no test has to wait.
class AlertGathererTest : public ::testing::Test {
protected:
    using Clock = AlertGatherer::Clock;
    // Two seconds to gather alerts into one notification, and at least ten seconds between one
    // notification and the next.
    void SetUp() override { gatherer.SetTiming({2s, 10s}); }

    // The bodies of what TakeDue hands out.
    std::string Due(Clock::time_point at, bool show = true) {
        // Takes the due alerts out of the gatherer and turns them into text, so the tests compare
        // words, not lists. With show false it stands for notifications being switched off.
        return SummariseAlerts(gatherer.TakeDue(at, show)).body;
    }

    AlertGatherer gatherer;
    // An hour past the clock's zero, so it cannot be confused with a time point that was never
    // set.
    const Clock::time_point t0 = Clock::time_point() + 1h;
};

TEST_F(AlertGathererTest, TheFirstAlertOpensTheGatheringAndTheRestJoinIt) {
    EXPECT_FALSE(gatherer.Due());
    // Add returns the due time when it opens a gathering, and nothing when the alert joins one
    // already open, so a caller needs to set its timer only once.
    EXPECT_EQ(gatherer.Add(GivenUp("/s/a.html"), t0), t0 + 2s);
    for (int i = 0; i < 400; ++i) {
        EXPECT_FALSE(gatherer.Add(GivenUp(("/s/p" + std::to_string(i) + ".html").c_str()), t0 + 1s));
    }
    // The 400 later alerts have not moved the due time; a steady stream of failures cannot put the
    // notification off.
    EXPECT_EQ(gatherer.Due(), t0 + 2s);
    // The first file and the 400 from the loop make 401, of which the first three are named in
    // order of arrival.
    EXPECT_EQ(Due(t0 + 2s), "401 files could not be uploaded: a.html, p0.html, p1.html, …");
    EXPECT_FALSE(gatherer.Due());
}

TEST_F(AlertGathererTest, ALaterBurstSaysEverythingStillOnScreenUntilItIsGone) {
    gatherer.Add(GivenUp("/s/a.html"), t0);
    // Called for its effect: the alerts count as shown at t0 + 2s, which starts the ten-second
    // gap.
    Due(t0 + 2s);
    // Within the gap: held back until 10 s after the last one was shown.
    EXPECT_EQ(gatherer.Add(Unwatched("/blog"), t0 + 3s), t0 + 12s);
    gatherer.Add(GivenUp("/s/a.html"), t0 + 4s);  // the same failure again adds nothing
    // a.html was shown before and is named again, because the new notification replaces the one on
    // screen and would otherwise lose it.
    EXPECT_EQ(Due(t0 + 12s), "1 file could not be uploaded: a.html\nFolder not watched: /blog");

    // Tells the gatherer that the notification is gone, so a.html and /blog must not come back in
    // the next one.
    gatherer.Forget();
    // Long after: only the gathering window.
    EXPECT_EQ(gatherer.Add(GivenUp("/s/c.html"), t0 + 60s), t0 + 62s);
    EXPECT_EQ(Due(t0 + 62s), "1 file could not be uploaded: c.html");
}

TEST_F(AlertGathererTest, WhatIsGatheredWhileNotificationsAreOffIsDropped) {
    gatherer.Add(GivenUp("/s/off.html"), t0);
    // The alerts are taken out even though nothing is shown; left inside, off.html would turn up
    // once notifications are on again.
    EXPECT_EQ(Due(t0 + 2s, false), "");
    // Nothing was shown, so the next one neither waits for a gap nor carries the dropped one.
    EXPECT_EQ(gatherer.Add(GivenUp("/s/on.html"), t0 + 3s), t0 + 5s);
    EXPECT_EQ(Due(t0 + 5s), "1 file could not be uploaded: on.html");
}

}  // namespace
}  // namespace harrowdale
