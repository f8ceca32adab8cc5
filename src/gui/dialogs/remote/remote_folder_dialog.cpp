#include "gui/dialogs/remote/remote_folder_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/desktop/message_boxes.h"
#include "gui/dialogs/remote/folder_list_model.h"
#include "gui/dialogs/remote/folder_name_dialog.h"
#include "gui/dialogs/remote/remote_error_text.h"
#include "gui/dialogs/remote/remote_icons.h"
#include "gui/dialogs/remote/remote_worker.h"
#include "gui/dialogs/remote/ssh_login_questions.h"
#include "gui/dialogs/site_names.h"
#include "gui/dialogs/sites/site_editor_dialog.h"
#include "gui/dialogs/sites/site_icons.h"
#include "platform/settings_store.h"
#include "platform/shown_name.h"
#include "remote/folder_entries.h"
#include "remote/remote_folder_path.h"
#include "servers/account_store.h"
#include "upload/upload_settings.h"

namespace harrowdale::gui {
namespace {

using FolderResult = Expected<std::string, InternetError>;
using ListResult = Expected<std::vector<std::string>, InternetError>;
using DoneResult = Expected<void, InternetError>;

// The name travels with the error because one deletion step covers several folders and returns
// only those that failed.
struct RemovalFailure {
    std::string name;
    InternetError error;
};

// Names and paths here come from the server: shown with their control characters written out.
QString Text(const std::string& utf8) {
    return QString::fromStdString(ShownName(utf8));
}

QString FolderCountText(std::size_t count) {
    if (count == 0) {
        return QStringLiteral("No folders");
    }
    return count == 1 ? QStringLiteral("1 folder") : QStringLiteral("%1 folders").arg(count);
}

QString DeleteQuestion(int count) {
    const QString start = QStringLiteral("Are you sure you want to permanently delete ");
    return count == 1 ? start + QStringLiteral("this folder?")
                      : start + QStringLiteral("%1 items?").arg(count);
}

QString RemovalFailureText(const std::vector<RemovalFailure>& failures) {
    const RemovalFailure& first = failures.front();
    if (failures.size() == 1) {
        return QStringLiteral("Could not delete \"%1\": %2")
            .arg(Text(first.name), RemoteErrorText(first.error));
    }
    return QStringLiteral("Could not delete %1 folders. \"%2\": %3")
        .arg(failures.size())
        .arg(Text(first.name), RemoteErrorText(first.error));
}

QPushButton* PictureButton(const QIcon& icon, const char* text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(icon, QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default, so one with the focus would take Return for
    // itself. Switched off, Return stays with OK.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

RemoteFolderDialog::RemoteFolderDialog(const QString& site, const QString& folder, QWidget* parent)
    // The uploads' time-outs: a user who made them short for a silent server means it here too.
    : QDialog(parent),
      worker_(std::make_unique<RemoteWorker>(this, UploadTimeouts(SettingsStore::Default()))) {
    setWindowTitle(QStringLiteral("Remote Folders"));
    setObjectName(QStringLiteral("remoteFolders"));

    site_ = new QComboBox(this);
    site_->setObjectName(QStringLiteral("site"));
    addServer_ = PictureButton(SiteIcon("server-add"), "&Add Server", "addServer", this);
    upLevel_ = PictureButton(RemoteIcon("up"), "&Up Level", "upLevel", this);
    newFolder_ = PictureButton(RemoteIcon("folder-add"), "&New", "newFolder", this);
    refresh_ = PictureButton(RemoteIcon("refresh"), "&Refresh", "refresh", this);
    dir_ = new QLabel(this);
    dir_->setObjectName(QStringLiteral("dir"));
    dir_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The server names what is shown here: a name that looks like markup is still a name.
    dir_->setTextFormat(Qt::PlainText);
    // A long path must not widen the dialog; the tool tip shows all of it.
    dir_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    model_ = new FolderListModel(this);
    list_ = new QTreeView(this);
    list_->setObjectName(QStringLiteral("folders"));
    list_->setModel(model_);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setItemsExpandable(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->header()->setStretchLastSection(true);
    list_->installEventFilter(this);

    folder_ = new QLineEdit(this);
    folder_->setObjectName(QStringLiteral("folder"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setMinimumHeight(2 * fontMetrics().lineSpacing());
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    ok_ = buttons->button(QDialogButtonBox::Ok);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    ok_->setDefault(true);

    auto* siteLabel = new QLabel(QStringLiteral("&Site:"), this);
    siteLabel->setBuddy(site_);
    auto* siteRow = new QHBoxLayout;
    siteRow->addWidget(siteLabel);
    siteRow->addWidget(site_, 1);
    siteRow->addWidget(addServer_);

    auto* tools = new QHBoxLayout;
    tools->addWidget(upLevel_);
    tools->addWidget(newFolder_);
    tools->addWidget(refresh_);
    tools->addStretch(1);

    auto* dirRow = new QHBoxLayout;
    dirRow->addWidget(new QLabel(QStringLiteral("Dir:"), this));
    dirRow->addWidget(dir_, 1);

    auto* folderLabel = new QLabel(QStringLiteral("&Folder:"), this);
    folderLabel->setBuddy(folder_);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folderLabel);
    folderRow->addWidget(folder_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(siteRow);
    layout->addLayout(tools);
    layout->addLayout(dirRow);
    layout->addWidget(list_, 1);
    layout->addLayout(folderRow);
    layout->addWidget(status_);
    layout->addWidget(buttons);
    resize(500, 460);

    connect(site_, &QComboBox::activated, this, &RemoteFolderDialog::SiteChosen);
    connect(addServer_, &QPushButton::clicked, this, &RemoteFolderDialog::AddServer);
    connect(upLevel_, &QPushButton::clicked, this, &RemoteFolderDialog::UpLevel);
    connect(newFolder_, &QPushButton::clicked, this, &RemoteFolderDialog::NewFolder);
    connect(refresh_, &QPushButton::clicked, this, &RemoteFolderDialog::Refresh);
    connect(list_, &QTreeView::doubleClicked, this, &RemoteFolderDialog::ItemActivated);
    connect(list_, &QTreeView::clicked, this, &RemoteFolderDialog::ItemClicked);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) { SelectionChanged(selected); });
    connect(buttons, &QDialogButtonBox::accepted, this, &RemoteFolderDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &RemoteFolderDialog::reject);

    FillSites();
    UpdateControls();
    startFolder_ = folder.toStdString();
    if (!site.isEmpty()) {
        OpenAtStart(site, false);
    }
}

void RemoteFolderDialog::OpenAtStart(const QString& site, bool again) {
    ConnectSite(
        site,
        [this, start = startFolder_] {
            if (start.empty() || !connected_) {
                ListFolder();
                return;
            }
            // The folder the task names may be gone: say so after listing where the server is.
            ChangeFolder(start, [this](bool entered) {
                const QString failure = entered ? QString() : status_->text();
                ListFolder([this, failure] {
                    if (!failure.isEmpty()) {
                        SetStatus(failure);
                    }
                });
            });
        },
        again);
}

RemoteFolderDialog::~RemoteFolderDialog() {
    // Goes first, while the widgets that a step's callback uses still exist.
    worker_.reset();
    // The override cursor belongs to the whole application and would outlive the dialog. After
    // done() the flag is already clear and nothing is restored twice.
    if (waitCursor_) {
        QApplication::restoreOverrideCursor();
    }
}

// The busy mark is cleared before the continuation runs, so that one can start a further step. In
// that case busy_ is true again when it returns, and the focus is put back only after the last
// step of the chain.
template <class Result, class Step, class Done>
void RemoteFolderDialog::RunStep(const QString& status, Step step, Done done) {
    // done() has released the worker; a step asked for after that is dropped, and its continuation
    // does not run.
    if (!worker_) {
        return;
    }
    SetBusy(true, status);
    worker_->Run<Result>(std::move(step), [this, done = std::move(done)](Result result) {
        SetBusy(false);
        done(std::move(result));
        if (!busy_) {
            RestoreFocus();
        }
    });
}

void RemoteFolderDialog::SetBusy(bool busy, const QString& status) {
    busy_ = busy;
    // Going idle leaves the text alone; the continuation sets the outcome.
    if (busy) {
        SetStatus(status);
    }
    // The wait cursor says the program works; Cancel still takes a click while it shows.
    if (busy != waitCursor_) {
        // Qt stacks override cursors, so each one set needs exactly one restore. The flag keeps
        // them paired when SetBusy is called twice with the same value, as done() does on an idle
        // dialog.
        waitCursor_ = busy;
        if (busy) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::restoreOverrideCursor();
        }
    }
    UpdateControls();
}

void RemoteFolderDialog::SetStatus(const QString& text) {
    status_->setText(text);
}

void RemoteFolderDialog::RestoreFocus() {
    // While busy, focus fell to Cancel, the one control left; Return must not cancel after it.
    QWidget* focus = focusWidget();
    if (focus == nullptr || focus == cancel_ || !focus->isEnabled()) {
        (list_->isEnabled() ? static_cast<QWidget*>(list_) : site_)->setFocus();
    }
}

void RemoteFolderDialog::UpdateControls() {
    const bool idle = !busy_;
    site_->setEnabled(idle);
    addServer_->setEnabled(idle);
    folder_->setEnabled(idle);
    // Only a folder the server has shown can be chosen: a failed connection must not hand back
    // "/" or a site that never answered.
    ok_->setEnabled(idle && listed_);
    for (QWidget* needsServer :
         {static_cast<QWidget*>(upLevel_), static_cast<QWidget*>(newFolder_), static_cast<QWidget*>(list_)}) {
        needsServer->setEnabled(idle && connected_);
    }
    refresh_->setEnabled(idle && (connected_ || !currentSite_.isEmpty()));
}

void RemoteFolderDialog::FillSites() {
    const auto names = StoredSiteNames();
    // When the names cannot be read, the box keeps what it had.
    if (!names) {
        return;
    }
    const QSignalBlocker block(site_);
    site_->clear();
    site_->addItems(*names);
    // A drop-down list cannot show a name it does not hold, so a site that is not stored shows as
    // a hint only, and is not what OK hands back.
    if (SelectSiteByPrefix(*site_, currentSite_)) {
        site_->setPlaceholderText(QString());
    } else {
        // Adding items to an empty box can make Qt select the first one. With -1 currentText() is
        // empty, so accept() does not hand back a site the user never chose.
        site_->setCurrentIndex(-1);
        site_->setPlaceholderText(currentSite_);
    }
}

void RemoteFolderDialog::ConnectSite(const QString& name, Then then, bool again) {
    // The same site again, also after a failed attempt: nothing to do, unless the user asks anew.
    if (name == currentSite_ && !again) {
        then();
        return;
    }
    currentSite_ = name;
    listed_ = false;
    model_->SetEntries({});
    if (connected_) {
        worker_->Run([](RemoteBrowser& browser) { browser.Disconnect(); });
        connected_ = false;
    }
    currentFolder_.assign(1, '/');  // not = "/": GCC 12 warns wrongly about that assignment here
    UpdateControls();

    // Until the site answers, a box with nothing chosen still names the site being opened.
    if (site_->currentIndex() < 0) {
        site_->setPlaceholderText(name);
    }

    Account account;
    const auto key = OpenServersKey();
    if (!key || !FindAccount(&*key, name.toStdString(), account)) {
        SetStatus(QStringLiteral("No server named \"%1\" is stored.").arg(name));
        then();
        return;
    }
    ConnectAccount(name, account, std::move(then));
}

void RemoteFolderDialog::ConnectAccount(const QString& name, Account account, Then then) {
    const ConnectionTimeouts timeouts = UploadTimeouts(SettingsStore::Default());
    RunStep<ConnectAttempt>(
        QStringLiteral("Connecting…"),
        [account, timeouts, stored = name.toStdString()](RemoteBrowser& browser) {
            return ConnectAsPerson(browser, stored, account, timeouts);
        },
        [this, name, account, then](ConnectAttempt attempt) {
            if (!attempt.connected) {
                SetStatus(
                    QStringLiteral("Could not connect: %1").arg(RemoteErrorText(attempt.connected.error())));
                // A host key to trust or a passphrase to type: asked here, and tried again at once.
                Account retry = account;
                if (SettleRefusedLogin(this, name, retry, attempt)) {
                    ConnectAccount(name, retry, then);
                    return;
                }
                then();
                return;
            }
            const FolderResult& connected = attempt.connected;
            connected_ = true;
            currentFolder_ = *connected;
            ShowFolder();
            if (SelectSiteByPrefix(*site_, currentSite_)) {
                site_->setPlaceholderText(QString());
            }
            SetStatus(QString());
            UpdateControls();
            then();
        });
}

void RemoteFolderDialog::ListFolder(Then then) {
    if (!connected_) {
        if (then) {
            then();
        }
        return;
    }
    RunStep<ListResult>(
        QStringLiteral("Listing…"), [](RemoteBrowser& browser) { return browser.ListFolder(); },
        [this, then](ListResult listed) {
            // A listing that failed leaves no entries, as an empty folder would.
            std::vector<std::string> entries = listed ? std::move(*listed) : std::vector<std::string>();
            listed_ = static_cast<bool>(listed);
            UpdateControls();
            SetStatus(
                listed
                    ? FolderCountText(entries.size())
                    : QStringLiteral("Could not list the folder: %1").arg(RemoteErrorText(listed.error())));
            folder_->clear();
            model_->SetEntries(std::move(entries));
            if (then) {
                then();
            }
        });
}

void RemoteFolderDialog::ChangeFolder(const std::string& path, std::function<void(bool)> then) {
    if (!connected_) {
        then(false);
        return;
    }
    RunStep<FolderResult>(
        QStringLiteral("Opening folder…"),
        [path](RemoteBrowser& browser) { return browser.ChangeFolder(path); },
        [this, path, then](FolderResult entered) {
            if (!entered) {
                SetStatus(QStringLiteral("Could not open the folder \"%1\": %2")
                              .arg(Text(path), RemoteErrorText(entered.error())));
                then(false);
                return;
            }
            currentFolder_ = *entered;
            ShowFolder();
            then(true);
        });
}

void RemoteFolderDialog::ShowFolder() {
    dir_->setText(Text(currentFolder_));
    dir_->setToolTip(Text(currentFolder_));
}

void RemoteFolderDialog::SiteChosen(int index) {
    if (busy_ || index < 0) {
        return;
    }
    // Another site: its own start folder, not the one the task named on the first.
    if (site_->itemText(index) != currentSite_) {
        startFolder_.clear();
    }
    ConnectSite(site_->itemText(index), [this] { ListFolder(); });
}

void RemoteFolderDialog::AddServer() {
    if (busy_) {
        return;
    }
    const std::optional<QString> added = AddAccountWithSiteEditor(this);
    if (!added) {
        return;
    }
    FillSites();
    // The server just added is the one the user wants to look at.
    const int index = site_->findText(*added, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index >= 0) {
        site_->setCurrentIndex(index);
        SiteChosen(index);
    }
}

void RemoteFolderDialog::UpLevel() {
    if (busy_) {
        return;
    }
    ChangeFolder(ParentFolder(currentFolder_), [this](bool entered) {
        if (entered) {
            ListFolder();
        }
    });
}

void RemoteFolderDialog::Refresh() {
    if (busy_) {
        return;
    }
    if (connected_) {
        ListFolder();
    } else if (!currentSite_.isEmpty()) {
        // The last attempt failed: the server may be back.
        OpenAtStart(currentSite_, true);
    }
}

void RemoteFolderDialog::NewFolder() {
    if (busy_ || !connected_) {
        return;
    }
    FolderNameDialog ask(this);
    if (ask.exec() != QDialog::Accepted || ask.name().isEmpty() || !worker_) {
        return;
    }
    const std::string name = ask.name().toStdString();
    RunStep<DoneResult>(
        QStringLiteral("Creating folder…"),
        [name](RemoteBrowser& browser) { return browser.CreateFolder(name); },
        [this, name](DoneResult created) {
            if (created) {
                ListFolder([this, name] { SelectEntry(name); });
            } else {
                SetStatus(QStringLiteral("Could not create the folder \"%1\": %2")
                              .arg(Text(name), RemoteErrorText(created.error())));
            }
        });
}

void RemoteFolderDialog::DeleteSelected() {
    if (busy_ || !connected_) {
        return;
    }
    QList<int> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows()) {
        rows.append(index.row());
    }
    if (rows.isEmpty()) {
        return;
    }
    // The selection model promises no row order; sorted, the folders are deleted from top to
    // bottom as shown.
    std::sort(rows.begin(), rows.end());
    const QMessageBox::StandardButton answer =
        ShowMessage(this, QMessageBox::Question, DeleteQuestion(static_cast<int>(rows.size())),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // The message box also ran an event loop, so the worker may be gone.
    if (answer != QMessageBox::Yes || !worker_) {
        return;
    }
    std::vector<std::string> names;
    for (const int row : rows) {
        const std::string& name = model_->entries().at(row);
        // The entries for the folder itself and its parent are dropped, even if they were
        // selected.
        if (!IsDotEntry(name)) {
            names.push_back(name);
        }
    }
    RunStep<std::vector<RemovalFailure>>(
        QStringLiteral("Deleting…"),
        [names](RemoteBrowser& browser) {
            // One request per folder: a folder that is not empty stays.
            std::vector<RemovalFailure> failures;
            // A failure does not end the loop; the remaining folders are still tried.
            for (const std::string& name : names) {
                if (auto removed = browser.RemoveFolder(name); !removed) {
                    failures.push_back({name, removed.error()});
                }
            }
            return failures;
        },
        [this](std::vector<RemovalFailure> failures) {
            // Lists again whatever failed, since other folders may be gone. The failures are shown
            // from the callback, because the listing would replace them with its folder count.
            ListFolder([this, failures] {
                if (!failures.empty()) {
                    SetStatus(RemovalFailureText(failures));
                }
            });
        });
}

void RemoteFolderDialog::SelectEntry(const std::string& name) {
    const auto& entries = model_->entries();
    const auto found = std::find(entries.begin(), entries.end(), name);
    if (found == entries.end()) {
        return;
    }
    const QModelIndex index = model_->index(static_cast<int>(found - entries.begin()), 0);
    list_->setCurrentIndex(index);
    list_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list_->scrollTo(index);
    TakeName(index.row());
}

void RemoteFolderDialog::ItemActivated(const QModelIndex& index) {
    const auto& entries = model_->entries();
    // The index is checked against the current entries before it is used to read one.
    if (busy_ || !connected_ || !index.isValid() || index.row() >= static_cast<int>(entries.size())) {
        return;
    }
    const std::string name = entries[index.row()];
    if (name == ".") {
        ListFolder();
        return;
    }
    // ".." is turned into the parent path here instead of being sent as a name. An empty current
    // folder counts as "/", so a name is joined to the root.
    const std::string target = name == ".." ? ParentFolder(currentFolder_)
                                            : JoinFolder(currentFolder_.empty() ? "/" : currentFolder_, name);
    ChangeFolder(target, [this](bool entered) {
        if (entered) {
            ListFolder();
        }
    });
}

void RemoteFolderDialog::ItemClicked(const QModelIndex& index) {
    if (index.isValid()) {
        TakeName(index.row());
    }
}

void RemoteFolderDialog::SelectionChanged(const QItemSelection& selected) {
    // Holds only what was newly selected. Taking rows out of the selection gives an empty list and
    // leaves the field alone.
    const QModelIndexList rows = selected.indexes();
    if (rows.isEmpty()) {
        return;
    }
    // Of the items just selected, the one the user is at, else the last.
    const QModelIndex current = list_->currentIndex();
    // If rows 2 to 4 are selected together while row 3 is current, the name of row 3 is taken; if
    // the current row is 7, that of row 4.
    TakeName(rows.contains(current) ? current.row() : rows.last().row());
}

// Shared by clicks and selection changes. A dot entry leaves the field as it was, since it names
// no folder inside this one.
void RemoteFolderDialog::TakeName(int row) {
    const auto& entries = model_->entries();
    if (row >= 0 && row < static_cast<int>(entries.size()) && !IsDotEntry(entries[row])) {
        folder_->setText(Text(entries[row]));
    }
}

bool RemoteFolderDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        DeleteSelected();
        // True ends the handling here, so the list does not see the key.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void RemoteFolderDialog::accept() {
    if (busy_ || !listed_) {
        return;
    }
    currentSite_ = site_->currentText();
    chosenSite_ = currentSite_;
    chosenFolder_ = Text(ChosenFolder(currentFolder_, folder_->text().toStdString()));
    QDialog::accept();
}

void RemoteFolderDialog::done(int result) {
    // Whatever the server still owes is no longer wanted; the worker closes the connection.
    worker_.reset();
    connected_ = false;
    listed_ = false;
    model_->SetEntries({});
    SetBusy(false);
    QDialog::done(result);
}

std::optional<RemoteFolderChoice> ChooseRemoteFolder(QWidget* parent, const QString& site,
                                                     const QString& folder) {
    // The constructor already starts connecting when a site is given, before exec() shows the
    // dialog.
    RemoteFolderDialog picker(site, folder, parent);
    if (picker.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return picker.choice();
}

}  // namespace harrowdale::gui
