// The Transfers tab's rows without a server: hand-made snapshots merged into the model under Qt's
// model checker, what each state shows, that a view keeps its selection and scroll position while
// rows change, move, come and go, and which rows accept "Retry now" and "Remove".

#include <QAbstractItemModelTester>
#include <QAction>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include "gui/activity/output_wnd.h"
#include "gui/transfers/transfer_list_model.h"
#include "gui/transfers/transfer_list_view.h"

using namespace harrowdale;
using namespace harrowdale::gui;
using namespace std::chrono_literals;

namespace {

TransferRow Row(uint64_t id, TransferState state) {
    TransferRow row;
    row.id = id;
    row.state = state;
    row.account = "example.org";
    row.localPath = "/home/ann/site/page" + std::to_string(id) + ".html";
    row.remotePath = "/www/page" + std::to_string(id) + ".html";
    return row;
}

TransferSnapshot Snapshot(std::vector<TransferRow> rows, uint64_t version = 1) {
    TransferSnapshot snapshot;
    snapshot.version = version;
    snapshot.rows = std::move(rows);
    return snapshot;
}

QList<qulonglong> Ids(const TransferListModel& model) {
    QList<qulonglong> ids;
    for (int row = 0; row < model.rowCount(); ++row) {
        ids << model.index(row, 0).data(TransferListModel::kIdRole).toULongLong();
    }
    return ids;
}

QList<qulonglong> SelectedIds(const TransferListView& view) {
    QList<qulonglong> ids;
    for (const QModelIndex& index : view.selectionModel()->selectedRows()) {
        ids << index.data(TransferListModel::kIdRole).toULongLong();
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

void Select(TransferListView& view, const QList<uint64_t>& ids) {
    view.clearSelection();
    for (uint64_t id : ids) {
        view.selectionModel()->select(view.model()->index(view.Model()->RowOf(id), 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

}  // namespace

Q_DECLARE_METATYPE(TransferRow)

class TransferListTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cellsShowEachState_data();
    void cellsShowEachState();
    void namesAreShownOnOneLine();
    void snapshotsMergeByIdUnderTheModelChecker();
    void viewKeepsSelectionCurrentRowAndScroll();
    void movingFiguresOnlyReportChangedRows();
    void repeatedIdsAreTakenWhole();
    void commandsFollowTheSelectedStates_data();
    void commandsFollowTheSelectedStates();
    void commandsFollowAStateChangeUnderTheSelection();
    void aLongQueueSaysHowManyMoreAreQueued();
    void theRowsBeingSentStayInViewUntilTheUserScrolls();
};

void TransferListTest::initTestCase() {
    qputenv("HARROWDALE_CONFIG_DIR",
            QFile::encodeName(QDir::temp().filePath(QStringLiteral("hrd-transfer-list-test"))));
    QLocale::setDefault(QLocale::c());
}

void TransferListTest::cellsShowEachState_data() {
    QTest::addColumn<TransferRow>("row");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("progress");
    QTest::addColumn<double>("fraction");  // -1: no bar
    QTest::addColumn<QString>("reason");

    TransferRow queued = Row(1, TransferState::Queued);
    QTest::newRow("queued") << queued << "Queued"
                            << "" << -1.0 << "";

    TransferRow uploading = Row(2, TransferState::Uploading);
    uploading.bytesSent = 1'200'000;
    uploading.bytesTotal = 4'800'000;
    uploading.bytesPerSecond = 870'000;
    QTest::newRow("uploading") << uploading << "Uploading"
                               << "1.2 MB of 4.8 MB, 870 KB/s" << 0.25 << "";

    // Every byte out, the server's word still to come.
    TransferRow finishing = Row(6, TransferState::Uploading);
    finishing.bytesSent = finishing.bytesTotal = 4'800'000;
    finishing.bytesPerSecond = 870'000;
    QTest::newRow("finishing") << finishing << "Finishing"
                               << "4.8 MB of 4.8 MB, 870 KB/s" << 1.0 << "";

    // An empty file has nothing to divide by: an empty bar, not a division by zero.
    TransferRow empty = Row(3, TransferState::Uploading);
    QTest::newRow("uploading an empty file") << empty << "Uploading"
                                             << "0 B of 0 B, 0 B/s" << 0.0 << "";

    TransferRow done = Row(4, TransferState::Done);
    done.bytesSent = done.bytesTotal = 3'100'000;
    done.bytesPerSecond = 3'100'000;
    QTest::newRow("done") << done << "Done"
                          << "3.1 MB, 3.1 MB/s" << 1.0 << "";

    TransferRow doneEmpty = Row(5, TransferState::Done);
    QTest::newRow("done, empty file") << doneEmpty << "Done"
                                      << "0 B, 0 B/s" << 1.0 << "";

    TransferRow waiting = Row(6, TransferState::Waiting);
    waiting.reason = "Error: 12029 Cannot connect";
    waiting.retryIn = 12'001ms;
    QTest::newRow("waiting, rounded up") << waiting << "Waiting to retry (in 13 s)"
                                         << "" << -1.0 << "Error: 12029 Cannot connect";
    waiting.retryIn = 300ms;
    QTest::newRow("waiting, under a second") << waiting << "Waiting to retry (in 1 s)"
                                             << "" << -1.0 << "Error: 12029 Cannot connect";
    waiting.retryIn = 0ms;
    QTest::newRow("waiting, due") << waiting << "Waiting to retry"
                                  << "" << -1.0 << "Error: 12029 Cannot connect";

    TransferRow givenUp = Row(7, TransferState::GivenUp);
    givenUp.reason = "550 Permission denied.\r\n";
    QTest::newRow("given up") << givenUp << "Given up"
                              << "" << -1.0 << "550 Permission denied.";
    givenUp.reason = "553-Not allowed:\nfolder is read-only";
    QTest::newRow("given up, reply of two lines") << givenUp << "Given up"
                                                  << "" << -1.0 << "553-Not allowed: folder is read-only";
}

void TransferListTest::cellsShowEachState() {
    QFETCH(TransferRow, row);
    QFETCH(QString, state);
    QFETCH(QString, progress);
    QFETCH(double, fraction);
    QFETCH(QString, reason);

    TransferListModel model;
    model.SetSnapshot(Snapshot({row}));
    QCOMPARE(model.rowCount(), 1);
    const auto cell = [&model](int column, int role = Qt::DisplayRole) {
        return model.index(0, column).data(role);
    };
    QCOMPARE(cell(TransferListModel::kFile).toString(), QStringLiteral("page%1.html").arg(row.id));
    QCOMPARE(cell(TransferListModel::kFile, Qt::ToolTipRole).toString(),
             QString::fromStdString(row.localPath));
    QCOMPARE(cell(TransferListModel::kState).toString(), state);
    QCOMPARE(cell(TransferListModel::kProgress).toString(), progress);
    const QVariant bar = cell(TransferListModel::kProgress, TransferListModel::kFractionRole);
    QCOMPARE(bar.isValid(), fraction >= 0);
    if (bar.isValid()) {
        QCOMPARE(bar.toDouble(), fraction);
    }
    QCOMPARE(cell(TransferListModel::kServerPath).toString(), QString::fromStdString(row.remotePath));
    QVERIFY(cell(TransferListModel::kServerPath, Qt::ToolTipRole)
                .toString()
                .contains(QStringLiteral("example.org")));
    QCOMPARE(cell(TransferListModel::kReason).toString(), reason);
    // The whole reason, as the server wrote it, is a hover away.
    QCOMPARE(cell(TransferListModel::kReason, Qt::ToolTipRole).toString(),
             row.reason.empty() ? QString() : QString::fromStdString(row.reason));
}

// A name holding a line feed or an escape sequence is shown written out, in every cell and tip
// that shows it: it cannot make a row look like two, or reach the screen as a control.
void TransferListTest::namesAreShownOnOneLine() {
    TransferRow row = Row(1, TransferState::GivenUp);
    row.localPath = "/home/ann/site/a\nDone\x1b[2J.html";
    row.remotePath = "/www/a\nDone\x1b[2J.html";
    row.account = "ex\tample";
    TransferListModel model;
    model.SetSnapshot(Snapshot({row}));
    const auto cell = [&model](int column, int role = Qt::DisplayRole) {
        return model.index(0, column).data(role).toString();
    };
    QCOMPARE(cell(TransferListModel::kFile), QStringLiteral("a\\nDone\\x1b[2J.html"));
    QCOMPARE(cell(TransferListModel::kFile, Qt::ToolTipRole),
             QStringLiteral("/home/ann/site/a\\nDone\\x1b[2J.html"));
    QCOMPARE(cell(TransferListModel::kServerPath), QStringLiteral("/www/a\\nDone\\x1b[2J.html"));
    const QString serverTip = cell(TransferListModel::kServerPath, Qt::ToolTipRole);
    QVERIFY2(serverTip.contains(QStringLiteral("ex\\tample")), qPrintable(serverTip));
    for (int column = 0; column < model.columnCount(); ++column) {
        for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
            const QString text = cell(column, role);
            QVERIFY2(!text.contains(QLatin1Char('\x1b')) && !text.contains(QLatin1Char('\t')),
                     qPrintable(text));
        }
    }
}

// A burst as the queue reports it: rows queued, sent out of order by two connections, given up,
// retried (the row moves to the queue's end), removed, and new files arriving.
void TransferListTest::snapshotsMergeByIdUnderTheModelChecker() {
    TransferListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    using S = TransferState;
    const std::vector<std::pair<std::vector<TransferRow>, QList<qulonglong>>> steps = {
        {{Row(1, S::Queued), Row(2, S::Queued), Row(3, S::Queued), Row(4, S::Queued)}, {1, 2, 3, 4}},
        {{Row(1, S::Uploading), Row(2, S::Uploading), Row(3, S::Queued), Row(4, S::Queued)}, {1, 2, 3, 4}},
        // The second connection finished first: its row joins the finished ones above the queue.
        {{Row(2, S::Done), Row(1, S::Uploading), Row(3, S::Uploading), Row(4, S::Queued)}, {2, 1, 3, 4}},
        {{Row(2, S::Done), Row(1, S::GivenUp), Row(4, S::Uploading), Row(3, S::Waiting)}, {2, 1, 4, 3}},
        // Retried: the given-up row is queued again at the end; new saves arrive behind it.
        {{Row(2, S::Done), Row(4, S::Done), Row(3, S::Waiting), Row(1, S::Queued), Row(5, S::Queued),
          Row(6, S::Queued)},
         {2, 4, 3, 1, 5, 6}},
        // Removed rows leave from the middle and both ends at once.
        {{Row(4, S::Done), Row(1, S::Queued), Row(6, S::Queued)}, {4, 1, 6}},
        // New rows between kept ones, and a move across them.
        {{Row(7, S::Done), Row(4, S::Done), Row(8, S::Queued), Row(6, S::Queued), Row(1, S::Queued)},
         {7, 4, 8, 6, 1}},
        {{}, {}},
        {{Row(9, S::Queued)}, {9}},
    };
    for (const auto& [rows, expected] : steps) {
        model.SetSnapshot(Snapshot(rows));
        QCOMPARE(Ids(model), expected);
        for (int row = 0; row < model.rowCount(); ++row) {
            QCOMPARE(model.index(row, TransferListModel::kState).data().toString(),
                     QString::fromLatin1(TransferStateName(rows[static_cast<std::size_t>(row)].state)));
        }
    }
}

void TransferListTest::viewKeepsSelectionCurrentRowAndScroll() {
    TransferListView view;
    view.resize(700, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    TransferListModel& model = *view.Model();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    std::vector<TransferRow> rows;
    for (uint64_t id = 1; id <= 60; ++id) {
        rows.push_back(Row(id, id <= 20 ? TransferState::Done : TransferState::Queued));
    }
    model.SetSnapshot(Snapshot(rows));
    Select(view, {30, 31});
    view.setCurrentIndex(model.index(model.RowOf(31), TransferListModel::kState));
    Select(view, {30, 31});
    view.verticalScrollBar()->setValue(25);
    const int scroll = view.verticalScrollBar()->value();
    QVERIFY(scroll > 0);

    // Rows change state in place: nothing moves.
    rows[20].state = TransferState::Uploading;
    rows[20].bytesTotal = 1000;
    model.SetSnapshot(Snapshot(rows));
    QCOMPARE(SelectedIds(view), (QList<qulonglong>{30, 31}));
    QCOMPARE(view.verticalScrollBar()->value(), scroll);

    // Row 21 finished (it was first in the queue, so it is the newest finished row), a new file
    // is queued at the end, and a removed row leaves the bottom.
    rows[20].state = TransferState::Done;
    rows.pop_back();
    rows.push_back(Row(61, TransferState::Queued));
    model.SetSnapshot(Snapshot(rows));
    QCOMPARE(SelectedIds(view), (QList<qulonglong>{30, 31}));
    QCOMPARE(view.verticalScrollBar()->value(), scroll);

    // A selected row moves (retried after it was given up, say): it stays selected where it went,
    // and so does the current row.
    std::rotate(rows.begin() + 29, rows.begin() + 30, rows.end());  // id 30 to the end
    model.SetSnapshot(Snapshot(rows));
    QCOMPARE(Ids(model).last(), qulonglong{30});
    QCOMPARE(SelectedIds(view), (QList<qulonglong>{30, 31}));
    QCOMPARE(view.currentIndex().data(TransferListModel::kIdRole).toULongLong(), qulonglong{31});
    QCOMPARE(view.currentIndex().column(), int(TransferListModel::kState));

    // Finished rows dropped off the top (the oldest past the limit): the selection stays on its
    // rows, even though their numbers all changed.
    rows.erase(rows.begin(), rows.begin() + 5);
    model.SetSnapshot(Snapshot(rows));
    QCOMPARE(SelectedIds(view), (QList<qulonglong>{30, 31}));
    QCOMPARE(view.currentIndex().data(TransferListModel::kIdRole).toULongLong(), qulonglong{31});

    // A selected row that leaves takes only itself out of the selection.
    rows.erase(std::find_if(rows.begin(), rows.end(), [](const TransferRow& row) { return row.id == 31; }));
    model.SetSnapshot(Snapshot(rows));
    QCOMPARE(SelectedIds(view), (QList<qulonglong>{30}));
}

// Bytes moving on one row out of many: one row reported changed, no reset or layout change that
// would make a view lose its place or repaint everything four times a second.
void TransferListTest::movingFiguresOnlyReportChangedRows() {
    TransferListModel model;
    std::vector<TransferRow> rows;
    for (uint64_t id = 1; id <= 10; ++id) {
        rows.push_back(Row(id, TransferState::Queued));
    }
    rows[4].state = TransferState::Uploading;
    rows[4].bytesTotal = 1000;
    model.SetSnapshot(Snapshot(rows));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    rows[4].bytesSent = 500;
    rows[4].bytesPerSecond = 250;
    model.SetSnapshot(Snapshot(rows));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][0].toModelIndex().row(), 4);
    QCOMPARE(changed[0][1].toModelIndex().row(), 4);
    QCOMPARE(model.index(4, TransferListModel::kProgress).data(TransferListModel::kFractionRole).toDouble(),
             0.5);

    model.SetSnapshot(Snapshot(rows));  // the same again: nothing to say
    QCOMPARE(changed.count(), 1);
    QCOMPARE(reset.count() + layout.count() + removed.count() + inserted.count(), 0);
}

// Ids are what the merge goes by; a snapshot that repeats one must still show every row.
void TransferListTest::repeatedIdsAreTakenWhole() {
    TransferListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.SetSnapshot(Snapshot({Row(1, TransferState::Done), Row(2, TransferState::Queued)}));
    model.SetSnapshot(Snapshot(
        {Row(0, TransferState::Queued), Row(0, TransferState::Queued), Row(2, TransferState::Queued)}));
    QCOMPARE(Ids(model), (QList<qulonglong>{0, 0, 2}));
    model.SetSnapshot(Snapshot({Row(2, TransferState::Done), Row(3, TransferState::Queued)}));
    QCOMPARE(Ids(model), (QList<qulonglong>{2, 3}));
}

void TransferListTest::commandsFollowTheSelectedStates_data() {
    QTest::addColumn<QList<int>>("selected");  // TransferState values of the selected rows
    QTest::addColumn<bool>("retry");
    QTest::addColumn<bool>("remove");
    using S = TransferState;
    // Nothing selected, "Retry now" takes every row that can be retried: here the waiting and the
    // given-up one.
    QTest::newRow("nothing selected") << QList<int>{} << true << false;
    QTest::newRow("queued") << QList<int>{int(S::Queued)} << false << true;
    QTest::newRow("uploading") << QList<int>{int(S::Uploading)} << false << false;
    QTest::newRow("done") << QList<int>{int(S::Done)} << false << true;
    QTest::newRow("waiting") << QList<int>{int(S::Waiting)} << true << true;
    QTest::newRow("given up") << QList<int>{int(S::GivenUp)} << true << true;
    // A mixed selection: each command acts on the rows that accept it.
    QTest::newRow("uploading and given up") << QList<int>{int(S::Uploading), int(S::GivenUp)} << true << true;
    QTest::newRow("uploading and done") << QList<int>{int(S::Uploading), int(S::Done)} << false << true;
}

void TransferListTest::commandsFollowTheSelectedStates() {
    QFETCH(QList<int>, selected);
    QFETCH(bool, retry);
    QFETCH(bool, remove);
    TransferListView view;
    QAction retryAction(QStringLiteral("Retry now"));
    QAction removeAction(QStringLiteral("Remove"));
    view.SetCommands(&retryAction, &removeAction);
    std::vector<TransferRow> rows;
    for (int state = 0; state <= int(TransferState::GivenUp); ++state) {
        rows.push_back(Row(uint64_t(state) + 1, TransferState(state)));
    }
    view.Model()->SetSnapshot(Snapshot(rows));
    QList<uint64_t> ids;
    for (int state : selected) {
        ids << uint64_t(state) + 1;
    }
    Select(view, ids);
    QCOMPARE(retryAction.isEnabled(), retry);
    QCOMPARE(removeAction.isEnabled(), remove);
    // The commands take only the selected rows that accept them.
    for (uint64_t id : view.RetryableSelection()) {
        QVERIFY(ids.contains(id) && TransferListModel::CanRetry(TransferState(id - 1)));
    }
    for (uint64_t id : view.RemovableSelection()) {
        QVERIFY(ids.contains(id) && TransferState(id - 1) != TransferState::Uploading);
    }
}

void TransferListTest::commandsFollowAStateChangeUnderTheSelection() {
    TransferListView view;
    QAction retryAction(QStringLiteral("Retry now"));
    QAction removeAction(QStringLiteral("Remove"));
    view.SetCommands(&retryAction, &removeAction);
    view.Model()->SetSnapshot(Snapshot({Row(1, TransferState::Queued)}));
    Select(view, {1});
    QVERIFY(removeAction.isEnabled());
    QVERIFY(!retryAction.isEnabled());
    // Its upload began while it was selected: no Remove now.
    view.Model()->SetSnapshot(Snapshot({Row(1, TransferState::Uploading)}));
    QVERIFY(!removeAction.isEnabled());
    view.Model()->SetSnapshot(Snapshot({Row(1, TransferState::GivenUp)}));
    QVERIFY(removeAction.isEnabled());
    QVERIFY(retryAction.isEnabled());
    // The row went away (removed elsewhere): nothing left to act on.
    view.Model()->SetSnapshot(Snapshot({}));
    QVERIFY(!removeAction.isEnabled());
    QVERIFY(!retryAction.isEnabled());
}

void TransferListTest::aLongQueueSaysHowManyMoreAreQueued() {
    OutputWnd pane;
    pane.resize(700, 300);
    pane.show();
    QLabel* more = pane.MoreQueued();
    TransferSnapshot snapshot = Snapshot({Row(1, TransferState::Queued)});
    snapshot.queuedNotShown = 1234;
    pane.Transfers()->Model()->SetSnapshot(snapshot);
    // Only beside the rows it speaks of.
    QVERIFY(!more->isVisible());
    pane.ShowTransfers();
    QVERIFY(more->isVisible());
    QCOMPARE(more->text(), QStringLiteral("%1 more queued").arg(QLocale().toString(1234)));
    pane.Tabs()->setCurrentIndex(0);
    QVERIFY(!more->isVisible());
    pane.ShowTransfers();
    // The queue has come down to what the rows show.
    snapshot.queuedNotShown = 0;
    snapshot.version = 2;
    pane.Transfers()->Model()->SetSnapshot(snapshot);
    QVERIFY(!more->isVisible());
}

void TransferListTest::theRowsBeingSentStayInViewUntilTheUserScrolls() {
    TransferListView view;
    view.resize(700, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    TransferListModel& model = *view.Model();
    auto burst = [](uint64_t done) {
        // A burst: the finished rows grow above the one being sent.
        std::vector<TransferRow> rows;
        for (uint64_t id = 1; id <= 80; ++id) {
            rows.push_back(
                Row(id, id <= done ? TransferState::Done
                                   : (id == done + 1 ? TransferState::Uploading : TransferState::Queued)));
        }
        return Snapshot(rows, done + 1);
    };
    auto sentRowShown = [&](uint64_t id) {
        return view.viewport()->rect().intersects(view.visualRect(model.index(model.RowOf(id), 0)));
    };
    for (uint64_t done : {0, 20, 40, 60}) {
        model.SetSnapshot(burst(done));
        QVERIFY2(sentRowShown(done + 1), qPrintable(QString::number(done)));
    }
    // The user scrolls to the top to look at something: the list stays there.
    view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    QTRY_VERIFY(!view.FollowsUploads());
    model.SetSnapshot(burst(70));
    QCOMPARE(view.verticalScrollBar()->value(), 0);
    // Back down at the row being sent, the list follows again.
    view.scrollTo(model.index(model.RowOf(71), 0));
    view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QTRY_VERIFY(view.FollowsUploads());
}

QTEST_MAIN(TransferListTest)
#include "transfer_list_test.moc"
