#pragma once

// The program's own values in the settings store, with the defaults and type rules each reader
// relies on. Reads never fail: a missing, mistyped or unreadable value gives the default. Writes
// report whether the store could be written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings_store.h"

namespace harrowdale {

inline constexpr char kAppKeyPath[] = "Software\\Kestly\\Harrowdale";
inline constexpr char kSettingsKeyPath[] = "Software\\Kestly\\Harrowdale\\Settings";
inline constexpr char kWorkspaceKeyPath[] = "Software\\Kestly\\Harrowdale\\Workspace";
inline constexpr char kRecentFileListKeyPath[] = "Software\\Kestly\\Harrowdale\\Recent File List";

inline constexpr char kLastDocValue[] = "last_doc";
inline constexpr char kRunsValue[] = "runs";
inline constexpr char kCheckForUpgradesValue[] = "check_for_upgrades";
inline constexpr char kRunAtStartupValue[] = "runatstartup";
inline constexpr char kPlayUploadSoundValue[] = "play_upload_sound";
inline constexpr char kUpgradeUrlValue[] = "upgrade_url";
inline constexpr char kApplicationLookValue[] = "ApplicationLook";
inline constexpr char kCatchUpAtOpenValue[] = "catch_up_at_open";
inline constexpr char kShowNotificationsValue[] = "show_notifications";
inline constexpr char kOfferPasswordMoveValue[] = "offer_password_move";

inline constexpr uint32_t kDefaultApplicationLook = 219;
inline constexpr int kRecentFileCount = 4;

class AppSettings {
public:
    explicit AppSettings(SettingsStore& store) : store_(store) {}

    // Path of the project open when the program last closed; empty: reopen nothing.
    std::string LastDoc();
    bool SetLastDoc(const std::string& path);

    uint32_t Runs();
    // Raises "runs" by one in one locked read-modify-write and returns the new count (0 on failure).
    uint32_t IncrementRuns();

    // Start-up: a REG_DWORD other than 0 runs the silent upgrade check; missing means no check.
    bool CheckForUpgrades();
    bool SetCheckForUpgrades(bool on);

    // Settings page only: checked when the value is a REG_DWORD equal to 1.
    bool RunAtStartup();
    bool SetRunAtStartup(bool on);

    // The upload reads it with default 0: a sound only for a REG_DWORD other than 0.
    bool PlayUploadSound();
    // The settings page shows the box checked when the value is missing, not a REG_DWORD, or 1.
    bool PlayUploadSoundChecked();
    bool SetPlayUploadSound(bool on);

    // Empty when missing; the caller supplies the real default.
    std::string UpgradeUrl();
    bool SetUpgradeUrl(const std::string& url);

    // On unless the value is a REG_DWORD 0: opening a project sends what changed while it was
    // closed.
    bool CatchUpAtOpen();
    bool SetCatchUpAtOpen(bool on);

    // On unless the value is a REG_DWORD 0: uploads given up, servers that cannot be reached and
    // folders that cannot be watched raise a desktop notification.
    bool ShowNotifications();
    bool SetShowNotifications(bool on);
    // Whether a start with a keyring asks to move the file's passwords into it; "Never" turns it off.
    bool OfferPasswordMove();
    bool SetOfferPasswordMove(bool on);

    uint32_t ApplicationLook();
    bool SetApplicationLook(uint32_t look);

    // The non-empty entries of "File1".."File4", in that order.
    std::vector<std::string> RecentFiles();
    // Writes up to four entries and removes the entries beyond them.
    bool SetRecentFiles(const std::vector<std::string>& paths);

private:
    std::optional<RegValue> Query(const char* keyPath, const char* name);
    bool Set(const char* keyPath, const char* name, RegValue value);

    SettingsStore& store_;
};

}  // namespace harrowdale
