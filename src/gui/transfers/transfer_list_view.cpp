/*
 * Shows the transfer model as a table, keeps two externally supplied commands enabled to match the
 * rows, and scrolls to the topmost uploading row as the model changes. Model signals drive both
 * jobs: each change rechecks the commands, then may scroll. Scrolling stops while anything is
 * selected or after the user has scrolled the uploading row out of sight. The commands arrive
 * later through SetCommands, so the code that uses them has to cope with their absence.
 */
#include "gui/transfers/transfer_list_view.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "gui/transfers/elide_right_delegate.h"
#include "gui/transfers/transfer_list_model.h"
#include "gui/transfers/transfer_progress_delegate.h"

namespace harrowdale::gui {

TransferListView::TransferListView(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("TransferList"));
    model_ = new TransferListModel(this);
    // This has to come before the selectionModel() connection below, because setModel gives the
    // view a new selection model.
    setModel(model_);
    // The view does not take ownership of delegates, so the parent is what deletes them.
    setItemDelegateForColumn(TransferListModel::kProgress, new TransferProgressDelegate(this));
    auto* elideRight = new ElideRightDelegate(this);
    setItemDelegateForColumn(TransferListModel::kState, elideRight);
    setItemDelegateForColumn(TransferListModel::kReason, elideRight);
    // SelectedIds relies on this: selectedRows() reports only rows selected across all their
    // columns.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    for (int column = 0; column < TransferListModel::kColumnCount; ++column) {
        setColumnWidth(column, TransferListModel::ColumnWidth(column));
    }

    // A row's state changes under a selection that stays: the commands follow both.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TransferListView::UpdateCommands);
    connect(model_, &QAbstractItemModel::dataChanged, this, &TransferListView::UpdateCommands);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &TransferListView::UpdateCommands);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &TransferListView::UpdateCommands);
    connect(model_, &QAbstractItemModel::modelReset, this, &TransferListView::UpdateCommands);

    // Only the user's own scrolling triggers slider actions; ours goes through scrollTo. Back at
    // the rows being sent, the list follows them again.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] {
        // actionTriggered is emitted before the scroll bar's new value reaches the view. Waiting
        // for the event loop lets visualRect measure the position after the scroll. With no row
        // uploading, the flag becomes false.
        QTimer::singleShot(0, this, [this] {
            const int row = FirstUploadingRow();
            followUploads_ = row >= 0 && viewport()->rect().intersects(visualRect(model_->index(row, 0)));
        });
    });
    connect(model_, &QAbstractItemModel::rowsInserted, this, &TransferListView::KeepUploadsInView);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &TransferListView::KeepUploadsInView);
    connect(model_, &QAbstractItemModel::rowsMoved, this, &TransferListView::KeepUploadsInView);
    connect(model_, &QAbstractItemModel::modelReset, this, &TransferListView::KeepUploadsInView);
    // An upload can start in a row that is already listed, which changes its data without
    // inserting or removing anything.
    connect(model_, &QAbstractItemModel::dataChanged, this, &TransferListView::KeepUploadsInView);
}

// Scans from the top, so with rows 3 and 4 uploading the result is 3; -1 means no row is
// uploading.
int TransferListView::FirstUploadingRow() const {
    for (int row = 0; row < model_->rowCount(); ++row) {
        if (model_->RowAt(row).state == TransferState::Uploading) {
            return row;
        }
    }
    return -1;
}

void TransferListView::KeepUploadsInView() {
    // A selection is the user at work on rows: the list stays where they are.
    if (!followUploads_ || selectionModel()->hasSelection()) {
        return;
    }
    const int row = FirstUploadingRow();
    if (row >= 0) {
        // EnsureVisible leaves the list alone when the row is already in view, so frequent
        // progress changes do not make it jump.
        scrollTo(model_->index(row, 0), QAbstractItemView::EnsureVisible);
    }
}

bool TransferListView::AnyRetryable() const {
    for (int row = 0; row < model_->rowCount(); ++row) {
        if (TransferListModel::CanRetry(model_->RowAt(row).state)) {
            return true;
        }
    }
    return false;
}

// The view keeps plain pointers, so both actions must outlive its use of them, and remove must not
// be null.
void TransferListView::SetCommands(QAction* retry, QAction* remove) {
    retry_ = retry;
    remove_ = remove;
    // Delete removes rows only while this list has the focus; elsewhere it means other things.
    remove_->setShortcutContext(Qt::WidgetShortcut);
    // A widget shortcut fires only for a widget the action has been added to.
    addAction(remove_);
    UpdateCommands();
}

// selectedRows() promises no order, hence the sort. With rows 5, 2 and 3 selected and row 3 not
// accepted, the result is the ids of rows 2 and 5. Ids stay valid when a later snapshot shifts the
// rows.
template <typename Accepts>
QList<uint64_t> TransferListView::SelectedIds(Accepts accepts) const {
    QModelIndexList selected = selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QList<uint64_t> ids;
    for (const QModelIndex& index : selected) {
        const TransferRow& row = model_->RowAt(index.row());
        if (accepts(row.state)) {
            ids << row.id;
        }
    }
    return ids;
}

QList<uint64_t> TransferListView::RetryableSelection() const {
    return SelectedIds(&TransferListModel::CanRetry);
}

QList<uint64_t> TransferListView::RemovableSelection() const {
    return SelectedIds(&TransferListModel::CanRemove);
}

void TransferListView::UpdateCommands() {
    if (retry_) {
        // Nothing selected: the command takes every row that can be retried.
        retry_->setEnabled(selectionModel()->hasSelection() ? !RetryableSelection().isEmpty()
                                                            : AnyRetryable());
    }
    if (remove_) {
        // Unlike retry, this has no fallback to the whole list: without a selection the list of
        // ids is empty and the command is off.
        remove_->setEnabled(!RemovableSelection().isEmpty());
    }
}

void TransferListView::showEvent(QShowEvent* event) {
    QTableView::showEvent(event);
    // TransferPoller answers with a forced refresh, so the rows do not wait for the next timer
    // tick.
    emit shown();
}

void TransferListView::contextMenuEvent(QContextMenuEvent* event) {
    if (!retry_ || !remove_) {
        return;
    }
    // The remove shortcut works only with the focus here, so opening the menu brings the focus
    // along.
    setFocus(Qt::PopupFocusReason);
    UpdateCommands();
    QMenu menu(this);
    menu.addAction(retry_);
    menu.addAction(remove_);
    // exec blocks until the menu closes, but events still run, so model changes keep updating the
    // entries. The menu does not own the actions, and they survive it.
    menu.exec(event->globalPos());
}

}  // namespace harrowdale::gui
