#pragma once

// The rows of the Transfers tab: a copy of the queue's last transfer snapshot. A new snapshot is
// merged in by row id, so the view keeps its selection, current row and scroll position while
// uploads move, finish and leave.

#include <QAbstractTableModel>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "upload/transfer_state.h"

namespace harrowdale::gui {

class TransferListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kFile = 0, kState = 1, kProgress = 2, kServerPath = 3, kReason = 4, kColumnCount = 5 };
    enum Role {
        kIdRole = Qt::UserRole + 1,  // the row's id (qulonglong)
        kStateRole,                  // TransferState as int
        kFractionRole,               // kProgress: 0..1 of the bar, or no value when no bar is drawn
    };

    explicit TransferListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static int ColumnWidth(int column);

    // Rows the snapshot no longer has are removed, new ones inserted where it has them, rows that
    // moved (an upload that finished joins the finished rows) are moved with a layout change, and
    // rows whose content changed are reported as changed.
    void SetSnapshot(const TransferSnapshot& snapshot);
    uint64_t Version() const { return version_; }
    // Queued jobs past the rows the snapshot carries.
    std::size_t QueuedNotShown() const { return queuedNotShown_; }
    // Rows whose figures move without the queue's change count: uploads in hand, retry countdowns.
    bool HasMovingRows() const;

    const TransferRow& RowAt(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    // -1 when no row has this id.
    int RowOf(uint64_t id) const;

    // What the commands accept: "Retry now" a row that failed, "Remove" one not being sent.
    static bool CanRetry(TransferState state);
    static bool CanRemove(TransferState state);

signals:
    // The count of queued jobs past the rows shown changed.
    void queuedNotShownChanged(std::size_t count);

private:
    // positions: each id of the next snapshot with its row there.
    using Positions = std::unordered_map<uint64_t, std::size_t>;
    void RemoveRowsMissingFrom(const Positions& positions);
    void MoveRowsInto(const Positions& positions);
    void InsertRowsOf(const std::vector<TransferRow>& next);
    void UpdateChangedRows(const std::vector<TransferRow>& next);

    std::vector<TransferRow> rows_;
    uint64_t version_ = 0;
    std::size_t queuedNotShown_ = 0;
};

}  // namespace harrowdale::gui
