/*
 * Turns typed values in the settings store into plain answers and back, keeping no copy between
 * calls. Single readers go through Query, then TextOf or NumberOf, and each settles what an
 * unusable value means; single writes go through Set. IncrementRuns and SetRecentFiles call Modify
 * themselves, since their several steps belong in one change of the tree.
 */
#include "platform/app_settings.h"

#include <string>

namespace harrowdale {

std::optional<RegValue> AppSettings::Query(const char* keyPath, const char* name) {
    // Held in a local because key and value below point into this tree; the value is copied out
    // before the tree goes.
    auto tree = store_.Read();
    if (!tree) {
        return std::nullopt;
    }
    const RegKey* key = (*tree)->Find(keyPath);
    const RegValue* value = key != nullptr ? key->Query(name) : nullptr;
    if (value == nullptr) {
        return std::nullopt;
    }
    return *value;
}

bool AppSettings::Set(const char* keyPath, const char* name, RegValue value) {
    auto written = store_.Modify([&](RegTree& tree) {
        if (auto key = tree.Create(keyPath)) {
            (void)(*key)->Set(name, std::move(value));
        }
    });
    return written.has_value();
}

namespace {

// A missing value and one that is not text both end as an empty string, so callers cannot tell
// them from a stored empty text.
std::string TextOf(const std::optional<RegValue>& value) {
    return value ? value->AsText().value_or(std::string()) : std::string();
}

// Keeps "no usable number" apart from 0, so that each reader can choose its own default.
std::optional<uint32_t> NumberOf(const std::optional<RegValue>& value) {
    return value ? value->AsDword() : std::nullopt;
}

}  // namespace

std::string AppSettings::LastDoc() {
    return TextOf(Query(kSettingsKeyPath, kLastDocValue));
}

bool AppSettings::SetLastDoc(const std::string& path) {
    return Set(kSettingsKeyPath, kLastDocValue, RegValue::Text(path));
}

uint32_t AppSettings::Runs() {
    return NumberOf(Query(kSettingsKeyPath, kRunsValue)).value_or(0);
}

uint32_t AppSettings::IncrementRuns() {
    uint32_t runs = 0;
    auto written = store_.Modify([&](RegTree& tree) {
        auto key = tree.Create(kSettingsKeyPath);
        if (!key) {
            return;
        }
        // Read inside the same Modify call as the write, so that no other increment can start from
        // the same count. A missing or mistyped count is taken as 0, and the first call then
        // stores 1.
        const RegValue* value = (*key)->Query(kRunsValue);
        runs = (value != nullptr ? value->AsDword().value_or(0) : 0) + 1;
        (void)(*key)->Set(kRunsValue, RegValue::Dword(runs));
    });
    // The lambda may already have raised runs when the write fails, so the count is given out only
    // if written holds.
    return written ? runs : 0;
}

bool AppSettings::CheckForUpgrades() {
    return NumberOf(Query(kSettingsKeyPath, kCheckForUpgradesValue)).value_or(0) != 0;
}

bool AppSettings::SetCheckForUpgrades(bool on) {
    return Set(kSettingsKeyPath, kCheckForUpgradesValue, RegValue::Dword(on ? 1 : 0));
}

bool AppSettings::RunAtStartup() {
    // Compares the optional itself: a missing number is unequal to 1, and so is a stored 2.
    return NumberOf(Query(kSettingsKeyPath, kRunAtStartupValue)) == 1u;
}

bool AppSettings::SetRunAtStartup(bool on) {
    return Set(kSettingsKeyPath, kRunAtStartupValue, RegValue::Dword(on ? 1 : 0));
}

bool AppSettings::PlayUploadSound() {
    return NumberOf(Query(kSettingsKeyPath, kPlayUploadSoundValue)).value_or(0) != 0;
}

bool AppSettings::PlayUploadSoundChecked() {
    // With nothing stored this gives true where PlayUploadSound gives false; with a stored 2 it is
    // the other way round.
    auto number = NumberOf(Query(kSettingsKeyPath, kPlayUploadSoundValue));
    return !number || *number == 1;
}

bool AppSettings::SetPlayUploadSound(bool on) {
    return Set(kSettingsKeyPath, kPlayUploadSoundValue, RegValue::Dword(on ? 1 : 0));
}

std::string AppSettings::UpgradeUrl() {
    return TextOf(Query(kSettingsKeyPath, kUpgradeUrlValue));
}

bool AppSettings::SetUpgradeUrl(const std::string& url) {
    return Set(kSettingsKeyPath, kUpgradeUrlValue, RegValue::Text(url));
}

bool AppSettings::CatchUpAtOpen() {
    return NumberOf(Query(kSettingsKeyPath, kCatchUpAtOpenValue)).value_or(1) != 0;
}

bool AppSettings::SetCatchUpAtOpen(bool on) {
    return Set(kSettingsKeyPath, kCatchUpAtOpenValue, RegValue::Dword(on ? 1 : 0));
}

bool AppSettings::ShowNotifications() {
    return NumberOf(Query(kSettingsKeyPath, kShowNotificationsValue)).value_or(1) != 0;
}

bool AppSettings::SetShowNotifications(bool on) {
    return Set(kSettingsKeyPath, kShowNotificationsValue, RegValue::Dword(on ? 1 : 0));
}

bool AppSettings::OfferPasswordMove() {
    return NumberOf(Query(kSettingsKeyPath, kOfferPasswordMoveValue)).value_or(1) != 0;
}

bool AppSettings::SetOfferPasswordMove(bool on) {
    return Set(kSettingsKeyPath, kOfferPasswordMoveValue, RegValue::Dword(on ? 1 : 0));
}

uint32_t AppSettings::ApplicationLook() {
    return NumberOf(Query(kWorkspaceKeyPath, kApplicationLookValue)).value_or(kDefaultApplicationLook);
}

bool AppSettings::SetApplicationLook(uint32_t look) {
    return Set(kWorkspaceKeyPath, kApplicationLookValue, RegValue::Dword(look));
}

std::vector<std::string> AppSettings::RecentFiles() {
    std::vector<std::string> paths;
    auto tree = store_.Read();
    const RegKey* key = tree ? (*tree)->Find(kRecentFileListKeyPath) : nullptr;
    if (key == nullptr) {
        return paths;
    }
    for (int i = 1; i <= kRecentFileCount; ++i) {
        const RegValue* value = key->Query("File" + std::to_string(i));
        // Missing and empty entries are skipped and the rest close up: with only File1 and File3
        // set, File3's path lands at index 1.
        std::string path = value != nullptr ? value->AsText().value_or(std::string()) : std::string();
        if (!path.empty()) {
            paths.push_back(std::move(path));
        }
    }
    return paths;
}

bool AppSettings::SetRecentFiles(const std::vector<std::string>& paths) {
    auto written = store_.Modify([&](RegTree& tree) {
        auto key = tree.Create(kRecentFileListKeyPath);
        if (!key) {
            return;
        }
        // Goes through all the names whatever the list's length, so that a shorter list leaves no
        // old entries: two paths fill File1 and File2 and delete File3 and File4.
        for (int i = 1; i <= kRecentFileCount; ++i) {
            std::string name = "File" + std::to_string(i);
            if (static_cast<std::size_t>(i) <= paths.size()) {
                (void)(*key)->Set(name, RegValue::Text(paths[i - 1]));
            } else {
                (*key)->DeleteValue(name);
            }
        }
    });
    return written.has_value();
}

}  // namespace harrowdale
