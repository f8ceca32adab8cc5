/*
 * Connects each dialog seam of the window to the function that runs the real dialog. The lambdas
 * capture nothing, so the returned seams can be copied and kept freely.
 */
#include "gui/dialogs/dialog_seams.h"
#include "gui/dialogs/remote/remote_folder_dialog.h"
#include "gui/dialogs/settings/settings_dialog.h"
#include "gui/dialogs/sites/site_editor_dialog.h"
#include "gui/dialogs/sites/site_manager_dialog.h"
#include "gui/dialogs/task_editor/task_editor_dialog.h"
#include "gui/dialogs/upgrade/upgrade_check_flow.h"

namespace harrowdale::gui {

DialogSeams DefaultDialogSeams() {
    DialogSeams seams;
    // The editor works on the caller's task directly. Its two services let it open the site editor
    // and the remote folder chooser through callbacks, each receiving the widget that is to own
    // the new dialog.
    seams.editTask = [](QWidget* parent, Task& task) {
        TaskEditorServices services;
        services.addServer = [](QWidget* owner) { return AddAccountWithSiteEditor(owner); };
        services.browseRemote = [](QWidget* owner, const QString& site, const QString& folder) {
            return ChooseRemoteFolder(owner, site, folder);
        };
        return RunTaskEditor(parent, task, services);
    };
    seams.siteManager = [](QWidget* parent, const std::vector<Task>& tasks) {
        RunSiteManager(parent, tasks);
    };
    seams.settings = [](QWidget* parent) { RunSettings(parent); };
    seams.checkForUpgrade = [](QWidget* parent, bool silent) { RunUpgradeCheck(parent, silent); };
    return seams;
}

}  // namespace harrowdale::gui
