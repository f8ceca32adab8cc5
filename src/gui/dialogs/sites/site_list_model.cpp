#include "gui/dialogs/sites/site_list_model.h"

namespace harrowdale::gui {
namespace {

constexpr int kColumns = 4;

}  // namespace

void SiteListModel::SetAccounts(const AccountMap& accounts) {
    // The reset calls must enclose the change: attached views drop their old indexes and read the
    // rows again.
    beginResetModel();
    rows_.assign(accounts.begin(), accounts.end());
    endResetModel();
}

int SiteListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children in a flat table.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SiteListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant SiteListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()) ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole)) {
        return {};
    }
    const auto& [name, account] = rows_[index.row()];
    switch (index.column()) {
        case 0:
            return QString::fromStdString(name);
        case 1:
            return QString::fromStdString(account.username);
        case 2:
            return QString::fromStdString(account.server);
        case 3:
            // 0 is the protocol's own port, which the user never typed.
            return account.port == 0 ? QString() : QString::number(account.port);
        default:
            return {};
    }
}

QVariant SiteListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    static const char* const kTitles[kColumns] = {"Name", "Username", "Server", "Port"};
    return section >= 0 && section < kColumns ? QString::fromLatin1(kTitles[section]) : QVariant();
}

}  // namespace harrowdale::gui
