#pragma once

// Where the upgrade check asks: the "upgrade_url" setting, else the maker's address.

#include <string>

#include "platform/settings_store.h"

namespace harrowdale {

// The full address from the "upgrade_url" text value under Settings; kDefaultUpgradeUrl when
// the value is missing, empty or not text.
std::string ConfiguredUpgradeUrl(SettingsStore& store);

}  // namespace harrowdale
