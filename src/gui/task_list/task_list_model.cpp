/*
 * Presents the session's tasks to Qt's views, one row per task in list order. Reads take a fresh
 * copy of a task through TaskAt(), while edits go to the session between the notices that Qt
 * requires, so attached views keep their selection and row numbers right. Rows are plain task
 * indexes, valid until the next insertion, removal or reset.
 */
#include "gui/task_list/task_list_model.h"

#include "session/project_session.h"

namespace harrowdale::gui {
namespace {

// Reads the text as UTF-8 and measures it after conversion: 300 units are cut to 255, and exactly
// 255 stay as they are.
QString CellText(const std::string& text) {
    QString value = QString::fromStdString(text);
    if (value.size() > TaskListModel::kMaxCellText) {
        value.truncate(TaskListModel::kMaxCellText);
    }
    return value;
}

}  // namespace

TaskListModel::TaskListModel(ProjectSession& session, QObject* parent)
    : QAbstractTableModel(parent),
      session_(session),
      folderIcon_(QStringLiteral(":/harrowdale/icons/folder.svg")),
      serverIcon_(QStringLiteral(":/harrowdale/icons/server.svg")) {}

int TaskListModel::rowCount(const QModelIndex& parent) const {
    // Qt asks for the children of cells as well; a table has none, so a valid parent gives 0.
    return parent.isValid() ? 0 : static_cast<int>(session_.Tasks().Count());
}

int TaskListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= kColumnCount) {
        return {};
    }
    // The tooltip gets the full text, which is how a path cut in the cell can still be read.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        // A copy under the list's lock: the watcher thread reads the same list.
        Task task = TaskAt(index.row());
        // Points into the local copy above, so it must not be used after this block.
        const std::string* text = nullptr;
        switch (index.column()) {
            case kName:
                text = &task.name;
                break;
            case kSource:
                text = &task.source.path;
                break;
            case kDestination:
                text = &task.remoteFolder;
                break;
            // Only the server column gets here, as larger columns were turned away at the top.
            default:
                text = &task.account;
                break;
        }
        return role == Qt::DisplayRole ? QVariant(CellText(*text)) : QVariant(QString::fromStdString(*text));
    }
    if (role == Qt::DecorationRole) {
        switch (index.column()) {
            case kSource:
            case kDestination:
                return folderIcon_;
            case kServer:
                return serverIcon_;
            default:
                return {};
        }
    }
    return {};
}

QVariant TaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        // Row headers and other roles keep Qt's defaults.
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
        case kName:
            return QStringLiteral("Name");
        case kSource:
            return QStringLiteral("Source");
        case kDestination:
            return QStringLiteral("Destination");
        case kServer:
            return QStringLiteral("Server");
        default:
            return {};
    }
}

int TaskListModel::ColumnWidth(int column) { return column == kName ? 100 : 200; }

void TaskListModel::Reset() {
    // Nothing happens between the two calls because the list has already changed. The pair makes
    // views drop their selection and old indexes and read everything again.
    beginResetModel();
    endResetModel();
}

Task TaskListModel::TaskAt(int row) const {
    // A negative row gives an empty task; cast to size_t, -1 would become a huge index.
    return row < 0 ? Task{} : session_.Tasks().CopyAt(static_cast<std::size_t>(row));
}

void TaskListModel::AddTask(const Task& task) {
    // The count before the insertion is the new row's number: with three tasks, the fourth gets
    // row 3. This holds as long as the session appends. Views must be told before the list grows
    // and again afterwards.
    const int row = rowCount();
    beginInsertRows({}, row, row);
    session_.AddTask(task);
    endInsertRows();
}

void TaskListModel::ReplaceTask(int row, const Task& task) {
    // Views are told only if the session accepted the change, and then about the whole row, since
    // an edit can touch any column.
    if (session_.ReplaceTask(static_cast<std::size_t>(row), task)) {
        emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
    }
}

void TaskListModel::RemoveTask(int row) {
    // Checked before beginRemoveRows(), because announcing a row that does not exist would upset
    // the views' own bookkeeping.
    if (row < 0 || row >= rowCount()) {
        return;
    }
    beginRemoveRows({}, row, row);
    session_.RemoveTask(static_cast<std::size_t>(row));
    endRemoveRows();
}

}  // namespace harrowdale::gui
