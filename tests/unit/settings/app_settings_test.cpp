/*
 * Checks the typed accessors of AppSettings against the registry values beneath them. The
 * fixture's Put writes through the store, past AppSettings, so values of the wrong type can be
 * planted and read back. The tests cover defaults for missing values, how each flag reads odd
 * values, and that setters and getters agree on one file.
 */
#include <gtest/gtest.h>

#include "platform/app_settings.h"
#include "support/ftp_servers.h"

namespace harrowdale {
namespace {

struct AppSettingsFixture : ::testing::Test {
    test::TempDir dir;
    // The store's file lies in dir and settings is built on store, so the members must stay in
    // this order.
    SettingsStore store{dir.path() + "/harrowdale.reg"};
    AppSettings settings{store};

    void Put(const char* key, const char* name, std::optional<RegValue> value) {
        // Inside a helper this assertion ends only Put, not the calling test; the failure is still
        // recorded.
        ASSERT_TRUE(store.Modify([&](RegTree& t) {
            RegKey* k = *t.Create(key);
            if (value) {
                (void)k->Set(name, *value);
            } else {
                // The table rows share the same value names, so "missing" has to remove whatever
                // was stored there instead of just writing nothing.
                k->DeleteValue(name);
            }
        }));
    }
};

using AppSettingsTest = AppSettingsFixture;

TEST_F(AppSettingsTest, FlagsFollowTheTypeRulesOfTheirReaders) {
    struct Case {
        const char* what;
        std::optional<RegValue> stored;
        bool upgrades, runAtStartup, sound, soundChecked;
    };
    // The readers differ on purpose-built odd values. For dword 2, CheckForUpgrades and
    // PlayUploadSound accept anything but zero, while RunAtStartup and PlayUploadSoundChecked want
    // exactly 1. A missing or text value makes PlayUploadSoundChecked true but PlayUploadSound
    // false, so the two sound readers cannot stand in for each other.
    const Case cases[] = {
        {"missing", std::nullopt, false, false, false, true},
        {"dword 0", RegValue::Dword(0), false, false, false, false},
        {"dword 1", RegValue::Dword(1), true, true, true, true},
        {"dword 2", RegValue::Dword(2), true, false, true, false},
        {"text 1", RegValue::Text("1"), false, false, false, true},
    };
    for (const auto& c : cases) {
        Put(kSettingsKeyPath, kCheckForUpgradesValue, c.stored);
        Put(kSettingsKeyPath, kRunAtStartupValue, c.stored);
        Put(kSettingsKeyPath, kPlayUploadSoundValue, c.stored);
        EXPECT_EQ(settings.CheckForUpgrades(), c.upgrades) << c.what;
        EXPECT_EQ(settings.RunAtStartup(), c.runAtStartup) << c.what;
        EXPECT_EQ(settings.PlayUploadSound(), c.sound) << c.what;
        EXPECT_EQ(settings.PlayUploadSoundChecked(), c.soundChecked) << c.what;
    }
}

TEST_F(AppSettingsTest, DefaultsAndRoundTrips) {
    EXPECT_EQ(settings.LastDoc(), "");
    EXPECT_EQ(settings.Runs(), 0u);
    EXPECT_EQ(settings.UpgradeUrl(), "");
    EXPECT_EQ(settings.ApplicationLook(), 219u);
    EXPECT_TRUE(settings.RecentFiles().empty());

    // The return value is the count after the increment, so the first run gives 1, not 0.
    EXPECT_EQ(settings.IncrementRuns(), 1u);
    EXPECT_EQ(settings.IncrementRuns(), 2u);
    ASSERT_TRUE(settings.SetLastDoc("/home/me/site.hwdprj"));
    ASSERT_TRUE(settings.SetApplicationLook(215));
    ASSERT_TRUE(settings.SetUpgradeUrl("https://example.org/version.txt"));
    EXPECT_EQ(settings.LastDoc(), "/home/me/site.hwdprj");
    EXPECT_EQ(settings.Runs(), 2u);
    EXPECT_EQ(settings.ApplicationLook(), 215u);
    EXPECT_EQ(settings.UpgradeUrl(), "https://example.org/version.txt");

    // Replaces the 215 stored above with text of the same digits: the text is not converted, and
    // the default 219 comes back.
    Put(kWorkspaceKeyPath, kApplicationLookValue, RegValue::Text("215"));
    EXPECT_EQ(settings.ApplicationLook(), 219u) << "a mistyped value reads as the default";
}

TEST_F(AppSettingsTest, RecentFilesKeepFourAndDropTheRest) {
    ASSERT_TRUE(settings.SetRecentFiles({"/a", "/b", "/c", "/d"}));
    EXPECT_EQ(settings.RecentFiles(), (std::vector<std::string>{"/a", "/b", "/c", "/d"}));
    // Going from four files to one must also delete the three values no longer needed.
    ASSERT_TRUE(settings.SetRecentFiles({"/e"}));
    EXPECT_EQ(settings.RecentFiles(), std::vector<std::string>{"/e"});
    auto tree = store.Read();
    // Counts the raw values, since leftovers in the key might not show through RecentFiles.
    EXPECT_EQ((*tree)->Find(kRecentFileListKeyPath)->values().size(), 1u);
}

}  // namespace
}  // namespace harrowdale
