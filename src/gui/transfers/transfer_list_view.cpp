/*
 * Sets up the table over its own TransferListModel and keeps two outside actions in step with the
 * selected rows. Selection and model signals lead to UpdateCommands, which asks the model's
 * CanRetry and CanRemove about each selected row through SelectedIds. The actions arrive later
 * through SetCommands; until then updates do nothing and no context menu opens.
 */
#include "gui/transfers/transfer_list_view.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <algorithm>

#include "gui/transfers/elide_right_delegate.h"
#include "gui/transfers/transfer_list_model.h"
#include "gui/transfers/transfer_progress_delegate.h"

namespace harrowdale::gui {

TransferListView::TransferListView(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("TransferList"));
    model_ = new TransferListModel(this);
    setModel(model_);
    // The view doesn't take ownership of a column delegate; having this as parent is what frees
    // it.
    setItemDelegateForColumn(TransferListModel::kProgress, new TransferProgressDelegate(this));
    auto* elideRight = new ElideRightDelegate(this);
    setItemDelegateForColumn(TransferListModel::kState, elideRight);
    setItemDelegateForColumn(TransferListModel::kReason, elideRight);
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
    connect(model_, &QAbstractItemModel::modelReset, this, &TransferListView::UpdateCommands);
}

// remove must not be null, as it is used at once. Neither action is owned here, so both have to
// stay alive while updates can arrive.
void TransferListView::SetCommands(QAction* retry, QAction* remove) {
    retry_ = retry;
    remove_ = remove;
    // Delete removes rows only while this list has the focus; elsewhere it means other things.
    remove_->setShortcutContext(Qt::WidgetShortcut);
    addAction(remove_);
    UpdateCommands();
}

// Defined in this .cpp because its only callers, the two functions below, are here too.
template <typename Accepts>
QList<uint64_t> TransferListView::SelectedIds(Accepts accepts) const {
    QModelIndexList selected = selectionModel()->selectedRows();
    // selectedRows() promises no order, so sorting is what gives callers their ids from top to
    // bottom.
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

// One accepting row is enough to enable a command; rows that refuse it are left out of the id
// list, so a mixed selection still works.
void TransferListView::UpdateCommands() {
    if (retry_) {
        retry_->setEnabled(!RetryableSelection().isEmpty());
    }
    if (remove_) {
        remove_->setEnabled(!RemovableSelection().isEmpty());
    }
}

void TransferListView::showEvent(QShowEvent* event) {
    QTableView::showEvent(event);
    emit shown();
}

void TransferListView::contextMenuEvent(QContextMenuEvent* event) {
    // The menu needs both actions, so one alone isn't offered.
    if (!retry_ || !remove_) {
        return;
    }
    setFocus(Qt::PopupFocusReason);
    // Brings the enabled states up to date just before the menu shows them.
    UpdateCommands();
    QMenu menu(this);
    menu.addAction(retry_);
    menu.addAction(remove_);
    menu.exec(event->globalPos());
}

}  // namespace harrowdale::gui
