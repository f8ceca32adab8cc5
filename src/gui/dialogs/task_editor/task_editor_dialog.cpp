/*
 * Edits the main settings of one upload task and hands back a changed copy. The constructor copies
 * the caller's task into task_ and fills the controls from it; the basic settings return to task_
 * in accept, while the advanced sheet writes to task_ straight away. Neither reaches the caller's
 * task until RunTaskEditor sees the dialog accepted. Adding a server and browsing the remote
 * folder go through callbacks in services_, and a change of folder or server refreshes the warning
 * text.
 */
#include "gui/dialogs/task_editor/task_editor_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/desktop/file_chooser.h"
#include "gui/dialogs/site_names.h"
#include "gui/dialogs/task_editor/advanced_options_dialog.h"
#include "gui/dialogs/task_editor/permissions_box.h"
#include "gui/dialogs/task_editor/task_editor_icons.h"
#include "platform/settings_store.h"
#include "servers/account_store.h"

namespace harrowdale::gui {
namespace {

// A title bar, so short enough to be read whole.
const char kBrowsePrompt[] = "Choose the folder to monitor";
// Advice only: accept stores the task with any of these showing, so an unfinished task can be
// kept.
const char kNoFolderWarning[] = "No folder to monitor is given.";
const char kMissingFolderWarning[] = "The folder to monitor does not exist.";
const char kNoServerWarning[] = "No server is chosen, so nothing will be uploaded.";
const char kNoServerYetWarning[] = "No server is set up yet: add yours with Add Server.";

constexpr int kPictureSize = 48;

QLabel* Picture(const char* icon, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(TaskEditorIcon(icon).pixmap(kPictureSize, kPictureSize));
    label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    return label;
}

QLabel* Caption(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    label->setFont(font);
    return label;
}

// The letter after & in the text becomes a shortcut that moves the focus to the buddy.
QLabel* FieldLabel(const char* text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setBuddy(buddy);
    return label;
}

QPushButton* PictureButton(const char* text, const char* icon, const char* name, QWidget* parent) {
    auto* button = new QPushButton(TaskEditorIcon(icon), QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    // The text without its mnemonic mark: "Add &Server" gives the tip "Add Server".
    button->setToolTip(QString::fromLatin1(text).remove(QLatin1Char('&')));
    // In a dialog, Return may press an auto-default button; turned off, so that Return in a field
    // doesn't open a chooser.
    button->setAutoDefault(false);
    return button;
}

// The field takes the spare width and the button keeps its own. The layout has no parent yet;
// addLayout at the caller gives it one.
QHBoxLayout* Row(QWidget* field, QWidget* button) {
    auto* row = new QHBoxLayout;
    row->addWidget(field, 1);
    row->addWidget(button);
    return row;
}

}  // namespace

TaskEditorDialog::TaskEditorDialog(const Task& task, TaskEditorServices services, QWidget* parent)
    : QDialog(parent), task_(task), services_(std::move(services)) {
    setWindowTitle(QStringLiteral("Folder"));
    setObjectName(QStringLiteral("taskEditor"));

    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("name"));
    folder_ = new QLineEdit(this);
    folder_->setObjectName(QStringLiteral("folder"));
    auto* browseFolder = PictureButton("&Browse", "folder", "browseFolder", this);
    subfolders_ = new QCheckBox(QStringLiteral("&Include subfolders"), this);
    subfolders_->setObjectName(QStringLiteral("includeSubfolders"));
    server_ = new QComboBox(this);
    server_->setObjectName(QStringLiteral("server"));
    auto* addServer = PictureButton("Add &Server", "add-server", "addServer", this);
    addServer_ = addServer;
    remoteFolder_ = new QLineEdit(this);
    remoteFolder_->setObjectName(QStringLiteral("remoteFolder"));
    auto* browseRemote = PictureButton("B&rowse", "server-folder", "browseRemote", this);
    mirrorDeletes_ = new QCheckBox(QStringLiteral("&Delete files on the server that are deleted here"), this);
    mirrorDeletes_->setObjectName(QStringLiteral("mirrorDeletes"));
    mirrorDeletes_->setToolTip(
        QStringLiteral("Only files this program uploaded, and only while the server still has them as "
                       "they were sent. Many deletions at once wait for your word in the Transfers tab."));
    auto* advanced = new QPushButton(QStringLiteral("Ad&vanced"), this);
    advanced->setObjectName(QStringLiteral("advanced"));
    advanced->setAutoDefault(false);

    warningIcon_ = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    warningPixmap_ = style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize, iconSize);
    warningIcon_->setAlignment(Qt::AlignTop);
    warningIcon_->setFixedWidth(iconSize);
    // Room for both warnings at all times, so the dialog does not jump while the user types.
    warning_ = new QLabel(this);
    warning_->setObjectName(QStringLiteral("warning"));
    warning_->setMinimumHeight(2 * fontMetrics().lineSpacing());
    warning_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* warningRow = new QHBoxLayout;
    warningRow->addWidget(warningIcon_);
    warningRow->addWidget(warning_, 1);

    auto* computer = new QVBoxLayout;
    computer->addWidget(Caption("Your Computer", this));
    computer->addWidget(FieldLabel("&Monitor this folder for new files and changes:", folder_, this));
    computer->addLayout(Row(folder_, browseFolder));
    computer->addWidget(subfolders_);

    auto* website = new QVBoxLayout;
    website->addWidget(Caption("Your Website", this));
    website->addWidget(FieldLabel("&Upload new and modified files to this server:", server_, this));
    website->addLayout(Row(server_, addServer));
    website->addWidget(FieldLabel("In this &folder:", remoteFolder_, this));
    website->addLayout(Row(remoteFolder_, browseRemote));
    permissions_ = new PermissionsBox(this);
    permissions_->Load(task_.options.permissions);
    website->addWidget(permissions_);
    website->addWidget(mirrorDeletes_);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->addWidget(Picture("computer", this), 0, 0);
    grid->addLayout(computer, 0, 1);
    // The arrow has row 1 to itself, between the computer's settings above and the website's
    // below.
    grid->addWidget(Picture("upload-arrow", this), 1, 0);
    grid->addWidget(Picture("website", this), 2, 0);
    grid->addLayout(website, 2, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(0, kPictureSize + 8);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(advanced);
    bottom->addStretch(1);
    bottom->addWidget(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FieldLabel("Enter a descriptive &name for this task:", name_, this));
    layout->addWidget(name_);
    layout->addSpacing(8);
    layout->addLayout(grid);
    layout->addSpacing(4);
    layout->addLayout(warningRow);
    layout->addLayout(bottom);
    setMinimumWidth(560);

    connect(browseFolder, &QPushButton::clicked, this, &TaskEditorDialog::BrowseFolder);
    connect(addServer, &QPushButton::clicked, this, &TaskEditorDialog::AddServer);
    connect(browseRemote, &QPushButton::clicked, this, &TaskEditorDialog::BrowseRemote);
    connect(advanced, &QPushButton::clicked, this, &TaskEditorDialog::OpenAdvanced);
    connect(buttons, &QDialogButtonBox::accepted, this, &TaskEditorDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TaskEditorDialog::reject);
    // A callback that isn't set turns its button off, and the slot tests it again before the call.
    addServer->setEnabled(static_cast<bool>(services_.addServer));
    browseRemote->setEnabled(static_cast<bool>(services_.browseRemote));

    FillServerList();
    SelectServer(QString::fromStdString(task_.account));
    name_->setText(QString::fromStdString(task_.name));
    folder_->setText(QString::fromStdString(task_.source.path));
    subfolders_->setChecked(task_.source.includeSubfolders);
    remoteFolder_->setText(QString::fromStdString(task_.remoteFolder));
    mirrorDeletes_->setChecked(task_.options.mirrorDeletes);

    // Connected after the controls are filled, so the warning is worked out once, by the call
    // below. textChanged rather than textEdited, because BrowseFolder sets the text from code.
    connect(folder_, &QLineEdit::textChanged, this, &TaskEditorDialog::UpdateWarning);
    connect(server_, &QComboBox::currentIndexChanged, this, &TaskEditorDialog::UpdateWarning);
    UpdateWarning();
}

void TaskEditorDialog::FillServerList() {
    server_->clear();
    server_->addItems(StoredSiteNames().value_or(QStringList()));
    // Adding to an empty box selects its first entry. Undone here, so that the first server isn't
    // taken for the user's choice.
    server_->setCurrentIndex(-1);
}

bool TaskEditorDialog::SelectServer(const QString& prefix) {
    return SelectSiteByPrefix(*server_, prefix);
}

void TaskEditorDialog::BrowseFolder() {
    const QString chosen = Files().ExistingFolder(this, QString::fromLatin1(kBrowsePrompt), QDir::homePath());
    // An empty answer changes nothing. Setting the text also runs UpdateWarning through
    // textChanged.
    if (!chosen.isEmpty()) {
        folder_->setText(chosen);
    }
}

void TaskEditorDialog::AddServer() {
    if (!services_.addServer) {
        return;
    }
    const std::optional<QString> added = services_.addServer(this);
    // Without a new server, the list and the current choice stay untouched.
    if (!added) {
        return;
    }
    // Reads the names again rather than adding one, so the list matches the store; the new server
    // is then selected in place of the earlier choice.
    FillServerList();
    SelectServer(*added);
}

void TaskEditorDialog::BrowseRemote() {
    if (!services_.browseRemote) {
        return;
    }
    // An empty name tells the callback that no server is chosen yet.
    const QString site = server_->currentIndex() >= 0 ? server_->currentText() : QString();
    const std::optional<RemoteFolderChoice> choice =
        services_.browseRemote(this, site, remoteFolder_->text());
    // A choice without a folder is dropped whole, its site included.
    if (!choice || choice->folder.isEmpty()) {
        return;
    }
    remoteFolder_->setText(choice->folder);
    // The choice brings its own site, which need not be the one passed in; the box follows it, so
    // that folder and server belong together.
    SelectServer(choice->site);
}

// The sheet works on task_ itself, so what its pages have saved survives the sheet's own Cancel
// and is dropped only when this dialog is cancelled. task_ outlives the sheet, which lives on the
// stack here.
void TaskEditorDialog::OpenAdvanced() {
    AdvancedOptionsDialog sheet(task_, this);
    sheet.exec();
}

// Builds at most two lines, one about the folder and one about the server, which is the height the
// label reserves. An empty folder with three servers stored and none selected gives both
// kNoFolderWarning and kNoServerWarning.
void TaskEditorDialog::UpdateWarning() {
    QStringList lines;
    const QString folder = folder_->text();
    if (folder.isEmpty()) {
        lines.append(QString::fromLatin1(kNoFolderWarning));
    } else if (!QFileInfo(folder).isDir()) {
        lines.append(QString::fromLatin1(kMissingFolderWarning));
    }
    // Tested before the index, which is -1 for an empty list too and would give the less helpful
    // text.
    const bool noServers = server_->count() == 0;
    if (noServers) {
        lines.append(QString::fromLatin1(kNoServerYetWarning));
    } else if (server_->currentIndex() < 0) {
        lines.append(QString::fromLatin1(kNoServerWarning));
    }
    // With no server at all, adding one is the next step: the button says so.
    QFont font = addServer_->font();
    // Set both ways, so the bold goes away once a server has been added.
    font.setBold(noServers);
    addServer_->setFont(font);
    warning_->setText(lines.join(QLatin1Char('\n')));
    // Hidden, not removed: the row keeps its width either way.
    warningIcon_->setPixmap(lines.isEmpty() ? QPixmap() : warningPixmap_);
}

// Copies the basic controls into task_ without checking or trimming. Members of options are set
// one by one, because the advanced sheet may already have changed another, honourGitignore, which
// replacing the whole struct could undo.
void TaskEditorDialog::accept() {
    task_.name = name_->text().toStdString();
    task_.source.path = folder_->text().toStdString();
    task_.source.includeSubfolders = subfolders_->isChecked();
    // No selected server is stored as an empty account name.
    task_.account = server_->currentIndex() >= 0 ? server_->currentText().toStdString() : std::string();
    task_.remoteFolder = remoteFolder_->text().toStdString();
    task_.options.mirrorDeletes = mirrorDeletes_->isChecked();
    task_.options.permissions = permissions_->Value();
    QDialog::accept();
}

// Returns true when the dialog was accepted. task is written only then, so Cancel also drops
// whatever the advanced sheet had saved into the dialog's copy.
bool RunTaskEditor(QWidget* parent, Task& task, const TaskEditorServices& services) {
    TaskEditorDialog dialog(task, services, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    task = dialog.task();
    return true;
}

}  // namespace harrowdale::gui
