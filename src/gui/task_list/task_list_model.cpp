/*
 * Answers a view's questions about the project's tasks by copying the task out of the session for
 * each cell, and keeps just one pair of warning marks per row of its own. The marks need the disk
 * and the stored accounts, so RefreshMarks works them out in one pass and painting merely looks
 * them up. Adding and removing wrap the session's call in Qt's begin and end calls, so views learn
 * of the row change as it happens. A row that no refresh has covered yet reads as unmarked.
 */
#include "gui/task_list/task_list_model.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyle>

#include "platform/shown_name.h"
#include "servers/account_store.h"
#include "session/project_session.h"

namespace harrowdale::gui {
namespace {

// The cut comes after ShownName, so the limit counts what is shown rather than the stored bytes.
// Tooltips skip this function and carry the whole text.
QString CellText(const std::string& text) {
    QString value = QString::fromStdString(ShownName(text));
    if (value.size() > TaskListModel::kMaxCellText) {
        value.truncate(TaskListModel::kMaxCellText);
    }
    return value;
}

}  // namespace

TaskListModel::TaskListModel(ProjectSession& session, SettingsStore* store, QObject* parent)
    : QAbstractTableModel(parent),
      session_(session),
      store_(store),
      folderIcon_(QStringLiteral(":/harrowdale/icons/folder.svg")),
      serverIcon_(QStringLiteral(":/harrowdale/icons/server.svg")),
      warningIcon_(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning)) {}

// marks_ can be shorter than the task list: after Reset clears it, or when a view asks about an
// added row before RefreshMarks has run. Such a row gets no marks instead of a read past the end.
TaskListModel::Marks TaskListModel::MarksAt(int row) const {
    return row >= 0 && row < static_cast<int>(marks_.size()) ? marks_[static_cast<std::size_t>(row)]
                                                             : Marks{};
}

// The accounts are read once for the whole pass, not once per task. Without a store no row gets a
// server mark.
void TaskListModel::RefreshMarks() {
    const AccountMap accounts = store_ != nullptr ? ReadAccounts(*store_) : AccountMap{};
    std::vector<Marks> fresh;
    const int rows = rowCount();
    for (int row = 0; row < rows; ++row) {
        const Task task = TaskAt(row);
        Marks marks;
        // An empty source path is not marked; a path that leads to an ordinary file is, since
        // isDir is false for it.
        marks.folderMissing =
            !task.source.path.empty() && !QFileInfo(QString::fromStdString(task.source.path)).isDir();
        // Uploads find their account by its exact name, so the mark does too.
        marks.serverMissing =
            store_ != nullptr && (task.account.empty() || accounts.find(task.account) == accounts.end());
        fresh.push_back(marks);
    }
    // From here marks_ holds the new marks and fresh the old ones. The swap must precede the
    // signals, because a view may read the marks back while it handles dataChanged.
    std::swap(marks_, fresh);
    for (int row = 0; row < rows; ++row) {
        // Rows beyond the old marks compare against "no marks": if two rows had marks and there
        // are now three, the third is signalled only if it has a warning.
        const Marks before =
            row < static_cast<int>(fresh.size()) ? fresh[static_cast<std::size_t>(row)] : Marks{};
        if (!(before == marks_[static_cast<std::size_t>(row)])) {
            emit dataChanged(index(row, kSource), index(row, kServer), {Qt::DecorationRole, Qt::ToolTipRole});
        }
    }
}

// Counted live from the session, so the count changes the moment the session's list does.
int TaskListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(session_.Tasks().Count());
}

int TaskListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= kColumnCount) {
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        // A copy under the list's lock: the watcher thread reads the same list.
        Task task = TaskAt(index.row());
        // Points into the local copy, which lives until this block returns.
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
            // Only kServer is left here, as the column check above turned the others away.
            default:
                text = &task.account;
                break;
        }
        // A warning replaces the tooltip; without one the cell's uncut text is returned below.
        if (role == Qt::ToolTipRole) {
            const Marks marks = MarksAt(index.row());
            if (index.column() == kSource && marks.folderMissing) {
                return QStringLiteral("The folder %1 does not exist. It is watched once it appears.")
                    .arg(QString::fromStdString(ShownName(task.source.path)));
            }
            if (index.column() == kServer && marks.serverMissing) {
                return task.account.empty()
                           ? QStringLiteral("No server is chosen, so nothing is uploaded.")
                           : QStringLiteral(
                                 "No server named %1 is stored, so nothing is uploaded. Add it in the "
                                 "Site Manager, or choose another server for the task.")
                                 .arg(QString::fromStdString(ShownName(task.account)));
            }
        }
        return role == Qt::DisplayRole ? QVariant(CellText(*text))
                                       : QVariant(QString::fromStdString(ShownName(*text)));
    }
    if (role == kMarkedRole) {
        const Marks marks = MarksAt(index.row());
        return (index.column() == kSource && marks.folderMissing) ||
               (index.column() == kServer && marks.serverMissing);
    }
    if (role == Qt::DecorationRole) {
        const Marks marks = MarksAt(index.row());
        switch (index.column()) {
            case kSource:
                return marks.folderMissing ? warningIcon_ : folderIcon_;
            case kDestination:
                return folderIcon_;
            case kServer:
                return marks.serverMissing ? warningIcon_ : serverIcon_;
            default:
                return {};
        }
    }
    return {};
}

QVariant TaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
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

int TaskListModel::ColumnWidth(int column) {
    return column == kName ? 100 : 200;
}

// Marks are matched to tasks by row number alone, so the old ones go while the views are still
// told to wait. The refresh follows endResetModel, when its dataChanged signals name rows the
// views already know.
void TaskListModel::Reset() {
    beginResetModel();
    marks_.clear();
    endResetModel();
    RefreshMarks();
}

// A negative row would turn into a huge index in the cast, so it yields a default Task instead.
Task TaskListModel::TaskAt(int row) const {
    return row < 0 ? Task{} : session_.Tasks().CopyAt(static_cast<std::size_t>(row));
}

void TaskListModel::AddTask(const Task& task) {
    // The count before adding is the new row's number: with three tasks, row 3 is announced. This
    // relies on the session appending.
    const int row = rowCount();
    beginInsertRows({}, row, row);
    session_.AddTask(task);
    endInsertRows();
    RefreshMarks();
}

void TaskListModel::ReplaceTask(int row, const Task& task) {
    // Nothing is signalled unless the session reports the replacement as done. The new task may
    // name another folder or server, hence the refresh.
    if (session_.ReplaceTask(static_cast<std::size_t>(row), task)) {
        emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
        RefreshMarks();
    }
}

void TaskListModel::RemoveTask(int row) {
    if (row < 0 || row >= rowCount()) {
        return;
    }
    beginRemoveRows({}, row, row);
    session_.RemoveTask(static_cast<std::size_t>(row));
    // The later marks move up with their rows before the views are told to read again: when row 1
    // of three goes, the mark of row 2 becomes that of row 1. Both ends are clamped, so a row
    // without a mark erases an empty range.
    marks_.erase(
        marks_.begin() + std::min<std::ptrdiff_t>(row, static_cast<std::ptrdiff_t>(marks_.size())),
        marks_.begin() + std::min<std::ptrdiff_t>(row + 1, static_cast<std::ptrdiff_t>(marks_.size())));
    endRemoveRows();
}

}  // namespace harrowdale::gui
