/*
 * Shows the stored accounts in a list and carries out New, Edit and Delete directly on the account
 * store. Each operation follows the same path: the store is changed first, then Refresh reads
 * everything back into the model, so the rows are replaced from the store and not patched. The
 * handlers turn selected rows into account names through the model, which ties row numbers to the
 * last Refresh. Button states follow the selection and model resets.
 */
#include "gui/dialogs/sites/site_manager_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/dialogs/sites/site_editor_dialog.h"
#include "gui/dialogs/sites/site_icons.h"
#include "gui/dialogs/sites/site_list_model.h"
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

}  // namespace

SiteManagerDialog::SiteManagerDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Site Manager"));
    setObjectName(QStringLiteral("siteManager"));

    model_ = new SiteListModel(this);
    list_ = new QTreeView(this);
    list_->setObjectName(QStringLiteral("sites"));
    // setModel gives the view its selection model, so it has to come before the connection to
    // selectionModel() below.
    list_->setModel(model_);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setItemsExpandable(false);
    // Three equal columns across the whole list.
    list_->header()->setSectionResizeMode(QHeaderView::Stretch);
    list_->header()->setSectionsMovable(false);

    auto* add = PictureButton("New", "server-add", "new", this);
    edit_ = PictureButton("Edit", "server-edit", "edit", this);
    delete_ = PictureButton("Delete", "server-delete", "delete", this);
    auto* actions = new QVBoxLayout;
    actions->addWidget(add);
    actions->addWidget(edit_);
    actions->addWidget(delete_);
    actions->addStretch(1);

    auto* middle = new QHBoxLayout;
    middle->addWidget(list_, 1);
    middle->addLayout(actions);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(middle);
    layout->addWidget(buttons);
    resize(620, 340);

    connect(add, &QPushButton::clicked, this, &SiteManagerDialog::NewAccount);
    connect(edit_, &QPushButton::clicked, this, &SiteManagerDialog::EditAccount);
    connect(delete_, &QPushButton::clicked, this, &SiteManagerDialog::DeleteAccounts);
    connect(list_, &QTreeView::doubleClicked, this, &SiteManagerDialog::EditAccount);
    connect(buttons, &QDialogButtonBox::accepted, this, &SiteManagerDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SiteManagerDialog::reject);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SiteManagerDialog::UpdateButtons);
    // A model reset clears the selection without emitting selectionChanged, so the reset needs its
    // own connection to keep the buttons right.
    connect(model_, &QAbstractItemModel::modelReset, this, &SiteManagerDialog::UpdateButtons);

    // Comes after the connections, so a reset caused by this first load already reaches
    // UpdateButtons.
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

void SiteManagerDialog::NewAccount() {
    if (EditAndStore(this, QString(), Account{})) {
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
        // Deletion works on a freshly loaded map, while the names still come from the model. The
        // model is not refreshed inside the loop, so the row numbers collected above keep pointing
        // at the same accounts until the last one is handled.
        LoadAccounts(&*key, accounts);
        for (const int row : rows) {
            DeleteAccount(&*key, accounts, model_->name(row));
        }
    }
    // Runs even when the key did not open; Refresh then tries to open it again.
    Refresh();
}

void RunSiteManager(QWidget* parent) {
    SiteManagerDialog manager(parent);
    manager.exec();
}

}  // namespace harrowdale::gui
