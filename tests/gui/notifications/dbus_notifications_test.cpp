// Notifications over a real D-Bus: the test starts a private bus of its own, puts a small
// notification service on it and drives the real window. Notify must carry our texts, a click on
// the notification must bring the window up on the Transfers tab, a notification still up must be
// replaced, names must not turn into markup, and without the service the fallback must speak.

#include <sys/prctl.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <csignal>
#include <memory>

#include "gui/activity/output_wnd.h"
#include "gui/desktop/dbus_notifications.h"
#include "gui/desktop/notification_centre.h"
#include "gui/document/harrowdale_doc.h"
#include "gui/main_window/main_frame.h"
#include "project/project_file.h"
#include "project/watch_list.h"
#include "servers/account_store.h"
#include "support/ftp_servers.h"
#include "support/gui_fixture.h"
#include "support/recording_notifications.h"

using namespace harrowdale;
using namespace harrowdale::gui;
using namespace harrowdale::guitest;
using namespace std::chrono_literals;

namespace {

// The bus's address is fixed before main(), so the QApplication and anything it starts can only
// ever find this bus, never the desktop's own.
struct BusAddress {
    // Without a valid folder the socket stays empty and the environment is left as it was;
    // initTestCase checks for the empty socket before it starts anything.
    BusAddress() {
        if (dir.isValid()) {
            socket = dir.filePath(QStringLiteral("bus"));
            qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).toLocal8Bit());
        }
    }
    // Holds the bus's socket and its configuration file, and is removed when this global object is
    // destroyed.
    QTemporaryDir dir;
    QString socket;
};
BusAddress busAddress;

// Qt keeps connections by name, so QDBusConnection(kFakeConnection) gives the same one wherever it
// is written. It is separate from sessionBus(), so the service and the window talk over the bus
// like two programs.
const QString kFakeConnection = QStringLiteral("fake-notification-service");

}  // namespace

// The service's side of org.freedesktop.Notifications, on a connection of its own.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One Notify call as it arrived, with the fields in the order of the arguments because Notify
    // fills them by position; the timeout is not kept.
    struct Call {
        QString app;
        uint replaces;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Call> calls;
    // What GetCapabilities answers. "body-markup" is left out, so by default the body is expected
    // as plain text; namesAreNotMarkup adds it.
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};

    // Sends a signal as the service would. The second argument travels with the type it has inside
    // the QVariant: a string for ActionInvoked, an unsigned number for NotificationClosed, which
    // is why callers write 1u and not 1.
    void Emit(const char* name, uint id, const QVariant& second) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QLatin1String(kNotificationsPath), QLatin1String(kNotificationsInterface), QLatin1String(name));
        signal << id << second;
        QVERIFY(QDBusConnection(kFakeConnection).send(signal));
    }

public slots:
    QStringList GetCapabilities() { return capabilities; }
    // A call that replaces a notification gets the same id back, and a new one gets the next
    // number: the first call with 0 returns 41, and a later call with 41 returns 41 again.
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int /*timeout*/) {
        calls.append({app, replaces, icon, summary, body, actions, hints});
        return replaces != 0 ? replaces : ++lastId_;
    }
    // Does nothing, so that the method exists for a caller; the tests play a closing themselves
    // through Emit.
    void CloseNotification(uint /*id*/) {}

private:
    // Raised before use, so the first id is 41. The tests count on this when they send signals for
    // 41 as ours and for 7 as another program's.
    uint lastId_ = 40;
};

// The bus runs for the whole class, while the service and the window are made anew for each test,
// so recorded calls and ids start afresh. Everything between window and service goes over the bus
// and needs the event loop, so the tests wait for a result before they compare, and wait a fixed
// time where nothing should happen.
class DbusNotificationsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void notifyCarriesOurTexts();
    void aClickShowsTheWindowOnTheTransfersTab();
    void aNotificationStillUpIsReplacedUntilItCloses();
    void namesAreNotMarkup();
    void withoutTheServiceTheFallbackShowsIt();
    void theEngineAlertsReachTheDesktop();

private:
    // Runs the event loop while it waits, which the service needs because it lives in this same
    // thread. It returns at the first moment the count is reached, so a surplus call can still
    // follow.
    bool WaitForCalls(int count) {
        return QTest::qWaitFor([&] { return service_->calls.size() >= count; }, 10000);
    }
    // Emits the alerts one after another without returning to the event loop, so that those of one
    // call can end up in one notification.
    void Raise(const std::vector<UploadAlert>& alerts) {
        for (const UploadAlert& alert : alerts) {
            emit window_->doc->alertRaised(alert);
        }
    }

    QTemporaryDir config_;
    QProcess daemon_;
    std::unique_ptr<FakeNotificationService> service_;
    std::unique_ptr<WindowFixture> window_;
};

void DbusNotificationsTest::initTestCase() {
    QVERIFY(config_.isValid());
    // Set before the daemon starts and before the first window is made, so both see the private
    // folders.
    qputenv("HARROWDALE_CONFIG_DIR", config_.path().toLocal8Bit());
    qputenv("XDG_STATE_HOME", config_.filePath(QStringLiteral("state")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", config_.path().toLocal8Bit());
    QVERIFY(!busAddress.socket.isEmpty());
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        // A skip in initTestCase skips all the test functions, so none of them runs without a bus.
        QSKIP("dbus-daemon is not installed (scripts/install-deps installs it)");
    }
    // A configuration of our own: no service files, so nothing on this machine is started on the
    // bus behind the test's back.
    QFile conf(busAddress.dir.filePath(QStringLiteral("bus.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    // The bus listens on the very socket that BusAddress put into the environment. The policy lets
    // any connection own any name, which init needs to register the notification service.
    conf.write(
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
            .arg(busAddress.socket)
            .toUtf8());
    // Closing writes out what is still buffered; the daemon reads the file as soon as it starts.
    conf.close();
    // The bus ends with the test, even when the test does not end well.
    daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // With --nofork the daemon stays the process that QProcess started, so the state checks, the
    // kill at the end and the signal on the parent's death all reach it.
    daemon_.start(program, {QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                            QStringLiteral("--config-file=") + conf.fileName()});
    QVERIFY2(daemon_.waitForStarted(), qPrintable(daemon_.errorString()));
    // It prints its address once it listens.
    QVERIFY(QTest::qWaitFor([&] { return daemon_.canReadLine() || daemon_.state() != QProcess::Running; },
                            20000));
    // The wait above also ends when the daemon has died; then there is no line to read, and its
    // own error output becomes the failure message.
    QVERIFY2(daemon_.canReadLine(), daemon_.readAllStandardError().constData());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

// The object is registered before the name, so whoever finds the service can also call it, and the
// window comes last, when the service is already there.
void DbusNotificationsTest::init() {
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kFakeConnection);
    QVERIFY(bus.isConnected());
    service_ = std::make_unique<FakeNotificationService>();
    QVERIFY(bus.registerObject(QLatin1String(kNotificationsPath), service_.get(),
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(QLatin1String(kNotificationsService)));
    window_ = std::make_unique<WindowFixture>();
    // The 50 ms are well below the 200 ms that notifyCarriesOurTexts waits for a surplus
    // notification.
    window_->frame->Notifications()->SetTiming({50ms, 0ms});
}

// Takes down in the reverse order of init: the window goes while the service can still answer, and
// the object leaves the bus before it is destroyed. Dropping the connection's name matters too, as
// connectToBus would otherwise hand the old connection to the next test.
void DbusNotificationsTest::cleanup() {
    window_.reset();
    QDBusConnection bus(kFakeConnection);
    bus.unregisterService(QLatin1String(kNotificationsService));
    bus.unregisterObject(QLatin1String(kNotificationsPath));
    service_.reset();
    QDBusConnection::disconnectFromBus(kFakeConnection);
}

void DbusNotificationsTest::cleanupTestCase() {
    // Not running when initTestCase skipped or failed early. The wait after the kill lets QProcess
    // see the end before it is destroyed.
    if (daemon_.state() == QProcess::Running) {
        daemon_.kill();
        daemon_.waitForFinished();
    }
}

void DbusNotificationsTest::notifyCarriesOurTexts() {
    Raise({GivenUp("/site/a.html"), GivenUp("/site/b&c.html"), Unreachable("Main")});
    QVERIFY(WaitForCalls(1));
    // WaitForCalls stops at the first call; this pause gives a second one time to arrive, so the
    // count of 1 means that three alerts made one notification.
    QTest::qWait(200);
    QCOMPARE(service_->calls.size(), 1);
    const FakeNotificationService::Call& call = service_->calls[0];
    QCOMPARE(call.app, QStringLiteral("Harrowdale"));
    QCOMPARE(call.replaces, 0u);
    QCOMPARE(call.icon, QStringLiteral("harrowdale"));
    QCOMPARE(call.summary, QStringLiteral("Uploads failed"));
    // The unreachable server comes first although it was raised last, and files appear by name
    // without their folder.
    QCOMPARE(call.body, QStringLiteral("The server cannot be reached: Main\n"
                                       "2 files could not be uploaded: a.html, b&c.html"));
    // The list alternates between an action's key and its label, so two entries are one action;
    // the key "default" stands for a click on the notification itself.
    QVERIFY2(call.actions.size() == 2 && call.actions[0] == QStringLiteral("default"),
             qPrintable(call.actions.join(QLatin1Char(','))));
    QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("harrowdale"));
}

void DbusNotificationsTest::aClickShowsTheWindowOnTheTransfersTab() {
    MainFrame& frame = *window_->frame;
    QTabWidget* tabs = frame.ActivityPane()->Tabs();
    // Start with another tab chosen, the pane hidden and the window not yet shown, so the click
    // has to change all of it.
    tabs->setCurrentIndex(0);
    frame.ActivityPane()->hide();
    QVERIFY(!frame.isVisible());
    Raise({GivenUp("/site/a.html")});
    QVERIFY(WaitForCalls(1));

    // Another program's notification, and another action of ours, are not our click.
    service_->Emit("ActionInvoked", 7, QStringLiteral("default"));
    service_->Emit("ActionInvoked", 41, QStringLiteral("other"));
    // Signals arrive later than they are sent, so the window must get time to react wrongly before
    // it is found still hidden.
    QTest::qWait(300);
    QVERIFY(!frame.isVisible());

    service_->Emit("ActionInvoked", 41, QStringLiteral("default"));
    QVERIFY(QTest::qWaitFor([&] { return frame.isVisible(); }, 10000));
    QVERIFY(frame.ActivityPane()->isVisible());
    QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Tra&nsfers"));
}

void DbusNotificationsTest::aNotificationStillUpIsReplacedUntilItCloses() {
    Raise({GivenUp("/site/a.html")});
    QVERIFY(WaitForCalls(1));
    Raise({GivenUp("/site/b.html")});
    QVERIFY(WaitForCalls(2));
    // The first notification got id 41 and is still up, so the second names it, and its text
    // counts both files.
    QCOMPARE(service_->calls[1].replaces, 41u);
    QCOMPARE(service_->calls[1].body, QStringLiteral("2 files could not be uploaded: a.html, b.html"));

    auto* notifications = window_->frame->findChild<DbusNotifications*>();
    QVERIFY(notifications != nullptr);
    QSignalSpy closed(notifications, &DesktopNotifications::closed);
    // The foreign closing is sent first, so it reaches the window ahead of ours; only one closed
    // signal is expected.
    service_->Emit("NotificationClosed", 7, 1u);   // another program's
    service_->Emit("NotificationClosed", 41, 1u);  // ours, expired
    QVERIFY(closed.wait(10000));
    QCOMPARE(closed.size(), 1);
    Raise({GivenUp("/site/c.html")});
    QVERIFY(WaitForCalls(3));
    // After the closing it starts over: 0 asks for a new notification, and a.html and b.html are
    // no longer counted.
    QCOMPARE(service_->calls[2].replaces, 0u);
    QCOMPARE(service_->calls[2].body, QStringLiteral("1 file could not be uploaded: c.html"));
}

void DbusNotificationsTest::namesAreNotMarkup() {
    // Once the service says it reads markup, the body must be escaped. The ampersand already in
    // the name is escaped as well, so "&amp;" arrives as "&amp;amp;" and is shown as it was
    // written.
    service_->capabilities << QStringLiteral("body-markup");
    Raise({GivenUp("/site/<b>&amp;.html")});
    QVERIFY(WaitForCalls(1));
    QCOMPARE(service_->calls[0].body,
             QStringLiteral("1 file could not be uploaded: &lt;b&gt;&amp;amp;.html"));
}

void DbusNotificationsTest::withoutTheServiceTheFallbackShowsIt() {
    // Only the name goes; the object and the connection stay, so registering the name again
    // further down is enough to bring the service back.
    QVERIFY(QDBusConnection(kFakeConnection).unregisterService(QLatin1String(kNotificationsService)));
    auto* fallback = new RecordingNotifications;
    // A notifier of the test's own, beside the window's, so that its fallback can be looked into.
    DbusNotifications notifications(fallback);
    QSignalSpy clicked(&notifications, &DesktopNotifications::clicked);
    notifications.Show(QStringLiteral("Uploads failed"),
                       QStringLiteral("1 file could not be uploaded: a.html"));
    QVERIFY(QTest::qWaitFor([&] { return !fallback->shown.isEmpty(); }, 10000));
    QCOMPARE(fallback->shown.size(), 1);
    QCOMPARE(fallback->shown[0].title, QStringLiteral("Uploads failed"));
    QCOMPARE(fallback->shown[0].body, QStringLiteral("1 file could not be uploaded: a.html"));
    emit fallback->clicked();  // the balloon's click is the notification's click
    QCOMPARE(clicked.size(), 1);

    // The service came (back): it is asked again rather than written off.
    QVERIFY(QDBusConnection(kFakeConnection).registerService(QLatin1String(kNotificationsService)));
    notifications.Show(QStringLiteral("Uploads failed"),
                       QStringLiteral("1 file could not be uploaded: b.html"));
    QVERIFY(WaitForCalls(1));
    // Still 1: the second text went to the service and not to the fallback as well.
    QCOMPARE(fallback->shown.size(), 1);
}

void DbusNotificationsTest::theEngineAlertsReachTheDesktop() {
    // A server that refuses every file, and a folder that goes away: from the engine's threads
    // through the window to the desktop.
    auto server = test::FtpTestServer::StartPyftpdlib({.storReply = 550});
    QVERIFY(StoreAccount(*window_->store, "Site", test::AccountFor(server->Login())));
    const QString site = window_->Path(QStringLiteral("site"));
    QVERIFY(QDir().mkpath(site));
    WatchList tasks;
    Task task;
    task.name = "site";
    task.source = {site.toStdString(), true};
    task.account = "Site";
    task.remoteFolder = "/";
    task.includePatterns = "*";
    tasks.Append(task);
    const QString project = window_->Path(QStringLiteral("p.hwdprj"));
    QVERIFY(SaveProjectFile(project.toStdString(), tasks));
    QVERIFY(window_->doc->OpenDocumentFile(project));
    // The file may be written only once the folder is watched, so that it counts as a change and
    // not as something already there.
    QTRY_COMPARE(window_->doc->Session().Watcher().Status().folders.size(), std::size_t{1});

    test::WriteLocalFile((site + QStringLiteral("/a.html")).toStdString(), "a");
    QVERIFY(WaitForCalls(1));
    QCOMPARE(service_->calls.last().summary, QStringLiteral("Uploads failed"));
    QCOMPARE(service_->calls.last().body, QStringLiteral("1 file could not be uploaded: a.html"));

    QVERIFY(QDir(site).removeRecursively());
    const QString both = QStringLiteral("1 file could not be uploaded: a.html\nFolder not watched: ") + site;
    // Compares the latest text and not a number of calls, since several notifications may lead up
    // to it. The failed file must still be named beside the lost folder.
    QVERIFY2(QTest::qWaitFor([&] { return service_->calls.last().body == both; }, 20000),
             qPrintable(service_->calls.last().body));
    // Closed here while the server object still exists, and not left to cleanup, which runs after
    // it has gone.
    window_->doc->SetModifiedFlag(false);
    window_->doc->CloseDocument();
}

QTEST_MAIN(DbusNotificationsTest)
#include "dbus_notifications_test.moc"
