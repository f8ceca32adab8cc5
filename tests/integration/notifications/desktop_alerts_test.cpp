// Desktop notifications without a window, over a real D-Bus: each test has a private bus with a
// small notification service on it. Notify must carry our texts, a notification still up must be
// replaced until the service says it closed, names must not turn into markup, a burst of alerts
// from many threads must be one notification, and without a bus or a service nothing breaks.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "notifications/bus_notifications.h"
#include "notifications/desktop_alerts.h"
#include "support/alert_recorder.h"
#include "support/sample_alerts.h"
#include "support/session_bus.h"

namespace harrowdale::test {
namespace {

using namespace std::chrono_literals;

class DesktopNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrivateSessionBus::Available()) {
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/install-deps installs it)";
        }
        bus_ = std::make_unique<PrivateSessionBus>();
    }

    std::unique_ptr<PrivateSessionBus> bus_;
};

TEST_F(DesktopNotificationsTest, NotifyCarriesOurTextsAndReplacesTheOneStillUpUntilItCloses) {
    FakeNotificationService service;
    BusNotifications notifications;
    std::string why;
    ASSERT_TRUE(notifications.Show("Uploads failed", "1 file could not be uploaded: a.html", why)) << why;
    ASSERT_TRUE(notifications.Show("Uploads failed", "2 files could not be uploaded: a.html, b.html", why))
        << why;

    const auto calls = service.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].app, "Harrowdale");
    EXPECT_EQ(calls[0].icon, "harrowdale");
    EXPECT_EQ(calls[0].summary, "Uploads failed");
    EXPECT_EQ(calls[0].body, "1 file could not be uploaded: a.html");
    EXPECT_EQ(calls[0].hints.at("desktop-entry"), "harrowdale");
    // Nothing to click through to: there is no window to show.
    EXPECT_TRUE(calls[0].actions.empty());
    EXPECT_EQ(calls[0].replacesId, 0u);
    EXPECT_EQ(calls[1].replacesId, calls[0].id);

    // The user dismissed it: the next one is new.
    service.Close(calls[0].id);
    const auto until = std::chrono::steady_clock::now() + 20s;
    bool closed = false;
    while (!(closed = notifications.TakeClosed()) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(closed);
    ASSERT_TRUE(notifications.Show("Folder not watched", "Folder not watched: /home/u/site", why)) << why;
    ASSERT_EQ(service.Calls().size(), 3u);
    EXPECT_EQ(service.Calls()[2].replacesId, 0u);
}

TEST_F(DesktopNotificationsTest, NamesAreNeverMarkup) {
    const std::string body = "1 file could not be uploaded: <b>R&D</b> \"it's\".html";
    for (bool markup : {true, false}) {
        FakeNotificationService service(markup);
        BusNotifications notifications;
        std::string why;
        ASSERT_TRUE(notifications.Show("Uploads failed", body, why)) << why;
        ASSERT_EQ(service.Calls().size(), 1u);
        EXPECT_EQ(service.Calls()[0].body,
                  markup
                      ? "1 file could not be uploaded: &lt;b&gt;R&amp;D&lt;/b&gt; &quot;it&#39;s&quot;.html"
                      : body)
            << markup;
    }
}

TEST_F(DesktopNotificationsTest, WithoutAServiceNothingIsShownUntilOneComes) {
    BusNotifications notifications;
    std::string why;
    EXPECT_FALSE(notifications.Show("Uploads failed", "1 file could not be uploaded: a.html", why));
    EXPECT_NE(why.find("no notification service"), std::string::npos) << why;

    // A desktop whose notification service starts late, or restarts, is found on the next one.
    FakeNotificationService service;
    ASSERT_TRUE(notifications.Show("Uploads failed", "1 file could not be uploaded: b.html", why)) << why;
    ASSERT_EQ(service.Calls().size(), 1u);
    EXPECT_EQ(service.Calls()[0].body, "1 file could not be uploaded: b.html");
}

TEST(DesktopNotificationsWithoutABus, ShowSaysNoAndReturns) {
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/no-bus-here");
    BusNotifications notifications;
    std::string why;
    EXPECT_FALSE(notifications.Show("Uploads failed", "1 file could not be uploaded: a.html", why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(notifications.TakeClosed());
}

class DesktopAlertsTest : public DesktopNotificationsTest {
protected:
    std::unique_ptr<DesktopAlerts> Make(bool wanted, AlertGatherer::Timing timing = {50ms, 0ms}) {
        DesktopAlerts::Options options;
        options.next = recorder_;
        options.wanted = [wanted] { return wanted; };
        options.timing = timing;
        return std::make_unique<DesktopAlerts>(std::move(options));
    }

    std::shared_ptr<AlertRecorder> recorder_ = std::make_shared<AlertRecorder>();
};

TEST_F(DesktopAlertsTest, ABurstFromManyThreadsIsOneNotification) {
    FakeNotificationService service;
    // A window long enough for all of them to arrive in it, even under a sanitizer on a loaded machine.
    auto alerts = Make(true, {1s, 0ms});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                const std::string file = "/site/t" + std::to_string(t) + "-" + std::to_string(i) + ".html";
                alerts->Alert(GivenUp(file.c_str()));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    alerts->Alert(Unreachable("Main"));
    ASSERT_TRUE(service.WaitForCalls(1));
    std::this_thread::sleep_for(300ms);
    alerts->Stop();
    const auto calls = service.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].summary, "Uploads failed");
    EXPECT_EQ(calls[0].body.rfind("The server cannot be reached: Main\n400 files could not be uploaded: ", 0),
              0u)
        << calls[0].body;
    // Every alert went on to the next notifier too.
    EXPECT_EQ(recorder_->Taken().size(), 401u);
}

TEST_F(DesktopAlertsTest, TurnedOffNothingIsShownAndStopShowsWhatIsGathered) {
    FakeNotificationService service;
    {
        auto off = Make(false);
        off->Alert(GivenUp("/site/off.html"));
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_TRUE(service.Calls().empty());

    // A program that ends within the gathering window still says what failed.
    auto alerts = Make(true, {std::chrono::hours(1), 0ms});
    alerts->Alert(Unwatched("/home/u/site"));
    alerts->Stop();
    ASSERT_EQ(service.Calls().size(), 1u);
    EXPECT_EQ(service.Calls()[0].body, "Folder not watched: /home/u/site");
    // After the stop, alerts only go on.
    alerts->Alert(GivenUp("/site/late.html"));
    EXPECT_EQ(recorder_->Taken().size(), 3u);
}

}  // namespace
}  // namespace harrowdale::test
