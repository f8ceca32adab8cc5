#pragma once

// "Settings": the program's own options, one page so far. Pages store what they show as soon as
// the user presses OK or Apply; there is nothing to hand back.

#include "gui/dialogs/task_editor/property_sheet.h"

namespace harrowdale {
class SettingsStore;
}

namespace harrowdale::gui {

class GeneralPage;

class SettingsDialog : public PropertySheet {
    Q_OBJECT

public:
    // `store` must outlive the dialog.
    explicit SettingsDialog(SettingsStore& store, QWidget* parent = nullptr);

    GeneralPage* general() const { return general_; }

private:
    GeneralPage* general_ = nullptr;
};

// Opens the settings, modal, on the user's settings store.
void RunSettings(QWidget* parent);

}  // namespace harrowdale::gui
