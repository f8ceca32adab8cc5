// The window with its real dialogs does the program's main job: a task added through the task
// editor watches its folder, and a file saved there reaches the FTP server. The Site Manager opens
// from the command bar.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

#include "gui/activity/output_list.h"
#include "gui/activity/output_wnd.h"
#include "gui/app/harrowdale_app.h"
#include "gui/dialogs/dialog_seams.h"
#include "gui/document/harrowdale_doc.h"
#include "gui/main_window/frame_actions.h"
#include "gui/main_window/main_frame.h"
#include "gui/task_list/harrowdale_view.h"
#include "gui/task_list/task_list_model.h"
#include "session/project_session.h"
#include "servers/account_store.h"
#include "support/ftp_servers.h"

using namespace harrowdale;
using namespace harrowdale::gui;

namespace {

// Runs `answer` on the modal dialog named `name` as soon as it is up.
void WhenModal(const char* name, std::function<void(QDialog*)> answer) {
    // Polling is needed because the code that opens the dialog is stuck in the dialog's own event
    // loop until it closes. Timers still fire inside that loop, so this has to be set up before
    // the action is triggered.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, name, answer] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Both the type and the object name must match. While some other modal dialog is up, or
        // none, the timer simply tries again 20 ms later.
        if (dialog && dialog->objectName() == QLatin1String(name)) {
            // Stopped before the answer runs, or an answer that spins the event loop could be
            // called again for the same dialog. The timer owns this lambda and is emitting right
            // now, so it is deleted later, not here.
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start();
}

}  // namespace

class WindowUploadsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void taskAddedInTheEditorUploadsASavedFile();
    void siteManagerOpensFromTheCommandBar();

private:
    QTemporaryDir dir_;
};

void WindowUploadsTest::initTestCase() {
    // Both variables are set before a test reaches SettingsStore::Default() or builds the
    // application, so settings and runtime files go to the temporary folder.
    qputenv("HARROWDALE_CONFIG_DIR", QFile::encodeName(dir_.filePath(QStringLiteral("config"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path()));
}

void WindowUploadsTest::taskAddedInTheEditorUploadsASavedFile() {
    auto server = test::FtpTestServer::StartPyftpdlib();
    const FtpLogin login = server->Login();
    Account account;
    account.server = "127.0.0.1";
    account.port = server->port();
    account.username = login.username;
    account.password = login.password;
    account.passive = true;
    // Stored before the editor opens, because its server list must offer this name. findText()
    // gives -1 for a missing entry, and setCurrentIndex(-1) would leave no server chosen.
    QVERIFY(StoreAccount(SettingsStore::Default(), "test server", account));
    const QString site = dir_.filePath(QStringLiteral("site"));
    QDir().mkpath(site);

    HarrowdaleApp app(DefaultDialogSeams());
    QCOMPARE(app.InitInstance({QStringLiteral("harrowdale")}), HarrowdaleApp::Start::kRun);
    MainFrame* frame = app.Frame();

    // Capturing by reference is fine here: the dialog is answered while trigger() below is still
    // running, so the locals are alive. The row count is checked right after trigger() for the
    // same reason.
    WhenModal("taskEditor", [&](QDialog* editor) {
        // The object names tie this test to the dialog. Renaming a field there makes findChild()
        // return null here.
        editor->findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("site"));
        editor->findChild<QLineEdit*>(QStringLiteral("folder"))->setText(site);
        editor->findChild<QCheckBox*>(QStringLiteral("includeSubfolders"))->setChecked(true);
        auto* servers = editor->findChild<QComboBox*>(QStringLiteral("server"));
        servers->setCurrentIndex(servers->findText(QStringLiteral("test server")));
        editor->findChild<QLineEdit*>(QStringLiteral("remoteFolder"))->setText(QStringLiteral("/public"));
        editor->accept();
    });
    frame->Actions().add->trigger();

    TaskListModel* model = frame->View()->Model();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->index(0, TaskListModel::kServer).data().toString(), QStringLiteral("test server"));
    QCOMPARE(model->index(0, TaskListModel::kDestination).data().toString(), QStringLiteral("/public"));
    // The file must not be written before the watch is up, or it could count as already there
    // instead of as a change.
    QTRY_COMPARE(app.Document()->Session().Watcher().Status().folders.size(), std::size_t{1});

    // The subfolder is created only after the watch has started, so this also covers new folders.
    // The remote path is the remote folder plus the path below the watched one: /public and
    // css/site.css give /public/css/site.css.
    QDir().mkpath(site + QStringLiteral("/css"));
    test::WriteLocalFile((site + QStringLiteral("/css/site.css")).toStdString(), "body { color: teal; }\n");
    const std::string arrived = server->LocalPath("/public/css/site.css");
    // Existence alone is not enough, since the file appears before its content is complete.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QString::fromStdString(arrived)) &&
                                 test::ReadLocalFile(arrived) == "body { color: teal; }\n",
                             20000);
    // The Activity pane says what happened.
    OutputList* activity = frame->ActivityPane()->List();
    // The line in the pane may come slightly after the file has arrived, so it gets its own wait.
    QTRY_VERIFY_WITH_TIMEOUT(activity->Lines().join(QLatin1Char('\n')).contains(QStringLiteral("site.css")), 5000);

    app.Document()->SetModifiedFlag(false);
    frame->CloseWithoutQuestion();
}

void WindowUploadsTest::siteManagerOpensFromTheCommandBar() {
    HarrowdaleApp app(DefaultDialogSeams());
    QCOMPARE(app.InitInstance({QStringLiteral("harrowdale")}), HarrowdaleApp::Start::kRun);
    bool opened = false;
    // Rejecting the dialog is what lets trigger() below return. The flag proves that the dialog
    // really came up, since trigger() would also return if nothing had opened.
    WhenModal("siteManager", [&](QDialog* manager) {
        opened = true;
        manager->reject();
    });
    app.Frame()->Actions().accounts->trigger();
    QVERIFY(opened);
    app.Frame()->CloseWithoutQuestion();
}

QTEST_MAIN(WindowUploadsTest)
#include "window_uploads_test.moc"
