#pragma once

// The remote folder picker's list: the folders of the current server folder, one column "Name",
// each with the folder picture.

#include <QAbstractListModel>
#include <QIcon>
#include <string>
#include <vector>

namespace harrowdale::gui {

class FolderListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit FolderListModel(QObject* parent = nullptr);

    // Replaces every row; the names are in the order to show.
    void SetEntries(std::vector<std::string> names);
    const std::vector<std::string>& entries() const { return entries_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<std::string> entries_;
    QIcon folder_;
};

}  // namespace harrowdale::gui
