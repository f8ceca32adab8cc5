#pragma once

// "General": start at login, the upgrade check at start, the upload sound, the catch-up when a
// project opens and the notifications of failures. The page reads and writes the settings store
// itself, afresh at every opening; it keeps nothing in memory.

#include "gui/dialogs/task_editor/sheet_page.h"

class QCheckBox;

namespace harrowdale {
class SettingsStore;
}

namespace harrowdale::gui {

class GeneralPage : public SheetPage {
    Q_OBJECT

public:
    // `store` must outlive the page.
    explicit GeneralPage(SettingsStore& store, QWidget* parent = nullptr);

    void Load() override;
    // Stores the boxes and writes or removes the autostart entry to match the first.
    void Save() override;

private:
    SettingsStore& store_;
    QCheckBox* runAtStartup_ = nullptr;
    QCheckBox* checkForUpgrades_ = nullptr;
    QCheckBox* playUploadSound_ = nullptr;
    QCheckBox* catchUpAtOpen_ = nullptr;
    QCheckBox* showNotifications_ = nullptr;
};

}  // namespace harrowdale::gui
