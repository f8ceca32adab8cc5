#pragma once

// "Remote Folders": connects to one of the stored accounts, shows the folders of the current
// folder on its server, moves up and down the tree, creates and deletes folders, and hands a site
// and a folder back to its opener.
//
// Every FTP step runs on a worker thread, one after another in the order the user asked for them;
// meanwhile the dialog shows what it waits for, takes no other command, and "Cancel" closes it at
// once. FTP failures are not shown in message boxes: the status line says what went wrong.

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/dialogs/remote_folder_choice.h"
#include "servers/account.h"

class QComboBox;
class QItemSelection;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QTreeView;

namespace harrowdale::gui {

class FolderListModel;
class RemoteWorker;

class RemoteFolderDialog : public QDialog {
    Q_OBJECT

public:
    // `site`: the account to open at once (empty: none until the user chooses one); `folder`: the
    // folder to start in on it (empty: where the server puts the user).
    RemoteFolderDialog(const QString& site, const QString& folder, QWidget* parent = nullptr);
    ~RemoteFolderDialog() override;

    // After OK: the site that was open and the folder chosen on it.
    RemoteFolderChoice choice() const { return {chosenSite_, chosenFolder_}; }
    // True while the dialog waits for the server.
    bool busy() const { return busy_; }

    void accept() override;
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Then = std::function<void()>;

    void FillSites();
    // again: connect even when `name` is the site tried last (Refresh after a failure).
    void ConnectSite(const QString& name, Then then, bool again = false);
    void ConnectAccount(const QString& name, Account account, Then then);
    // Connects and enters the folder the dialog was opened on (where the server puts the user
    // when that is empty), then lists it.
    void OpenAtStart(const QString& site, bool again);
    void ListFolder(Then then = {});
    void ChangeFolder(const std::string& path, std::function<void(bool)> then);
    void ShowFolder();

    void SiteChosen(int index);
    void AddServer();
    void UpLevel();
    void NewFolder();
    void Refresh();
    void DeleteSelected();
    void ItemActivated(const QModelIndex& index);
    void ItemClicked(const QModelIndex& index);
    void SelectionChanged(const QItemSelection& selected);
    void TakeName(int row);
    void SelectEntry(const std::string& name);

    // One FTP step: the dialog is busy with `status` until `done` runs with the step's result.
    template <class Result, class Step, class Done>
    void RunStep(const QString& status, Step step, Done done);
    void SetBusy(bool busy, const QString& status = {});
    void SetStatus(const QString& text);
    void RestoreFocus();
    void UpdateControls();

    // What the dialog works on.
    QString currentSite_;
    std::string currentFolder_;
    std::string startFolder_;
    bool connected_ = false;
    bool listed_ = false;  // the current folder's listing succeeded
    bool busy_ = false;
    bool waitCursor_ = false;
    QString chosenSite_;
    QString chosenFolder_;
    std::unique_ptr<RemoteWorker> worker_;

    FolderListModel* model_ = nullptr;
    QComboBox* site_ = nullptr;
    QPushButton* addServer_ = nullptr;
    QPushButton* upLevel_ = nullptr;
    QPushButton* newFolder_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QLabel* dir_ = nullptr;
    QTreeView* list_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Runs the picker, modal, on `site` and `folder`. The site and folder after OK; nothing otherwise.
std::optional<RemoteFolderChoice> ChooseRemoteFolder(QWidget* parent, const QString& site,
                                                     const QString& folder);

}  // namespace harrowdale::gui
