#pragma once

// The "Site Manager": every stored FTP account, with New, Edit and Delete. Each change is stored
// the moment it is made, so "OK" and "Cancel" only close the dialog.

#include <QDialog>

class QPushButton;
class QTreeView;

namespace harrowdale::gui {

class SiteListModel;

class SiteManagerDialog : public QDialog {
    Q_OBJECT

public:
    explicit SiteManagerDialog(QWidget* parent = nullptr);

    // Reads the accounts from the store again and shows them.
    void Refresh();
    // The three buttons; Edit is also a double click on the list.
    void NewAccount();
    void EditAccount();
    void DeleteAccounts();

private:
    // Selected rows in list order.
    QList<int> SelectedRows() const;
    void UpdateButtons();

    SiteListModel* model_ = nullptr;
    QTreeView* list_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* delete_ = nullptr;
};

// Shows the Site Manager, modal.
void RunSiteManager(QWidget* parent);

}  // namespace harrowdale::gui
