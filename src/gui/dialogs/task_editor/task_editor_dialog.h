#pragma once

// The "Folder" dialog: one task's name, the local folder it watches, the server account and the
// folder there. "Advanced" opens the file-type and image options on the same working copy.
// Nothing is refused: a small warning line says when the task could not upload anything, and OK
// always takes the values as typed.

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <functional>
#include <optional>

#include "gui/dialogs/remote_folder_choice.h"
#include "project/task.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace harrowdale::gui {

class PermissionsBox;

// The dialogs the editor opens for its two server buttons.
struct TaskEditorServices {
    // Adds an account (the Site Editor, which stores it); its name, or nothing when cancelled.
    std::function<std::optional<QString>(QWidget*)> addServer;
    // Chooses a folder on a server, starting at `site` (empty: none chosen) and `folder`; the site
    // and folder after OK, or nothing.
    std::function<std::optional<RemoteFolderChoice>(QWidget*, const QString& site, const QString& folder)>
        browseRemote;
};

class TaskEditorDialog : public QDialog {
    Q_OBJECT

public:
    TaskEditorDialog(const Task& task, TaskEditorServices services, QWidget* parent = nullptr);

    // The working copy: what the controls held at OK, plus whatever Advanced Options saved.
    const Task& task() const { return task_; }

    void accept() override;

private:
    void FillServerList();
    // Selects the first server whose name begins with `prefix`, ignoring case. An empty prefix
    // matches nothing. False when nothing matched (the selection is then unchanged).
    bool SelectServer(const QString& prefix);
    void BrowseFolder();
    void AddServer();
    void BrowseRemote();
    void OpenAdvanced();
    void UpdateWarning();

    Task task_;
    TaskEditorServices services_;
    QLineEdit* name_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QCheckBox* subfolders_ = nullptr;
    QCheckBox* mirrorDeletes_ = nullptr;
    QComboBox* server_ = nullptr;
    QPushButton* addServer_ = nullptr;
    QLineEdit* remoteFolder_ = nullptr;
    PermissionsBox* permissions_ = nullptr;
    QLabel* warning_ = nullptr;
    QLabel* warningIcon_ = nullptr;
    QPixmap warningPixmap_;
};

// Opens the editor, modal, on `task`. On OK `task` takes the edited values and the result is true;
// on Cancel `task` is left as it was.
bool RunTaskEditor(QWidget* parent, Task& task, const TaskEditorServices& services);

}  // namespace harrowdale::gui
