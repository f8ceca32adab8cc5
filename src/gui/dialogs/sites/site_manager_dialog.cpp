#include "gui/dialogs/sites/site_manager_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/desktop/message_boxes.h"
#include "gui/dialogs/sites/site_editor_dialog.h"
#include "gui/dialogs/sites/site_icons.h"
#include "gui/dialogs/sites/site_list_model.h"
#include "platform/shown_name.h"
#include "secrets/account_secrets.h"
#include "servers/account_store.h"

namespace harrowdale::gui {
namespace {

QPushButton* PictureButton(const char* text, const char* icon, const char* name, QWidget* parent) {
    auto* button = new QPushButton(SiteIcon(icon), QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default, so Enter could press this one when it has the
    // focus.
    button->setAutoDefault(false);
    return button;
}

// Stores what a Site Editor saved once more, as the editor's opener, and says whether it was saved.
bool EditAndStore(QWidget* parent, const QString& name, const Account& account) {
    SiteEditorDialog editor(name, account, parent);
    if (editor.exec() != QDialog::Accepted) {
        return false;
    }
    // Takes the name from the editor and not from the parameter, since the user may have typed
    // another one.
    StoreAccount(editor.name().toStdString(), editor.account());
    return true;
}

// "The task Web site uploads to it." / "The tasks A, B and C upload to it."
QString TasksUsingText(const QStringList& tasks) {
    if (tasks.size() == 1) {
        return QStringLiteral("The task %1 uploads to it.").arg(tasks.front());
    }
    const QString listed = QStringList(tasks.begin(), tasks.end() - 1).join(QStringLiteral(", ")) +
                           QStringLiteral(" and ") + tasks.back();
    return QStringLiteral("The tasks %1 upload to it.").arg(listed);
}

}  // namespace

SiteManagerDialog::SiteManagerDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Site Manager"));
    setObjectName(QStringLiteral("siteManager"));

    model_ = new SiteListModel(this);
    list_ = new QTreeView(this);
    list_->setObjectName(QStringLiteral("sites"));
    list_->setModel(model_);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setItemsExpandable(false);
    // Equal columns across the whole list but the port's, which holds five digits at most.
    list_->header()->setSectionResizeMode(QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    list_->header()->setSectionsMovable(false);

    auto* add = PictureButton("&New", "server-add", "new", this);
    edit_ = PictureButton("&Edit", "server-edit", "edit", this);
    delete_ = PictureButton("&Delete", "server-delete", "delete", this);
    auto* actions = new QVBoxLayout;
    actions->addWidget(add);
    actions->addWidget(edit_);
    actions->addWidget(delete_);
    actions->addStretch(1);

    auto* middle = new QHBoxLayout;
    middle->addWidget(list_, 1);
    middle->addLayout(actions);

    // Nothing is left to undo or confirm when the dialog closes.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("&Close"));
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("close"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(middle);
    layout->addWidget(buttons);
    resize(620, 340);

    connect(add, &QPushButton::clicked, this, &SiteManagerDialog::NewAccount);
    connect(edit_, &QPushButton::clicked, this, &SiteManagerDialog::EditAccount);
    connect(delete_, &QPushButton::clicked, this, &SiteManagerDialog::DeleteAccounts);
    connect(list_, &QTreeView::doubleClicked, this, &SiteManagerDialog::EditAccount);
    connect(buttons, &QDialogButtonBox::rejected, this, &SiteManagerDialog::reject);
    list_->installEventFilter(this);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SiteManagerDialog::UpdateButtons);
    connect(model_, &QAbstractItemModel::modelReset, this, &SiteManagerDialog::UpdateButtons);

    Refresh();
}

void SiteManagerDialog::Refresh() {
    const auto key = OpenServersKey();
    // If the key does not open, the rows shown before stay in place.
    if (!key) {
        return;
    }
    AccountMap accounts;
    LoadAccounts(&*key, accounts);
    model_->SetAccounts(accounts);
}

QList<int> SiteManagerDialog::SelectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows()) {
        rows.append(index.row());
    }
    // selectedRows() promises no order. Clicking row 4 and then row 2 gives 2, 4 here, so
    // EditAccount's front() is the topmost selected row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void SiteManagerDialog::UpdateButtons() {
    const bool any = list_->selectionModel()->hasSelection();
    edit_->setEnabled(any);
    delete_->setEnabled(any);
}

bool SiteManagerDialog::eventFilter(QObject* watched, QEvent* event) {
    // Return on the list edits the selected server instead of closing the dialog.
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            EditAccount();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SiteManagerDialog::NewAccount() {
    if (EditAndStore(this, QString(), NewAccountDefaults())) {
        Refresh();
    }
}

void SiteManagerDialog::EditAccount() {
    // With several rows selected only the topmost is edited.
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty()) {
        return;
    }
    // A changed name stores a new account and leaves the old one as it was.
    if (EditAndStore(this, QString::fromStdString(model_->name(rows.front())),
                     model_->account(rows.front()))) {
        Refresh();
    }
}

void SiteManagerDialog::DeleteAccounts() {
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty()) {
        return;
    }
    if (const auto key = OpenServersKey()) {
        AccountMap accounts;
        LoadAccounts(&*key, accounts);
        for (const int row : rows) {
            const std::string& name = model_->name(row);
            QStringList using_;
            for (const Task& task : tasks_) {
                if (task.account == name) {
                    using_.append(
                        QString::fromStdString(ShownName(task.name.empty() ? task.source.path : task.name)));
                }
            }
            // Its tasks would go on without a server and upload nothing.
            if (!using_.isEmpty() &&
                ShowMessage(this, QMessageBox::Question,
                            QStringLiteral("Delete the server %1? %2")
                                .arg(QString::fromStdString(name), TasksUsingText(using_)),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
                continue;
            }
            if (DeleteAccount(&*key, accounts, name)) {
                // A keyring that cannot be reached keeps an entry nobody reads; the account
                // itself is gone, which is what the user asked for.
                (void)RemoveAccountSecrets(name, model_->account(row));
            }
        }
    }
    Refresh();
}

void RunSiteManager(QWidget* parent, const std::vector<Task>& tasks) {
    SiteManagerDialog manager(parent);
    manager.SetProjectTasks(tasks);
    manager.exec();
}

}  // namespace harrowdale::gui
