#pragma once

// "File Types": which files of the folder a task uploads — the five groups and the two free
// pattern lists.

#include "gui/dialogs/task_editor/sheet_page.h"
#include "project/task.h"

class QCheckBox;
class QComboBox;

namespace harrowdale::gui {

class FileTypesPage : public SheetPage {
    Q_OBJECT

public:
    // The page reads and writes `task`, which must outlive it.
    explicit FileTypesPage(Task& task, QWidget* parent = nullptr);

    void Load() override;
    void Save() override;

private:
    QComboBox* AddPatternList(const QStringList& suggestions);

    Task& task_;
    QCheckBox* webPages_ = nullptr;
    QCheckBox* images_ = nullptr;
    QCheckBox* scripts_ = nullptr;
    QCheckBox* multimedia_ = nullptr;
    QCheckBox* documents_ = nullptr;
    QComboBox* include_ = nullptr;
    QComboBox* exclude_ = nullptr;
    QCheckBox* gitignore_ = nullptr;
};

}  // namespace harrowdale::gui
