// Start-up pieces that need no window: the command line and the hand-over to a running program.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "gui/app/command_line.h"
#include "gui/app/single_instance.h"

using namespace harrowdale::gui;

// Checks command-line parsing and the local-socket hand-over between two starts, without showing a
// window. initTestCase runs first and points XDG_RUNTIME_DIR at a temporary folder that the later
// tests share. The parsing rows feed one test function, while the socket tests build
// SingleInstance objects on different store paths, so a socket left by one test does not answer
// another. A listening instance reports a received path through openRequested, which the tests
// count with a signal spy.
class StartUpTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void traySwitchAndProject_data();
    void traySwitchAndProject();
    void secondStartHandsOverAnAbsolutePath();
    void staleSocketIsReplaced();
    void differentStoresDoNotMeet();
    void foreignRequestIsRefused();

private:
    // Removed from disk when the test object is destroyed. It has to outlive the single tests
    // because the environment variable keeps naming it for the whole run.
    QTemporaryDir runtime_;
};

void StartUpTest::initTestCase() { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path())); }

void StartUpTest::traySwitchAndProject_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<QString>("project");
    QTest::newRow("dash") << QStringList{QStringLiteral("-tray")} << true << QString();
    QTest::newRow("slash") << QStringList{QStringLiteral("/tray")} << true << QString();
    // The switch is matched exactly and with its case. A near miss such as this one leaves tray
    // mode off, and it does not become the project either.
    QTest::newRow("capitals") << QStringList{QStringLiteral("-TRAY")} << false << QString();
    QTest::newRow("two dashes") << QStringList{QStringLiteral("--tray")} << false << QString();
    QTest::newRow("more letters") << QStringList{QStringLiteral("-trays")} << false << QString();
    QTest::newRow("bare word is a project") << QStringList{QStringLiteral("tray")} << false << QStringLiteral("tray");
    QTest::newRow("project and switch") << QStringList{QStringLiteral("/srv/site.hwdprj"), QStringLiteral("-tray")}
                                        << true << QStringLiteral("/srv/site.hwdprj");
    QTest::newRow("first project wins") << QStringList{QStringLiteral("a.hwdprj"), QStringLiteral("b.hwdprj")}
                                        << false << QStringLiteral("a.hwdprj");
    QTest::newRow("unknown switch skipped") << QStringList{QStringLiteral("-x"), QStringLiteral("a.hwdprj")} << false
                                            << QStringLiteral("a.hwdprj");
}

void StartUpTest::traySwitchAndProject() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, tray);
    QFETCH(QString, project);
    // The rows leave out the program name, which the parser expects in front, as
    // QCoreApplication::arguments() delivers it.
    arguments.prepend(QStringLiteral("harrowdale"));
    CommandLine line = ParseCommandLine(arguments);
    QCOMPARE(line.trayMode, tray);
    QCOMPARE(line.project, project);
}

void StartUpTest::secondStartHandsOverAnAbsolutePath() {
    SingleInstance first(QStringLiteral("/tmp/store-a.reg"));
    QVERIFY(!first.HandOver(QString(), 200));  // nobody runs yet
    QVERIFY(first.Listen());
    QSignalSpy requests(&first, &SingleInstance::openRequested);

    // The second start runs on another thread, as it would be another process: its wait for the
    // answer must not stop the first program's event loop.
    bool handedOver = false;
    std::thread second([&] {
        SingleInstance other(QStringLiteral("/tmp/store-a.reg"));
        handedOver = other.HandOver(QStringLiteral("relative/site.hwdprj"));
    });
    // Waiting here runs the event loop, so the first instance can read the request and answer it.
    // Joining first would block the loop that the other thread is waiting for.
    QTRY_COMPARE(requests.size(), 1);
    second.join();
    QVERIFY(handedOver);
    // The path is made absolute before it is sent, because two starts can have different working
    // folders. From /work the signal carries /work/relative/site.hwdprj.
    QCOMPARE(requests[0][0].toString(), QDir::current().absoluteFilePath(QStringLiteral("relative/site.hwdprj")));

    // A start without a project still sends a request, with an empty string as its path.
    std::thread show([&] { handedOver = SingleInstance(QStringLiteral("/tmp/store-a.reg")).HandOver(QString()); });
    QTRY_COMPARE(requests.size(), 2);
    show.join();
    QVERIFY(handedOver);
    QCOMPARE(requests[1][0].toString(), QString());
}

void StartUpTest::staleSocketIsReplaced() {
    SingleInstance probe(QStringLiteral("/tmp/store-stale.reg"));
    // A socket file nobody listens on, as a program that was killed leaves it.
    {
        // Binding creates the socket file and closing the descriptor does not remove it, so the
        // file outlives this block.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(probe.SocketPath());
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    QVERIFY(QFile::exists(probe.SocketPath()));
    // The file alone must not count as a running program. Listen then has to succeed at the same
    // path, although a plain bind fails where a file already exists.
    QVERIFY(!probe.HandOver(QString(), 200));
    QVERIFY(probe.Listen());
    QVERIFY((QFile::permissions(probe.SocketPath()) & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup |
                                                      QFile::WriteGroup)) == 0);
}

void StartUpTest::differentStoresDoNotMeet() {
    SingleInstance a(QStringLiteral("/tmp/store-one.reg"));
    SingleInstance b(QStringLiteral("/tmp/store-two.reg"));
    QVERIFY(a.SocketPath() != b.SocketPath());
}

void StartUpTest::foreignRequestIsRefused() {
    SingleInstance first(QStringLiteral("/tmp/store-b.reg"));
    QVERIFY(first.Listen());
    QSignalSpy requests(&first, &SingleInstance::openRequested);
    QLocalSocket socket;
    socket.connectToServer(first.SocketPath());
    QVERIFY(socket.waitForConnected(1000));
    socket.write("rm -rf /\n");
    socket.flush();
    // The count is read only after the listener has dropped the connection. Checked earlier, it
    // would be zero simply because the request had not been read yet.
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(requests.size(), 0);
}

QTEST_MAIN(StartUpTest)
#include "start_up_test.moc"
