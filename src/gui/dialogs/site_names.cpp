/*
 * Reads the stored account names into a sorted list and finds an entry of a combo box by its
 * opening letters, ignoring case.
 */
#include "gui/dialogs/site_names.h"

#include <algorithm>

#include "platform/settings_store.h"
#include "servers/account_store.h"

namespace harrowdale::gui {

std::optional<QStringList> StoredSiteNames() {
    // Only read: showing the list must not write the store.
    const auto key = OpenServersKey(SettingsStore::Default(), kServersKeyPath, false);
    if (!key) {
        return std::nullopt;
    }
    AccountMap accounts;
    LoadAccounts(&*key, accounts);
    QStringList names;
    for (const auto& entry : accounts) {
        names.append(QString::fromStdString(entry.first));
    }
    // Names equal but for case fall back to code-point order, so "Beta" comes before "beta" and
    // both before "Gamma".
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = QString::compare(a, b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    return names;
}

bool SelectSiteByPrefix(QComboBox& box, const QString& prefix) {
    // Every text starts with an empty prefix, so without this the first entry would be selected.
    if (prefix.isEmpty()) {
        return false;
    }
    for (int i = 0; i < box.count(); ++i) {
        if (box.itemText(i).startsWith(prefix, Qt::CaseInsensitive)) {
            box.setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

}  // namespace harrowdale::gui
