/*
 * Puts the file type page and the image page into one PropertySheet, both bound to the same task.
 */
#include "gui/dialogs/task_editor/advanced_options_dialog.h"

#include "gui/dialogs/task_editor/file_types_page.h"
#include "gui/dialogs/task_editor/images_page.h"
#include "gui/dialogs/task_editor/task_editor_icons.h"

namespace harrowdale::gui {

AdvancedOptionsDialog::AdvancedOptionsDialog(Task& task, QWidget* parent)
    : PropertySheet(QStringLiteral("Advanced Options"), parent) {
    setObjectName(QStringLiteral("advancedOptions"));
    fileTypes_ = new FileTypesPage(task, this);
    images_ = new ImagesPage(task, this);
    // The order sets the page indexes: File Types is page 0 and opens first, Images is page 1.
    AddPage(fileTypes_, QStringLiteral("File Types"), TaskEditorIcon("file-types"));
    AddPage(images_, QStringLiteral("Images"), TaskEditorIcon("images"));
}

}  // namespace harrowdale::gui
