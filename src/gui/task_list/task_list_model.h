#pragma once

// The rows of the task list. It stores nothing: every cell is read from the project's task list
// when the view asks, so what the window shows is always what the engine uploads by.

#include <QAbstractTableModel>
#include <QIcon>

#include "project/task.h"

namespace harrowdale {
class ProjectSession;
}

namespace harrowdale::gui {

class TaskListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kName = 0, kSource = 1, kDestination = 2, kServer = 3, kColumnCount = 4 };
    // Cell texts are cut to this many UTF-16 code units.
    static constexpr int kMaxCellText = 255;

    explicit TaskListModel(ProjectSession& session, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static int ColumnWidth(int column);

    // The task list was replaced (another project): every row anew.
    void Reset();

    // Task edits go through the session, which keeps the watched folders in step; the rows follow.
    void AddTask(const Task& task);
    void ReplaceTask(int row, const Task& task);
    void RemoveTask(int row);
    Task TaskAt(int row) const;

private:
    ProjectSession& session_;
    QIcon folderIcon_;
    QIcon serverIcon_;
};

}  // namespace harrowdale::gui
