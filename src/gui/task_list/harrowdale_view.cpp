#include "gui/task_list/harrowdale_view.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

#include "gui/activity/output_list.h"
#include "gui/desktop/message_boxes.h"
#include "gui/document/harrowdale_doc.h"
#include "gui/task_list/task_list_model.h"

namespace harrowdale::gui {

HarrowdaleView::HarrowdaleView(HarrowdaleDoc& doc, const DialogSeams& dialogs, QWidget* parent)
    : QTableView(parent), doc_(doc), dialogs_(dialogs) {
    setObjectName(QStringLiteral("TaskList"));
    model_ = new TaskListModel(doc_.Session(), this);
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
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

    connect(&timer_, &QTimer::timeout, this, &HarrowdaleView::TransferActivity);
    OnInitialUpdate();
}

void HarrowdaleView::OnInitialUpdate() {
    model_->Reset();
    timer_.start(kActivityIntervalMs);
}

QList<int> HarrowdaleView::SelectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        rows << index.row();
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool HarrowdaleView::Paused() const {
    return doc_.Session().Paused();
}

void HarrowdaleView::OnAdd() {
    Task task;
    if (!dialogs_.editTask || !dialogs_.editTask(window(), task)) {
        return;
    }
    model_->AddTask(task);
    doc_.SetModifiedFlag(true);
}

void HarrowdaleView::OnEdit() {
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty()) {
        return;
    }
    const int row = rows.first();
    Task task = model_->TaskAt(row);
    if (!dialogs_.editTask || !dialogs_.editTask(window(), task)) {
        return;
    }
    model_->ReplaceTask(row, task);
    doc_.SetModifiedFlag(true);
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
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        model_->RemoveTask(*it);
    }
    doc_.SetModifiedFlag(true);
}

void HarrowdaleView::OnAccounts() {
    if (dialogs_.siteManager) {
        std::vector<Task> tasks;
        {
            auto lock = doc_.Session().Tasks().Lock();
            tasks = doc_.Session().Tasks().Tasks();
        }
        dialogs_.siteManager(window(), tasks);
    }
}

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
    while (doc_.Session().Log().TakeOldest(line)) {
        activity_->AppendLine(QString::fromStdString(line));
    }
}

void HarrowdaleView::contextMenuEvent(QContextMenuEvent* event) {
    editMenu_->exec(event->globalPos());
}

}  // namespace harrowdale::gui
