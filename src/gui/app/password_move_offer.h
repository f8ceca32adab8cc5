#pragma once

// The one question a start asks when the desktop has a keyring and the settings file still holds
// passwords: "Move the saved passwords into the keyring?" Yes moves them (each read back from the
// keyring before its file copy goes), "Not now" asks again at the next start, "Never" never again.

class QWidget;

namespace harrowdale {
class AppSettings;
class SettingsStore;
}  // namespace harrowdale

namespace harrowdale::gui {

inline constexpr char kMovePasswordsQuestion[] = "Move the saved passwords into the keyring?";

void OfferToMovePasswords(QWidget* parent, SettingsStore& store, AppSettings& settings);

}  // namespace harrowdale::gui
