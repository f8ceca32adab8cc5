#include "gui/dialogs/dialog_seams.h"

namespace harrowdale::gui {

// Filled in as each dialog is built.
DialogSeams DefaultDialogSeams() {
    DialogSeams seams;
    seams.editTask = [](QWidget*, Task&) { return false; };
    seams.siteManager = [](QWidget*) {};
    seams.settings = [](QWidget*) {};
    seams.checkForUpgrade = [](QWidget*, bool) {};
    return seams;
}

}  // namespace harrowdale::gui
