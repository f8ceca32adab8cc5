// The Transfers tab on a real window against a real server: saved files show up as rows and end
// "Done", a file the server refuses ends "Given up" with the server's reason and "Retry now" sends
// it, "Remove" takes a queued file off the queue, and the status bar carries the burst's figure
// only while there is one.

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "gui/activity/output_list.h"
#include "gui/activity/output_wnd.h"
#include "gui/app/harrowdale_app.h"
#include "gui/dialogs/dialog_seams.h"
#include "gui/document/harrowdale_doc.h"
#include "gui/main_window/frame_actions.h"
#include "gui/main_window/main_frame.h"
#include "gui/transfers/skipped_list.h"
#include "gui/transfers/transfer_list_model.h"
#include "gui/transfers/transfer_list_view.h"
#include "gui/transfers/transfer_poller.h"
#include "project/project_file.h"
#include "project/watch_list.h"
#include "servers/account_store.h"
#include "session/project_session.h"
#include "support/ftp_servers.h"
#include "support/gui_fixture.h"

using namespace harrowdale;
using namespace harrowdale::gui;

namespace {

// Searches by the text shown in the File column and gives the first match, or -1 when the file has
// no row. Callers look the row up again after each change to the list rather than keep a number
// that may no longer fit.
int RowNamed(TransferListView* view, const QString& file) {
    TransferListModel* model = view->Model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, TransferListModel::kFile).data().toString() == file) {
            return row;
        }
    }
    return -1;
}

// A file without a row gives an empty string, the same as an empty cell. That lets a QTRY_COMPARE
// on a state start before the row exists and simply go on trying.
QString Cell(TransferListView* view, const QString& file, int column, int role = Qt::DisplayRole) {
    const int row = RowNamed(view, file);
    return row < 0 ? QString() : view->Model()->index(row, column).data(role).toString();
}

void SelectOnly(TransferListView* view, const QString& file) {
    view->clearSelection();
    // The Rows flag widens the selection from column 0 to the whole row; selectedRows() counts
    // only rows selected in full.
    view->selectionModel()->select(view->Model()->index(RowNamed(view, file), 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// What the status bar shows of the uploads, its panes joined (the paused note aside).
QString StatusText(MainFrame* frame) {
    QStringList texts;
    for (QLabel* label : frame->statusBar()->findChildren<QLabel*>()) {
        if (label->objectName() != QStringLiteral("pausedPane")) {
            texts << label->text().trimmed();
        }
    }
    // Panes without text drop out, so an idle bar gives an empty string and a lone figure comes
    // back without a stray "|".
    texts.removeAll(QString());
    return texts.join(QLatin1Char('|'));
}

}  // namespace

// Both tests share one folder and one settings store, so each uses its own account name, site
// folder and project file.
class TransfersWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void uploadsShowAsRowsWithRetryAndRemove();
    void skippedTypesShowAndCanBeUploadedToo();

private:
    QTemporaryDir dir_;
};

void TransfersWindowTest::initTestCase() {
    guitest::UsePrivateFolders(dir_);
}

// One long scenario in which later steps lean on earlier ones: refused.html stays in the list
// while other files go up, is retried, and its upload ends the activity before the pause is tried.
void TransfersWindowTest::uploadsShowAsRowsWithRetryAndRemove() {
    // The first upload is refused for good (553); every later one goes through.
    auto server = test::FtpTestServer::StartPyftpdlib({.storReply = 553, .storReplyCount = 1});
    // The task below and the later direct push to the queue both refer to this account by its
    // name, "Site".
    QVERIFY(StoreAccount(SettingsStore::Default(), "Site", test::AccountFor(server->Login())));
    const std::string site = dir_.filePath(QStringLiteral("site")).toStdString();
    QDir().mkpath(QString::fromStdString(site));
    WatchList tasks;
    Task task;
    task.name = "site";
    task.source = {site, true};
    task.account = "Site";
    task.remoteFolder = "/www";
    // Every file name matches, so skipped types play no part here; the other test leaves the
    // patterns at their default.
    task.includePatterns = "*";
    tasks.Append(task);
    const std::string project = dir_.filePath(QStringLiteral("p.hwdprj")).toStdString();
    // The program gets its task from disk: the project is saved here and its path passed as the
    // command-line argument after the program name.
    QVERIFY(SaveProjectFile(project, tasks));

    HarrowdaleApp app(DefaultDialogSeams());
    QCOMPARE(app.InitInstance({QStringLiteral("harrowdale"), QString::fromStdString(project)}),
             HarrowdaleApp::Start::kRun);
    MainFrame* frame = app.Frame();
    ProjectSession& session = app.Document()->Session();
    // Files are written only after the start-up catch-up has ended and the folder is being
    // watched, so that they arrive as fresh saves.
    QVERIFY(session.CatchUp().WaitIdle(std::chrono::seconds(60)));
    QTRY_COMPARE(session.Watcher().Status().folders.size(), std::size_t{1});
    frame->show();

    // As a click on a notification does: the pane comes back on the Transfers tab.
    frame->ActivityPane()->hide();
    frame->ShowTransfers();
    OutputWnd* pane = frame->ActivityPane();
    TransferListView* view = pane->Transfers();
    QVERIFY(pane->isVisible());
    // The view may sit at some depth inside the tab's page, hence a test for ancestry and not for
    // equality.
    QVERIFY(pane->Tabs()->currentWidget()->isAncestorOf(view));
    QCOMPARE(pane->Tabs()->tabText(pane->Tabs()->currentIndex()), QStringLiteral("Tra&nsfers"));
    QVERIFY(frame->Actions().viewOutput->isChecked());
    QVERIFY(view->isVisible());

    FrameActions& actions = frame->Actions();
    // The QTRY macros evaluate their expression anew on each attempt, so every call finds the row
    // again and reads its present state.
    const auto state = [view](const char* file) {
        return Cell(view, QString::fromLatin1(file), TransferListModel::kState);
    };

    // This file is saved alone and its outcome awaited before any other is written. The server
    // refuses just one upload, and with several files under way it could be another that met the
    // refusal.
    test::WriteLocalFile(site + "/refused.html", "<p>refused</p>");
    QTRY_COMPARE_WITH_TIMEOUT(state("refused.html"), QStringLiteral("Given up"), 30000);
    QVERIFY(Cell(view, QStringLiteral("refused.html"), TransferListModel::kReason)
                .contains(QStringLiteral("553")));
    // The server path is the task's remote folder plus the path below the watched folder: "/www"
    // and "refused.html".
    QCOMPARE(Cell(view, QStringLiteral("refused.html"), TransferListModel::kServerPath),
             QStringLiteral("/www/refused.html"));
    // The cell shows the bare file name; the full local path is in its tooltip.
    QCOMPARE(Cell(view, QStringLiteral("refused.html"), TransferListModel::kFile, Qt::ToolTipRole),
             QString::fromStdString(site + "/refused.html"));

    test::WriteLocalFile(site + "/a.html", "<p>a</p>");
    test::WriteLocalFile(site + "/b.css", "b {}");
    QTRY_COMPARE_WITH_TIMEOUT(state("a.html"), QStringLiteral("Done"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(state("b.css"), QStringLiteral("Done"), 30000);
    const int a = RowNamed(view, QStringLiteral("a.html"));
    QCOMPARE(view->Model()
                 ->index(a, TransferListModel::kProgress)
                 .data(TransferListModel::kFractionRole)
                 .toDouble(),
             1.0);
    // The content "<p>a</p>" is 8 bytes long, which gives "8 B,"; what follows the comma varies
    // from run to run and is left open.
    QVERIFY(view->Model()
                ->index(a, TransferListModel::kProgress)
                .data()
                .toString()
                .startsWith(QStringLiteral("8 B,")));
    QCOMPARE(test::ReadLocalFile(server->LocalPath("/www/a.html")), std::string("<p>a</p>"));
    // The refused file is still there to be retried.
    QCOMPARE(state("refused.html"), QStringLiteral("Given up"));

    // A finished row can be removed but not retried; a row given up on can be retried.
    SelectOnly(view, QStringLiteral("a.html"));
    QVERIFY(!actions.retryTransfer->isEnabled());
    QVERIFY(actions.removeTransfer->isEnabled());
    SelectOnly(view, QStringLiteral("refused.html"));
    QVERIFY(actions.retryTransfer->isEnabled());
    // The server's single refusal was used up by the first attempt, so this one goes through.
    actions.retryTransfer->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(state("refused.html"), QStringLiteral("Done"), 30000);
    QCOMPARE(test::ReadLocalFile(server->LocalPath("/www/refused.html")), std::string("<p>refused</p>"));
    // The selection must outlast the row's change from "Given up" to "Done" and still be on the
    // same file, wherever its row now stands.
    QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(view->selectionModel()->selectedRows()[0].row(), RowNamed(view, QStringLiteral("refused.html")));

    // Nothing going up: the status bar says nothing of uploads, and the list is polled slowly.
    QTRY_COMPARE(frame->Transfers()->ProgressLine(), QString());
    QVERIFY(!StatusText(frame).contains(QStringLiteral("files")));
    QTRY_COMPARE(frame->Transfers()->Interval(), TransferPoller::kIdleIntervalMs);

    // Paused, a queued file waits. It lies outside the watched folder, so only the queue knows it.
    actions.pause->trigger();
    QVERIFY(session.Paused());
    const std::string held = dir_.filePath(QStringLiteral("held.html")).toStdString();
    test::WriteLocalFile(held, "<p>held</p>");
    session.Queue().Push("Site", held, "/www/held.html");
    QTRY_COMPARE(state("held.html"), QStringLiteral("Queued"));
    // Saves a moment apart belong to one burst: what it has sent so far counts, and one file waits.
    const QRegularExpression figure(QStringLiteral("^(\\d+) of (\\d+) files, [0-9.]+ [KM]?B/s$"));
    QTRY_VERIFY(figure.match(StatusText(frame)).hasMatch());
    const QRegularExpressionMatch match = figure.match(StatusText(frame));
    // Only the difference is fixed, since how many earlier uploads the burst still counts depends
    // on timing: "4 of 5" and "1 of 2" both leave one waiting.
    QCOMPARE(match.captured(2).toInt() - match.captured(1).toInt(), 1);
    SelectOnly(view, QStringLiteral("held.html"));
    QVERIFY(!actions.retryTransfer->isEnabled());
    QVERIFY(actions.removeTransfer->isEnabled());
    actions.removeTransfer->trigger();
    // Compared at once, without retrying: the row and the queued job must both be gone by the time
    // trigger() returns.
    QCOMPARE(RowNamed(view, QStringLiteral("held.html")), -1);
    QCOMPARE(session.Queue().PendingJobs(), std::size_t{0});
    QTRY_COMPARE(StatusText(frame), QString());
    QVERIFY(!actions.removeTransfer->isEnabled());
    // A file saved in the watched folder while paused is not reported by the watcher; resuming
    // catches the task up, so it goes up then.
    test::WriteLocalFile(site + "/while-paused.html", "<p>while paused</p>");
    // That something does not happen cannot be waited for, so the watcher gets a fixed time in
    // which a row could wrongly appear.
    QTest::qWait(300);
    QCOMPARE(RowNamed(view, QStringLiteral("while-paused.html")), -1);
    // Removed means not sent, once the uploads go on again.
    actions.pause->trigger();
    QVERIFY(!session.Paused());
    QTRY_COMPARE_WITH_TIMEOUT(state("while-paused.html"), QStringLiteral("Done"), 30000);
    QCOMPARE(test::ReadLocalFile(server->LocalPath("/www/while-paused.html")),
             std::string("<p>while paused</p>"));
    // The catch-up is allowed to finish, and half a second more to pass, so that a removed job
    // still alive somewhere would have had time to reach the server.
    QVERIFY(session.CatchUp().WaitIdle(std::chrono::seconds(60)));
    QTest::qWait(500);
    QVERIFY(!QFile::exists(QString::fromStdString(server->LocalPath("/www/held.html"))));
    QCOMPARE(state("a.html"), QStringLiteral("Done"));

    // Clears the document's unsaved state before the window closes at the end of the test.
    app.Document()->SetModifiedFlag(false);
    frame->CloseWithoutQuestion();
}

void TransfersWindowTest::skippedTypesShowAndCanBeUploadedToo() {
    auto server = test::FtpTestServer::StartPyftpdlib();
    QVERIFY(StoreAccount(SettingsStore::Default(), "Types", test::AccountFor(server->Login())));
    const std::string site = dir_.filePath(QStringLiteral("types")).toStdString();
    QDir().mkpath(QString::fromStdString(site));
    WatchList tasks;
    Task task;
    task.name = "Web site";
    task.source = {site, true};
    task.account = "Types";
    task.remoteFolder = "/types";
    tasks.Append(task);  // the usual groups: no .svg among them
    const std::string project = dir_.filePath(QStringLiteral("types.hwdprj")).toStdString();
    QVERIFY(SaveProjectFile(project, tasks));

    HarrowdaleApp app(DefaultDialogSeams());
    QCOMPARE(app.InitInstance({QStringLiteral("harrowdale"), QString::fromStdString(project)}),
             HarrowdaleApp::Start::kRun);
    MainFrame* frame = app.Frame();
    ProjectSession& session = app.Document()->Session();
    QVERIFY(session.CatchUp().WaitIdle(std::chrono::seconds(60)));
    QTRY_COMPARE(session.Watcher().Status().folders.size(), std::size_t{1});
    frame->show();
    frame->ShowTransfers();
    SkippedList* skipped = frame->ActivityPane()->Skipped();
    QVERIFY(!skipped->isVisible());

    // index.html is of a usual type and goes up; the two plain .svg files should share one skipped
    // entry; .hidden.svg should be counted nowhere. Each file holds its own name as content, which
    // the check on the server copy relies on.
    for (const char* name : {"logo.svg", "icon.svg", ".hidden.svg", "index.html"}) {
        test::WriteLocalFile(site + "/" + name, name);
    }
    TransferListView* view = frame->ActivityPane()->Transfers();
    QTRY_COMPARE_WITH_TIMEOUT(Cell(view, QStringLiteral("index.html"), TransferListModel::kState),
                              QStringLiteral("Done"), 30000);
    QTRY_VERIFY(skipped->isVisible());
    // Retried because the files are noticed one by one: the entry may not be there yet, and its
    // count may still be below 2.
    QTRY_COMPARE(skipped->List()->topLevelItemCount(), 1);
    QTRY_COMPARE(skipped->List()->topLevelItem(0)->text(1),
                 QStringLiteral("Skipped: *.svg is not a selected file type \u2014 2 files"));
    QCOMPARE(skipped->List()->topLevelItem(0)->text(0), QStringLiteral("Web site"));
    QTRY_VERIFY(frame->ActivityPane()->List()->Lines().contains(
        QStringLiteral("Skipped: *.svg is not a selected file type of the task Web site")));

    QVERIFY(skipped->UploadTypeButton()->isEnabled());
    QTest::mouseClick(skipped->UploadTypeButton(), Qt::LeftButton);
    // The pattern holds just the added type, so the usual groups are not written out in it. The
    // click changes the task itself, which is why the document counts as modified afterwards.
    QCOMPARE(session.Tasks().CopyAt(0).includePatterns, std::string("*.svg"));
    QVERIFY(app.Document()->IsModified());
    // Neither .svg file is saved again: accepting the type must by itself send those skipped
    // before.
    QTRY_COMPARE_WITH_TIMEOUT(Cell(view, QStringLiteral("logo.svg"), TransferListModel::kState),
                              QStringLiteral("Done"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(Cell(view, QStringLiteral("icon.svg"), TransferListModel::kState),
                              QStringLiteral("Done"), 30000);
    QCOMPARE(test::ReadLocalFile(server->LocalPath("/types/logo.svg")), std::string("logo.svg"));
    QTRY_VERIFY(!skipped->isVisible());
    // The name matches *.svg, yet the file gets no row even with that type selected. Checked last,
    // after both other .svg files have gone up.
    QCOMPARE(RowNamed(view, QStringLiteral(".hidden.svg")), -1);

    app.Document()->SetModifiedFlag(false);
    frame->CloseWithoutQuestion();
}

// Supplies main() with the QApplication that widgets need and runs the private slots in the order
// of their declaration, after initTestCase.
QTEST_MAIN(TransfersWindowTest)
#include "transfers_window_test.moc"
