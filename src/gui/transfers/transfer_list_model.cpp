/*
 * Turns successive snapshots of the transfers into the smallest row changes it can announce, so
 * that selections in a view stay with their transfers. SetSnapshot matches rows by id and runs
 * four steps: remove, reorder, insert, update. Each step relies on the state the one before it
 * leaves, and after the last one rows_ equals the snapshot's rows. Cell texts are formatted from
 * rows_ on request by the helpers at the top.
 */
#include "gui/transfers/transfer_list_model.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/shown_name.h"

namespace harrowdale::gui {
namespace {

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// Names come from whoever made the file: shown with their control characters written out.
QString ShownPath(const std::string& path) {
    return FromStd(ShownName(path));
}

// The name is cut from the raw path first, so nothing that ShownName writes out can be taken for a
// separator. A path without a slash is shown whole.
QString FileName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return ShownPath(slash == std::string::npos ? path : path.substr(slash + 1));
}

// The engine's units, so a cell's sizes and its speed read alike ("310 KB of 4.8 MB, 2.3 MB/s").
QString Bytes(uint64_t bytes) {
    return FromStd(SizeText(static_cast<double>(bytes)));
}

QString StateText(const TransferRow& row) {
    // Every byte is out and the server has yet to confirm it: with a slow disk or a virus scan on
    // the server that can take a while, and a full bar with "Uploading" looks stuck.
    if (row.state == TransferState::Uploading && row.bytesTotal > 0 && row.bytesSent >= row.bytesTotal) {
        // An empty file does not get here: 0 of 0 bytes would count as complete from the start, so
        // the total must be above zero.
        return QStringLiteral("Finishing");
    }
    QString text = QString::fromLatin1(TransferStateName(row.state));
    if (row.state == TransferState::Waiting && row.retryIn.count() > 0) {
        // Rounded up: "in 0 s" would read as if the retry had already happened.
        const auto seconds = (row.retryIn.count() + 999) / 1000;
        // A retryIn count of 24100 gives (24100 + 999) / 1000 = 25, shown as "in 25 s".
        text += QStringLiteral(" (in %1 s)").arg(seconds);
    }
    return text;
}

QString ProgressCellText(const TransferRow& row) {
    switch (row.state) {
        case TransferState::Uploading:
            return QStringLiteral("%1 of %2, %3")
                .arg(Bytes(row.bytesSent), Bytes(row.bytesTotal), FromStd(SpeedText(row.bytesPerSecond)));
        case TransferState::Done:
            return QStringLiteral("%1, %2").arg(Bytes(row.bytesTotal),
                                                FromStd(SpeedText(row.bytesPerSecond)));
        default:
            return {};
    }
}

// An invalid value means there is no progress to draw, which differs from 0.0, an upload at its
// start. The zero total is caught before the division, and the cap keeps the value at 1.0 if more
// bytes were sent than the total says.
QVariant Fraction(const TransferRow& row) {
    switch (row.state) {
        case TransferState::Uploading:
            return row.bytesTotal == 0 ? 0.0
                                       : std::min(1.0, static_cast<double>(row.bytesSent) /
                                                           static_cast<double>(row.bytesTotal));
        case TransferState::Done:
            return 1.0;
        default:
            return {};
    }
}

// A reason may carry a server's multi-line reply; the cell shows it on one line.
QString OneLine(const std::string& text) {
    // The pair goes first; replacing '\n' alone would leave its '\r' behind in the text.
    return FromStd(text)
        .replace(QLatin1String("\r\n"), QLatin1String(" "))
        .replace(QLatin1Char('\n'), QLatin1Char(' '))
        .trimmed();
}

// Decides whether UpdateChangedRows stores and signals a row at all. A field added to TransferRow
// and shown in a cell must be compared here too, or its changes never reach the view.
bool Same(const TransferRow& a, const TransferRow& b) {
    return a.id == b.id && a.state == b.state && a.account == b.account && a.localPath == b.localPath &&
           a.remotePath == b.remotePath && a.bytesSent == b.bytesSent && a.bytesTotal == b.bytesTotal &&
           a.bytesPerSecond == b.bytesPerSecond && a.reason == b.reason && a.retryIn == b.retryIn;
}

}  // namespace

TransferListModel::TransferListModel(QObject* parent) : QAbstractTableModel(parent) {}

int TransferListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TransferListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant TransferListModel::data(const QModelIndex& index, int role) const {
    // Rejects rows and columns out of range, so rows_ can be indexed unchecked below.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const TransferRow& row = rows_[static_cast<std::size_t>(index.row())];
    // The id and the state are answered for every column, so a caller can ask through whichever
    // cell it has.
    if (role == kIdRole) {
        return QVariant::fromValue<qulonglong>(row.id);
    }
    if (role == kStateRole) {
        return static_cast<int>(row.state);
    }
    switch (index.column()) {
        case kFile:
            if (role == Qt::DisplayRole) {
                return FileName(row.localPath);
            }
            if (role == Qt::ToolTipRole) {
                return ShownPath(row.localPath);
            }
            break;
        case kState:
            if (role == Qt::DisplayRole) {
                return StateText(row);
            }
            break;
        case kProgress:
            if (role == Qt::DisplayRole) {
                return ProgressCellText(row);
            }
            if (role == kFractionRole) {
                return Fraction(row);
            }
            break;
        case kServerPath:
            if (role == Qt::DisplayRole) {
                return ShownPath(row.remotePath);
            }
            if (role == Qt::ToolTipRole) {
                return row.account.empty() ? ShownPath(row.remotePath)
                                           : QStringLiteral("%1 on %2")
                                                 .arg(ShownPath(row.remotePath), ShownPath(row.account));
            }
            break;
        case kReason:
            if (role == Qt::DisplayRole) {
                return OneLine(row.reason);
            }
            // The tooltip keeps the line breaks that the cell flattens.
            if (role == Qt::ToolTipRole && !row.reason.empty()) {
                return FromStd(row.reason);
            }
            break;
        default:
            break;
    }
    return {};
}

QVariant TransferListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
        case kFile:
            return QStringLiteral("File");
        case kState:
            return QStringLiteral("State");
        case kProgress:
            return QStringLiteral("Progress");
        case kServerPath:
            return QStringLiteral("Server path");
        case kReason:
            return QStringLiteral("Reason");
        default:
            return {};
    }
}

int TransferListModel::ColumnWidth(int column) {
    switch (column) {
        case kFile:
            return 150;
        case kState:
            return 190;  // "Waiting to retry (in 25 s)"
        case kProgress:
            return 230;  // "1.3 MB of 4.8 MB, 870 KB/s"
        case kServerPath:
            return 210;
        default:
            return 150;  // the last column takes the rest of the width
    }
}

// True while some row's text changes with time alone: a running upload or a retry counting down. A
// Waiting row without a retry time does not count.
bool TransferListModel::HasMovingRows() const {
    return std::any_of(rows_.begin(), rows_.end(), [](const TransferRow& row) {
        return row.state == TransferState::Uploading ||
               (row.state == TransferState::Waiting && row.retryIn.count() > 0);
    });
}

// Gives -1 for an id that is not listed.
int TransferListModel::RowOf(uint64_t id) const {
    const auto found =
        std::find_if(rows_.begin(), rows_.end(), [id](const TransferRow& row) { return row.id == id; });
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

bool TransferListModel::CanRetry(TransferState state) {
    return state == TransferState::GivenUp || state == TransferState::Waiting;
}

bool TransferListModel::CanRemove(TransferState state) {
    return state != TransferState::Uploading;
}

void TransferListModel::SetSnapshot(const TransferSnapshot& snapshot) {
    version_ = snapshot.version;
    if (queuedNotShown_ != snapshot.queuedNotShown) {
        queuedNotShown_ = snapshot.queuedNotShown;
        // Sent before the rows are merged, so a slot that reads the rows here still sees the old
        // ones.
        emit queuedNotShownChanged(queuedNotShown_);
    }
    Positions positions;
    for (std::size_t i = 0; i < snapshot.rows.size(); ++i) {
        // With ids 4, 7, 4 the third emplace fails. One id can hold only one position, so the
        // steps below could not place both rows.
        if (!positions.emplace(snapshot.rows[i].id, i).second) {
            // Ids are what the merge goes by; a snapshot that repeats one is taken whole.
            beginResetModel();
            rows_ = snapshot.rows;
            endResetModel();
            return;
        }
    }
    // The order matters. Once the missing rows are gone, every remaining id has a position, so the
    // at() calls in MoveRowsInto cannot throw. Sorting then puts the kept rows in the snapshot's
    // order, which InsertRowsOf needs to recognise new ones. After the insertion both lists have
    // the same ids at the same places, and UpdateChangedRows may compare them index by index.
    RemoveRowsMissingFrom(positions);
    MoveRowsInto(positions);
    InsertRowsOf(snapshot.rows);
    UpdateChangedRows(snapshot.rows);
}

void TransferListModel::RemoveRowsMissingFrom(const Positions& kept) {
    // From the bottom, a run of leaving rows at a time, so the rows above keep their numbers.
    for (int last = static_cast<int>(rows_.size()) - 1; last >= 0; --last) {
        if (kept.count(rows_[static_cast<std::size_t>(last)].id) != 0) {
            continue;
        }
        // The run grows upwards from its last row. With ids 1 to 5 of which 1 and 4 stay, row 4
        // goes first, then rows 1 and 2 together.
        int first = last;
        while (first > 0 && kept.count(rows_[static_cast<std::size_t>(first - 1)].id) == 0) {
            --first;
        }
        beginRemoveRows({}, first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
        // The loop's decrement then moves to the row above the run, or ends the loop if the run
        // began at row 0.
        last = first;
    }
}

void TransferListModel::MoveRowsInto(const Positions& position) {
    const auto before = [&position](const TransferRow& a, const TransferRow& b) {
        return position.at(a.id) < position.at(b.id);
    };
    // Rows already in order cause no layout change at all.
    if (std::is_sorted(rows_.begin(), rows_.end(), before)) {
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Fetched after the signal above, since views may create persistent indexes while handling it.
    const QModelIndexList from = persistentIndexList();
    // An index knows only its row number, so the id that stood at each row has to be noted before
    // the sort.
    std::vector<uint64_t> idsBefore;
    idsBefore.reserve(rows_.size());
    for (const TransferRow& row : rows_) {
        idsBefore.push_back(row.id);
    }
    std::stable_sort(rows_.begin(), rows_.end(), before);
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        // Looks up where the index's transfer went. If ids 5, 8, 9 become 9, 5, 8, an index on row
        // 1 (id 8) moves to row 2. Without this a selection would stay on its row number and point
        // at another transfer.
        to << this->index(RowOf(idsBefore[static_cast<std::size_t>(index.row())]), index.column());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TransferListModel::InsertRowsOf(const std::vector<TransferRow>& next) {
    // The rows kept are in next's order now, so a row of next that differs from the one at its
    // place is new, and so is every row after it up to the next kept one.
    std::size_t i = 0;
    while (i < next.size()) {
        if (i < rows_.size() && rows_[i].id == next[i].id) {
            ++i;
            continue;
        }
        std::size_t end = i;
        // With rows 2, 5 and next 1, 2, 3, 4, 5, id 1 goes in at row 0, then 3 and 4 together at
        // rows 2 and 3. Past the end of rows_ everything left forms one run.
        while (end < next.size() && (i >= rows_.size() || next[end].id != rows_[i].id)) {
            ++end;
        }
        // Qt takes the last row inclusively. The run holds at least one row, because next[i] has
        // just been found to differ.
        beginInsertRows({}, static_cast<int>(i), static_cast<int>(end - 1));
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i),
                     next.begin() + static_cast<std::ptrdiff_t>(i),
                     next.begin() + static_cast<std::ptrdiff_t>(end));
        endInsertRows();
        i = end;
    }
}

// Joins neighbouring changed rows into one signal: if rows 1, 2 and 4 of six changed, views hear
// of 1 to 2 and of 4. Rows just inserted already equal next and add nothing.
void TransferListModel::UpdateChangedRows(const std::vector<TransferRow>& next) {
    int first = -1;
    // Ends the open run at the given row; without an open run it does nothing, so it can be called
    // for every unchanged row.
    const auto report = [this, &first](int last) {
        if (first >= 0) {
            emit dataChanged(index(first, 0), index(last, kColumnCount - 1));
            first = -1;
        }
    };
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (Same(rows_[i], next[i])) {
            report(static_cast<int>(i) - 1);
            continue;
        }
        // Stored before the run is signalled, so a view that reads back gets the new values.
        rows_[i] = next[i];
        if (first < 0) {
            first = static_cast<int>(i);
        }
    }
    // Closes a run that reaches the last row. For an empty snapshot no run is open and nothing is
    // sent.
    report(static_cast<int>(next.size()) - 1);
}

}  // namespace harrowdale::gui
