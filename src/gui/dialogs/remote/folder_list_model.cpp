/*
 * A flat, one-column list of folder names for a view, each with the same folder icon. SetEntries
 * replaces the whole list, and data() prepares a name for display each time it is asked, leaving
 * the stored one untouched.
 */
#include "gui/dialogs/remote/folder_list_model.h"

#include "gui/dialogs/remote/remote_icons.h"
#include "platform/shown_name.h"

namespace harrowdale::gui {

FolderListModel::FolderListModel(QObject* parent)
    : QAbstractListModel(parent), folder_(RemoteIcon("folder")) {}

// The swap has to sit between the two reset calls, so that views drop their old indexes and
// selection.
void FolderListModel::SetEntries(std::vector<std::string> names) {
    beginResetModel();
    entries_ = std::move(names);
    endResetModel();
}

int FolderListModel::rowCount(const QModelIndex& parent) const {
    // Entries have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant FolderListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(entries_.size())) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            // The server's names: shown, never taken back from here (entries() has them as they are).
            return QString::fromStdString(ShownName(entries_[index.row()]));
        case Qt::DecorationRole:
            return folder_;
        default:
            return {};
    }
}

QVariant FolderListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return QStringLiteral("Name");
    }
    return {};
}

}  // namespace harrowdale::gui
