// harrowdale-cli run tells the desktop what went wrong, over a private session bus with a small
// notification service on it: a watched folder that goes away reaches it as one notification, and
// nothing does when the setting is off or the run is asked not to.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "e2e_site.h"
#include "platform/app_settings.h"
#include "platform/settings_store.h"
#include "support/session_bus.h"

namespace harrowdale::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RunNotifications : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrivateSessionBus::Available()) {
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/install-deps installs it)";
        }
        bus_ = std::make_unique<PrivateSessionBus>();
        service_ = std::make_unique<FakeNotificationService>();
    }

    // Runs with `options` until the watched folder has gone and the run has said so, then stops it.
    void RunAndRemoveTheFolder(E2eSite& site, const std::vector<std::string>& options, bool waitForNotice) {
        auto run = site.Run(options);
        ASSERT_TRUE(site.WaitUntilUploading(*run)) << run->Out() << run->Err();
        fs::remove_all(site.watched);
        ASSERT_TRUE(run->WaitForLineWith("Folder no longer watched: " + site.watched)) << run->Out();
        if (waitForNotice) {
            EXPECT_TRUE(service_->WaitForCalls(1)) << run->Out() << run->Err();
        } else {
            // Past the two seconds alerts are gathered for.
            std::this_thread::sleep_for(3s);
        }
        run->Signal(SIGTERM);
        EXPECT_EQ(run->WaitExit(), 0) << run->Err();
    }

    std::unique_ptr<PrivateSessionBus> bus_;
    std::unique_ptr<FakeNotificationService> service_;
};

TEST_F(RunNotifications, AFolderThatGoesAwayReachesTheDesktop) {
    E2eSite site(StartServer(ServerKind::Pyftpdlib));
    RunAndRemoveTheFolder(site, {}, true);
    const auto calls = service_->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].app, "Harrowdale");
    EXPECT_EQ(calls[0].summary, "Folder not watched");
    EXPECT_EQ(calls[0].body, "Folder not watched: " + site.watched);
}

TEST_F(RunNotifications, NoneWhenTurnedOffOrAskedNotTo) {
    {
        E2eSite site(StartServer(ServerKind::Pyftpdlib));
        SettingsStore store(DefaultStorePath());
        ASSERT_TRUE(AppSettings(store).SetShowNotifications(false));
        RunAndRemoveTheFolder(site, {}, false);
    }
    {
        E2eSite site(StartServer(ServerKind::Pyftpdlib));
        RunAndRemoveTheFolder(site, {"--no-notify"}, false);
    }
    EXPECT_TRUE(service_->Calls().empty());
}

}  // namespace
}  // namespace harrowdale::test
