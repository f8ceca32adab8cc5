// Deletions held for the user's word, on a real window against a real server: the Transfers tab
// shows the line that held them with "Delete on server" and "Keep on server", and the answer is
// carried out.

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>

#include "gui/activity/output_wnd.h"
#include "gui/app/harrowdale_app.h"
#include "gui/dialogs/dialog_seams.h"
#include "gui/document/harrowdale_doc.h"
#include "gui/main_window/main_frame.h"
#include "gui/transfers/held_deletions_bar.h"
#include "project/project_file.h"
#include "project/watch_list.h"
#include "servers/account_store.h"
#include "session/project_session.h"
#include "support/ftp_servers.h"
#include "support/gui_fixture.h"

using namespace harrowdale;
using namespace harrowdale::gui;

// Runs the whole application on a saved project and a local FTP server, and checks that large
// deletions stop at the bar in the Transfers tab until one of its actions is triggered. Thirty
// files are uploaded, then deleted in two batches: 22 answered with Keep, the last 8 with Delete.
// Each answer is checked against the files in the server's own folder, and the order matters,
// because the second batch is held only on account of what the first left behind.
class HeldDeletionsTest : public QObject {
    Q_OBJECT
private slots:
    // Comes before the test body, which stores an account in the default settings and starts the
    // application.
    void initTestCase() { guitest::UsePrivateFolders(dir_); }
    void manyDeletionsWaitForTheUsersWord();

private:
    QTemporaryDir dir_;
};

void HeldDeletionsTest::manyDeletionsWaitForTheUsersWord() {
    auto server = test::FtpTestServer::StartPyftpdlib();
    QVERIFY(StoreAccount(SettingsStore::Default(), "Site", test::AccountFor(server->Login())));
    const std::string site = dir_.filePath(QStringLiteral("site")).toStdString();
    QDir().mkpath(QString::fromStdString(site));
    WatchList tasks;
    Task task;
    task.name = "Blog";
    task.source = {site, true};
    task.account = "Site";
    task.remoteFolder = "/www";
    task.includePatterns = "*";
    task.options.mirrorDeletes = true;
    tasks.Append(task);
    const std::string project = dir_.filePath(QStringLiteral("p.hwdprj")).toStdString();
    QVERIFY(SaveProjectFile(project, tasks));

    HarrowdaleApp app(DefaultDialogSeams());
    QCOMPARE(app.InitInstance({QStringLiteral("harrowdale"), QString::fromStdString(project)}),
             HarrowdaleApp::Start::kRun);
    MainFrame* frame = app.Frame();
    ProjectSession& session = app.Document()->Session();
    QVERIFY(session.CatchUp().WaitIdle(std::chrono::seconds(60)));
    // The folder must be under watch before files are written, so that the uploads come from the
    // watcher noticing them.
    QTRY_COMPARE(session.Watcher().Status().folders.size(), std::size_t{1});
    frame->show();
    frame->ShowTransfers();
    HeldDeletionsBar* bar = frame->ActivityPane()->HeldDeletions();
    QVERIFY(!bar->isVisible());

    for (int i = 0; i < 30; ++i) {
        test::WriteLocalFile(site + "/page" + std::to_string(i) + ".html", "page");
    }
    // Waits for all 30 uploads, so that each file deleted below has a copy on the server.
    QTRY_COMPARE_WITH_TIMEOUT(session.Queue().Status().uploaded, uint64_t{30}, 30000);
    // The first batch is kept, the second deleted.
    for (int i = 0; i < 22; ++i) {
        std::filesystem::remove(site + "/page" + std::to_string(i) + ".html");
    }
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), 30000);
    // 22 is over the limit of 20, so nothing is deleted yet; page3 must still be on the server.
    QCOMPARE(bar->Text()->text(), QStringLiteral("Holding 22 deletions for Blog: more than 20 at once"));
    QVERIFY(std::filesystem::exists(server->LocalPath("/www/page3.html")));
    bar->KeepAction()->trigger();
    QVERIFY(!bar->isVisible());
    QVERIFY(session.Mirror().Held().empty());
    QVERIFY(std::filesystem::exists(server->LocalPath("/www/page3.html")));

    for (int i = 22; i < 30; ++i) {
        std::filesystem::remove(site + "/page" + std::to_string(i) + ".html");
    }
    // Every file the record still holds is gone at once now: held as well.
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), 30000);
    // Eight deletions are well under 20, so a different rule holds them. After Keep the first 22
    // are no longer in the record: 30 - 22 = 8, and all 8 are gone.
    QVERIFY(bar->Text()->text().endsWith(QStringLiteral("was emptied at once")));
    bar->DeleteAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!std::filesystem::exists(server->LocalPath("/www/page29.html")), 30000);
    QVERIFY(!bar->isVisible());
    // Delete covers only the batch being held; page3, kept by the first answer, stays on the
    // server.
    QVERIFY(std::filesystem::exists(server->LocalPath("/www/page3.html")));
}

QTEST_MAIN(HeldDeletionsTest)
#include "held_deletions_test.moc"
