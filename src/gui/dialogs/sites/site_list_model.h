#pragma once

// The Site Manager's list: one row per stored account, in the store's ordinal name order, with
// the columns "Name", "Username", "Server" and "Port".

#include <QAbstractTableModel>
#include <string>
#include <utility>
#include <vector>

#include "servers/account.h"

namespace harrowdale::gui {

class SiteListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    // Replaces every row by the accounts of the map, in map order.
    void SetAccounts(const AccountMap& accounts);

    const std::string& name(int row) const { return rows_.at(row).first; }
    const Account& account(int row) const { return rows_.at(row).second; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<std::pair<std::string, Account>> rows_;
};

}  // namespace harrowdale::gui
