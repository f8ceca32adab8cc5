#pragma once

// The stored accounts' names as a sorted drop-down list shows them to a user: letters compared
// without regard to case, case deciding only between names that are otherwise equal.

#include <QComboBox>
#include <QStringList>
#include <optional>

namespace harrowdale::gui {

// Every stored account's display name in that order; nothing when the settings store cannot be read.
std::optional<QStringList> StoredSiteNames();

// Selects the first entry of the box that begins with `prefix`, ignoring case. An empty prefix
// selects nothing. False, with the box left as it was, when no entry matches.
bool SelectSiteByPrefix(QComboBox& box, const QString& prefix);

}  // namespace harrowdale::gui
