#pragma once

// The window opens every dialog of its commands through these, one seam per dialog, so the
// commands can be tested with the answers a test gives, and so the window knows nothing of how a
// dialog is built.

#include <functional>
#include <vector>

#include "project/task.h"

class QWidget;

namespace harrowdale {
class SettingsStore;
}

namespace harrowdale::gui {

struct DialogSeams {
    // The task editor, modal. True after OK, with `task` holding the edited values; on Cancel
    // `task` may hold anything and is not used.
    std::function<bool(QWidget* parent, Task& task)> editTask;
    // The Site Manager, modal, knowing the open project's tasks; whatever it changes is stored at
    // once, nothing comes back.
    std::function<void(QWidget* parent, const std::vector<Task>& tasks)> siteManager;
    // The program settings, modal; stored at once.
    std::function<void(QWidget* parent)> settings;
    // The upgrade check. silent: the start-up check, which speaks only when a newer version exists.
    std::function<void(QWidget* parent, bool silent)> checkForUpgrade;
};

// The program's real dialogs.
DialogSeams DefaultDialogSeams();

}  // namespace harrowdale::gui
