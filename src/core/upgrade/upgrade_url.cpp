/*
 * Picks the address the upgrade check asks: a non-empty stored setting wins, otherwise the
 * built-in default is used.
 */
#include "upgrade/upgrade_url.h"

#include "platform/app_settings.h"
#include "upgrade/version_checker.h"

namespace harrowdale {

std::string ConfiguredUpgradeUrl(SettingsStore& store) {
    std::string url = AppSettings(store).UpgradeUrl();
    if (url.empty()) {
        url = kDefaultUpgradeUrl;
    }
    return url;
}

}  // namespace harrowdale
