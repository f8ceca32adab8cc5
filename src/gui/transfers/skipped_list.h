#pragma once

// Above the Transfers tab's rows: one line per task and file type the task leaves alone ("Skipped:
// *.svg is not a selected file type — 3 files"), shown only while there is one, with "Upload this
// type too" for the selected line.

#include <QWidget>
#include <vector>

#include "watch/skipped_types.h"

class QPushButton;
class QTreeWidget;

namespace harrowdale::gui {

class SkippedList : public QWidget {
    Q_OBJECT
public:
    explicit SkippedList(QWidget* parent = nullptr);

    void SetRows(const std::vector<SkippedType>& rows);
    const std::vector<SkippedType>& Rows() const { return rows_; }
    QTreeWidget* List() const { return list_; }
    QPushButton* UploadTypeButton() const { return uploadType_; }

    // "Skipped: *.svg is not a selected file type — 3 files".
    static QString RowText(const SkippedType& row);

signals:
    // The user wants the task to upload files of this type from now on.
    void uploadTypeRequested(const harrowdale::SkippedType& row);

private:
    void UpdateButton();
    void RequestSelected();

    QTreeWidget* list_;
    QPushButton* uploadType_;
    std::vector<SkippedType> rows_;
};

}  // namespace harrowdale::gui
