#pragma once

// The "Site Manager": every stored FTP account, with New, Edit and Delete. Each change is stored
// the moment it is made, so the one button at the bottom only closes the dialog. Deleting an
// account that a task of the open project uploads to asks first, naming those tasks.

#include <QDialog>
#include <vector>

#include "project/task.h"

class QPushButton;
class QTreeView;

namespace harrowdale::gui {

class SiteListModel;

class SiteManagerDialog : public QDialog {
    Q_OBJECT

public:
    explicit SiteManagerDialog(QWidget* parent = nullptr);

    // The open project's tasks, for the question before deleting an account one of them uses.
    void SetProjectTasks(std::vector<Task> tasks) { tasks_ = std::move(tasks); }

    // Reads the accounts from the store again and shows them.
    void Refresh();
    // The three buttons; Edit is also a double click on the list.
    void NewAccount();
    void EditAccount();
    void DeleteAccounts();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Selected rows in list order.
    QList<int> SelectedRows() const;
    void UpdateButtons();

    SiteListModel* model_ = nullptr;
    QTreeView* list_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* delete_ = nullptr;
    std::vector<Task> tasks_;
};

// Shows the Site Manager, modal, over the open project's tasks.
void RunSiteManager(QWidget* parent, const std::vector<Task>& tasks = {});

}  // namespace harrowdale::gui
