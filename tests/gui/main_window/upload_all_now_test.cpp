// "Upload All Now" in the window: with tasks selected, every file they accept goes to the server,
// whatever was sent before; with none, the user is told; and the command bar offers it.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "gui/app/harrowdale_app.h"
#include "gui/dialogs/dialog_seams.h"
#include "gui/document/harrowdale_doc.h"
#include "gui/main_window/command_bar.h"
#include "gui/main_window/frame_actions.h"
#include "gui/main_window/main_frame.h"
#include "gui/task_list/harrowdale_view.h"
#include "project/project_file.h"
#include "project/watch_list.h"
#include "servers/account_store.h"
#include "session/project_session.h"
#include "support/ftp_servers.h"
#include "support/gui_fixture.h"

using namespace harrowdale;
using namespace harrowdale::gui;

// Runs the whole application on a project with two tasks and a local FTP server, and triggers the
// command first with nothing selected, then with one task selected. What was sent is judged from
// three sides: the files in the server's folder, the queue's counters and the messages recorded
// instead of shown. Opening the project must settle first, because files sent at that point would
// blur what the command itself did.
class UploadAllNowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sendsEveryFileOfTheSelectedTasks();

private:
    // Holds the source folders and the project file, and is what initTestCase hands to
    // UsePrivateFolders before a test runs.
    QTemporaryDir dir_;
};

void UploadAllNowTest::initTestCase() {
    guitest::UsePrivateFolders(dir_);
}

void UploadAllNowTest::sendsEveryFileOfTheSelectedTasks() {
    auto server = test::FtpTestServer::StartPyftpdlib();
    QVERIFY(StoreAccount(SettingsStore::Default(), "Site", test::AccountFor(server->Login())));

    const std::string root = dir_.path().toStdString();
    QDir().mkpath(dir_.filePath(QStringLiteral("first")));
    QDir().mkpath(dir_.filePath(QStringLiteral("second/sub")));
    test::WriteLocalFile(root + "/first/one.html", "one");
    test::WriteLocalFile(root + "/second/two.html", "two");
    test::WriteLocalFile(root + "/second/sub/three.html", "three");
    test::WriteLocalFile(root + "/second/skip.tmp", "excluded");
    WatchList tasks;
    // The append order gives the rows: "first" is row 0 and "second" is row 1, which the selection
    // below relies on.
    for (const char* name : {"first", "second"}) {
        Task task;
        task.name = name;
        task.source = {root + "/" + name, true};
        task.account = "Site";
        task.remoteFolder = std::string("/") + name;
        task.includePatterns = "*";
        task.excludePatterns = "*.tmp";
        tasks.Append(task);
    }
    const std::string project = root + "/p.hwdprj";
    QVERIFY(SaveProjectFile(project, tasks));

    // In place before the application starts, so a message shown while the project opens would
    // also count and break the later count of 1.
    guitest::AnsweringMessages messages;
    HarrowdaleApp app(DefaultDialogSeams());
    QCOMPARE(app.InitInstance({QStringLiteral("harrowdale"), QString::fromStdString(project)}),
             HarrowdaleApp::Start::kRun);
    MainFrame* frame = app.Frame();
    ProjectSession& session = app.Document()->Session();
    // The first open of these tasks sends nothing: their files count as sent.
    QVERIFY(session.CatchUp().WaitIdle(std::chrono::seconds(60)));
    QCOMPARE(session.Queue().PendingJobs(), std::size_t{0});

    bool offered = false;
    for (QToolButton* button : frame->Bar()->findChildren<QToolButton*>()) {
        // Matched by the action itself and not by its text, so a button with the same words but
        // another command does not pass.
        offered = offered || button->defaultAction() == frame->Actions().uploadAll;
    }
    QVERIFY(offered);
    QCOMPARE(frame->Actions().uploadAll->text(), QStringLiteral("Upload All No&w"));
    frame->show();
    frame->Bar()->grab().save(QStringLiteral("/tmp/harrowdale-upload-all-now-bar.png"));

    frame->View()->clearSelection();
    frame->Actions().uploadAll->trigger();
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown[0].text, QStringLiteral("No items selected."));
    // Waiting for idle before looking at the queue gives a wrongly started pass the time to add
    // its jobs.
    QVERIFY(session.CatchUp().WaitIdle(std::chrono::seconds(60)));
    QCOMPARE(session.Queue().PendingJobs(), std::size_t{0});

    // The second folder holds three files; "*.tmp" drops skip.tmp, which leaves the 2 uploads
    // expected below.
    frame->View()->selectRow(1);
    frame->Actions().uploadAll->trigger();
    const std::string two = server->LocalPath("/second/two.html");
    const std::string three = server->LocalPath("/second/sub/three.html");
    // A file can exist on the server while it is still being written, so the counter must reach 2
    // as well before the content is read.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QString::fromStdString(two)) &&
                                 QFile::exists(QString::fromStdString(three)) &&
                                 session.Queue().Status().uploaded == 2,
                             30000);
    QCOMPARE(test::ReadLocalFile(three), std::string("three"));
    // Checked only after the wait, since before any upload these files would be absent anyway.
    QVERIFY(!QFile::exists(QString::fromStdString(server->LocalPath("/second/skip.tmp"))));
    QVERIFY(!QFile::exists(QString::fromStdString(server->LocalPath("/first/one.html"))));
    QCOMPARE(messages.shown.size(), 1);

    app.Document()->SetModifiedFlag(false);
    frame->CloseWithoutQuestion();
}

QTEST_MAIN(UploadAllNowTest)
#include "upload_all_now_test.moc"
