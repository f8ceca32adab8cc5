#pragma once

// "Advanced Options" of a task: which file types it uploads and how it treats images. Both
// pages write straight into the task editor's working copy (see PropertySheet for when).

#include "gui/dialogs/task_editor/property_sheet.h"
#include "project/task.h"

namespace harrowdale::gui {

class FileTypesPage;
class ImagesPage;

class AdvancedOptionsDialog : public PropertySheet {
    Q_OBJECT

public:
    // `task` must outlive the dialog.
    explicit AdvancedOptionsDialog(Task& task, QWidget* parent = nullptr);

    FileTypesPage* fileTypes() const { return fileTypes_; }
    ImagesPage* images() const { return images_; }

private:
    FileTypesPage* fileTypes_ = nullptr;
    ImagesPage* images_ = nullptr;
};

}  // namespace harrowdale::gui
