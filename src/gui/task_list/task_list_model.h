#pragma once

// The rows of the task list. It stores nothing: every cell is read from the project's task list
// when the view asks, so what the window shows is always what the engine uploads by. A task whose
// folder does not exist, or whose server is not stored, is marked with a warning sign and a
// tooltip that says which; those marks are looked up again by RefreshMarks.

#include <QAbstractTableModel>
#include <QIcon>
#include <vector>

#include "project/task.h"

namespace harrowdale {
class ProjectSession;
class SettingsStore;
}  // namespace harrowdale

namespace harrowdale::gui {

class TaskListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kName = 0, kSource = 1, kDestination = 2, kServer = 3, kColumnCount = 4 };
    // Cell texts are cut to this many UTF-16 code units.
    static constexpr int kMaxCellText = 255;
    // True on a Source cell whose folder is missing and a Server cell whose server is not stored.
    static constexpr int kMarkedRole = Qt::UserRole + 1;

    // `store`: where the accounts are looked up for the marks; null: no server marks.
    explicit TaskListModel(ProjectSession& session, SettingsStore* store = nullptr,
                           QObject* parent = nullptr);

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

    // Looks at every task's folder and server again; rows whose mark changed are repainted.
    void RefreshMarks();

private:
    struct Marks {
        bool folderMissing = false;
        bool serverMissing = false;
        bool operator==(const Marks&) const = default;
    };
    Marks MarksAt(int row) const;

    ProjectSession& session_;
    SettingsStore* store_;
    std::vector<Marks> marks_;
    QIcon folderIcon_;
    QIcon serverIcon_;
    QIcon warningIcon_;
};

}  // namespace harrowdale::gui
