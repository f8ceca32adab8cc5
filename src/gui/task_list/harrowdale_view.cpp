/*
 * Shows the project's tasks as a table and carries out the commands on them. Each change follows
 * the same path: a dialog edits a copy of the task, the model takes the copy over, and the
 * document is marked as modified; a cancelled dialog changes nothing. Row numbers are passed to
 * the session as task indexes. A timer moves the engine's log lines into the Activity pane and
 * refreshes the marks, and a note covers the table while it has no rows.
 */
#include "gui/task_list/harrowdale_view.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "catchup/existing_files.h"
#include "gui/activity/output_list.h"
#include "gui/desktop/message_boxes.h"
#include "gui/document/harrowdale_doc.h"
#include "gui/task_list/task_list_model.h"

namespace harrowdale::gui {

HarrowdaleView::HarrowdaleView(HarrowdaleDoc& doc, const DialogSeams& dialogs, QWidget* parent)
    : QTableView(parent), doc_(doc), dialogs_(dialogs) {
    setObjectName(QStringLiteral("TaskList"));
    model_ = new TaskListModel(doc_.Session(), &doc_.Store(), this);
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Editing in place is off, so a double click is free to open the task dialog below.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    for (int column = 0; column < TaskListModel::kColumnCount; ++column) {
        setColumnWidth(column, TaskListModel::ColumnWidth(column));
    }
    connect(this, &QAbstractItemView::doubleClicked, this, [this] { OnEdit(); });

    // The shared "Edit" menu: shown on a right click, none of its commands apply to tasks.
    editMenu_ = new QMenu(QStringLiteral("Edit"), this);
    for (const char* text : {"Cu&t", "&Copy", "&Paste"}) {
        editMenu_->addAction(QString::fromLatin1(text))->setEnabled(false);
    }

    // A newcomer's first sight is this list: empty, it says what to do next.
    emptyNote_ = new QWidget(viewport());
    emptyNote_->setObjectName(QStringLiteral("EmptyNote"));
    auto* note =
        new QLabel(QStringLiteral("No tasks yet. A task watches a folder on this computer and uploads what "
                                  "changes to a folder on your server."),
                   emptyNote_);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    auto* add = new QPushButton(QStringLiteral("Add &Task\u2026"), emptyNote_);
    add->setObjectName(QStringLiteral("AddTaskButton"));
    connect(add, &QPushButton::clicked, this, &HarrowdaleView::OnAdd);
    auto* noteLayout = new QVBoxLayout(emptyNote_);
    noteLayout->addStretch(1);
    noteLayout->addWidget(note);
    noteLayout->addWidget(add, 0, Qt::AlignHCenter);
    noteLayout->addStretch(2);
    // These three signals cover the ways the row count can change, so callers that add or remove
    // tasks need not think of the note.
    connect(model_, &QAbstractItemModel::rowsInserted, this, &HarrowdaleView::UpdateEmptyNote);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &HarrowdaleView::UpdateEmptyNote);
    connect(model_, &QAbstractItemModel::modelReset, this, &HarrowdaleView::UpdateEmptyNote);

    connect(&timer_, &QTimer::timeout, this, &HarrowdaleView::TransferActivity);
    // A folder that appears or goes, a server added elsewhere: the marks follow within a second.
    connect(&timer_, &QTimer::timeout, model_, &TaskListModel::RefreshMarks);
    // Comes last: the reset and the first timer tick then find the note and all connections in
    // place.
    OnInitialUpdate();
}

void HarrowdaleView::UpdateEmptyNote() {
    emptyNote_->setVisible(model_->rowCount() == 0);
    // The note is a plain child of the viewport with no layout to size it, so it is fitted by hand
    // here and again on each resize. A viewport of 800 by 300 gives a note of 752 by 284.
    emptyNote_->setGeometry(viewport()->rect().adjusted(24, 8, -24, -8));
}

void HarrowdaleView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    UpdateEmptyNote();
}

// Also runs whenever the document replaces its tasks. Starting a timer that is already running
// merely restarts its interval.
void HarrowdaleView::OnInitialUpdate() {
    model_->Reset();
    timer_.start(kActivityIntervalMs);
}

QList<int> HarrowdaleView::SelectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        rows << index.row();
    }
    // The selection model returns rows in no promised order. OnEdit() relies on the first being
    // the topmost, and OnDelete() on the order being ascending.
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool HarrowdaleView::Paused() const {
    return doc_.Session().Paused();
}

void HarrowdaleView::OnAdd() {
    Task task;
    // A missing dialog function is treated like a cancelled dialog.
    if (!dialogs_.editTask || !dialogs_.editTask(window(), task)) {
        setFocus();
        return;
    }
    model_->AddTask(task);
    doc_.SetModifiedFlag(true);
    // The new task is the one the user works on next.
    selectRow(model_->rowCount() - 1);
    setFocus();
    // Asked last, when the task is in the list and selected, since the question names a row that
    // must already exist.
    OfferExistingFiles(model_->rowCount() - 1);
}

void HarrowdaleView::OfferExistingFiles(int row) {
    const Task task = model_->TaskAt(row);
    const auto files = FilesAlreadyThere(task);
    // No result and a count of zero both end here without a question.
    if (!files || *files == 0) {
        return;
    }
    const QString question =
        QString::fromStdString(AlreadyThereText(task, *files)) + QStringLiteral(" Upload them now?");
    if (AskMessage(window(), question, QStringLiteral("&Upload all"),
                   QStringLiteral("&Only changes from now on")) == QMessageBox::Yes) {
        // Queues this one task's files. With the other answer they stay unsent until they change
        // or the user uploads them by command.
        doc_.Session().UploadAllNow({static_cast<std::size_t>(row)});
    }
}

void HarrowdaleView::OnEdit() {
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty()) {
        return;
    }
    // With several rows selected the topmost one is edited.
    const int row = rows.first();
    Task task = model_->TaskAt(row);
    if (!dialogs_.editTask || !dialogs_.editTask(window(), task)) {
        setFocus();
        return;
    }
    // Compared before ReplaceTask(): afterwards the model holds the edited task and the two
    // sources would be equal. A new folder may have files waiting in it, so the question from
    // OnAdd() is asked again only in that case.
    const bool otherFolder = !(model_->TaskAt(row).source == task.source);
    model_->ReplaceTask(row, task);
    doc_.SetModifiedFlag(true);
    setFocus();
    if (otherFolder) {
        OfferExistingFiles(row);
    }
}

void HarrowdaleView::OnDelete() {
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty()) {
        ShowMessage(window(), QMessageBox::Critical, QStringLiteral("No items selected."));
        return;
    }
    const QString question =
        rows.size() == 1
            ? QStringLiteral("Are you sure you want to remove the selected item from the task list?\n\n")
            : QStringLiteral("Are you sure you want to remove the %1 selected items from the task list?\n\n")
                  .arg(rows.size());
    if (ShowMessage(window(), QMessageBox::Question, question,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) != QMessageBox::Yes) {
        return;
    }
    // Removes from the bottom up so that the remaining numbers stay right. With rows 1 and 3
    // selected, removing 1 first would turn row 3 into row 2, and the next removal would hit the
    // wrong task.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        model_->RemoveTask(*it);
    }
    doc_.SetModifiedFlag(true);
    setFocus();
}

void HarrowdaleView::OnAccounts() {
    if (dialogs_.siteManager) {
        std::vector<Task> tasks;
        {
            // The lock covers just the copying and ends with this block. Held across the dialog,
            // it would block whoever else needs the task list for as long as the dialog is open.
            auto lock = doc_.Session().Tasks().Lock();
            tasks = doc_.Session().Tasks().Tasks();
        }
        dialogs_.siteManager(window(), tasks);
        // The dialog may have added or removed servers that the marks depend on, so they are
        // redrawn without waiting for the timer.
        model_->RefreshMarks();
    }
}

// Flips the session's own state rather than a copy kept here. MainFrame::TogglePause() calls this
// and then updates the mark and the tray.
void HarrowdaleView::OnPause() {
    const bool paused = !doc_.Session().Paused();
    doc_.Session().SetPaused(paused);
    emit pausedChanged(paused);
}

void HarrowdaleView::TransferActivity() {
    if (!activity_) {
        return;  // the lines wait in the log until the pane exists
    }
    std::string line;
    // Empties the log in one go, oldest line first, so the pane keeps the order of events. A line
    // taken here is gone from the log, which is why the check for the pane has to come first.
    while (doc_.Session().Log().TakeOldest(line)) {
        activity_->AppendLine(QString::fromStdString(line));
    }
}

void HarrowdaleView::contextMenuEvent(QContextMenuEvent* event) {
    editMenu_->exec(event->globalPos());
}

}  // namespace harrowdale::gui
