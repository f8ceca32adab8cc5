#pragma once

// "Images": whether a task reduces large images before uploading them, and to what size.

#include <QString>
#include <cstdint>

#include "gui/dialogs/task_editor/sheet_page.h"
#include "project/task.h"

class QCheckBox;
class QLineEdit;

namespace harrowdale::gui {

// The size fields take any text; what is not an unsigned decimal number (surrounding blanks
// allowed) counts as 0. Numbers keep their full unsigned 32-bit range, so a stored size shows and
// saves back unchanged.
int32_t ParseImageSize(const QString& text);
QString FormatImageSize(int32_t size);

class ImagesPage : public SheetPage {
    Q_OBJECT

public:
    // The page reads and writes `task`, which must outlive it.
    explicit ImagesPage(Task& task, QWidget* parent = nullptr);

    void Load() override;
    void Save() override;

private:
    Task& task_;
    QCheckBox* reduce_ = nullptr;
    QLineEdit* width_ = nullptr;
    QLineEdit* height_ = nullptr;
};

}  // namespace harrowdale::gui
