// The desktop program as a user runs it, on a private X server against a real FTP server: a saved
// file arrives, SIGTERM ends it in order, tray mode starts without a window, a second start hands
// its project to the running program, and the tray icon's menu and tooltip say and do what they
// should on a desktop whose notification area lives on the session bus.

#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/app_settings.h"
#include "platform/settings_store.h"
#include "support/ftp_servers.h"
#include "support/session_bus.h"
#include "support/virtual_display.h"

using namespace harrowdale;
using namespace harrowdale::guitest;

namespace {

// Runs harrowdale-cli with the test's settings folder; input goes to its stdin.
int Cli(const QString& config, const QStringList& args, const QByteArray& input = {}) {
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HARROWDALE_CONFIG_DIR"), config);
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(HARROWDALE_CLI_PATH), args);
    cli.write(input);
    // Gives the command end-of-file after the written bytes, so one that reads a password from
    // stdin does not wait for more.
    cli.closeWriteChannel();
    cli.waitForFinished(30000);
    if (cli.exitCode() != 0) {
        // The password travels through stdin and is not among the arguments, so it does not show
        // up in this message.
        qWarning() << args << cli.readAllStandardError();
    }
    return cli.exitCode();
}

class Desktop {
public:
    Desktop() {
        // Mode 0700, which the XDG rules require of a runtime folder.
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString Config() const { return dir_.filePath(QStringLiteral("config")); }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    VirtualDisplay& Screen() { return display_; }

    // The program with its own settings, runtime folder and display. Its output goes to a file so
    // a failing test can show it.
    std::unique_ptr<QProcess> Start(const QStringList& args) {
        // The caller owns the process. A QProcess that is destroyed while running kills its
        // program, so a check that fails early leaves none behind. In the tests it is declared
        // after the Desktop and therefore goes before the display and the folders.
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HARROWDALE_CONFIG_DIR"), Config());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env.insert(QStringLiteral("DISPLAY"), display_.Display());
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // An inherited platform such as offscreen would keep the windows away from the X server,
        // where the tests look for them.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process->setProcessEnvironment(env);
        // Error output joins standard output in the one buffer that the failure messages take with
        // readAll().
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QStringLiteral(HARROWDALE_GUI_PATH), args);
        return process;
    }

    // The running program's socket exists: it has finished starting.
    bool Listening() const {
        return !QDir(runtime_.path())
                    .entryList({QStringLiteral("harrowdale-*.sock")}, QDir::System)
                    .isEmpty();
    }

    // Opens the settings file again on each call. The tests call it after the program has ended,
    // when the path written on closing is in place.
    std::string LastDoc() {
        SettingsStore store(Config().toStdString() + "/harrowdale.reg");
        return AppSettings(store).LastDoc();
    }

    // An account for the server and a project with one task watching `site` into /public.
    QString MakeProject(const test::FtpTestServer& server, const QString& name) {
        const QString site = Path(name + QStringLiteral("-site"));
        QDir().mkpath(site);
        const auto login = server.Login();
        if (Cli(Config(),
                {QStringLiteral("account"), QStringLiteral("set"), QStringLiteral("local"),
                 QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                 QString::number(server.port()), QStringLiteral("--passive"), QStringLiteral("--username"),
                 QString::fromStdString(login.username), QStringLiteral("--password-stdin")},
                QByteArray::fromStdString(login.password) + "\n") != 0) {
            return {};
        }
        const QString project = Path(name + QStringLiteral(".hwdprj"));
        if (Cli(Config(), {QStringLiteral("project"), QStringLiteral("new"), project}) != 0 ||
            Cli(Config(), {QStringLiteral("project"), QStringLiteral("add-task"), project,
                           QStringLiteral("--name"), name, QStringLiteral("--source"), site,
                           QStringLiteral("--subfolders"), QStringLiteral("--account"),
                           QStringLiteral("local"), QStringLiteral("--remote"), QStringLiteral("/public")}) !=
                0) {
            return {};
        }
        return project;
    }

private:
    QTemporaryDir dir_;
    QTemporaryDir runtime_;
    VirtualDisplay display_;
};

// A fixture of tests/fixtures/tray that talks in lines on its stdout.
QByteArray WaitLine(QProcess& process) {
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(20000)) {
            return {};
        }
    }
    return process.readLine();
}

// A notification area on the test's display, so tray mode behaves as on a desktop that has one.
class TrayHost {
public:
    explicit TrayHost(const QString& displayName) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), displayName);
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(HARROWDALE_FIXTURES_DIR "/tray/tray_host.py")});
    }
    ~TrayHost() {
        process_.kill();
        process_.waitForFinished(3000);
    }
    bool WaitReady() { return WaitLine(process_).startsWith("ready"); }
    // The window id of the next icon that docks.
    QString WaitDocked() {
        QByteArray line = WaitLine(process_);
        return line.startsWith("docked ") ? QString::fromLatin1(line.mid(7).trimmed()) : QString();
    }

private:
    QProcess process_;
};

// The notification area of current desktops: icons and their menus on the session bus. Answers
// one line per command (see the fixture).
class StatusNotifierHost {
public:
    StatusNotifierHost() {
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(HARROWDALE_FIXTURES_DIR "/tray/status_notifier_host.py")});
    }
    ~StatusNotifierHost() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    bool WaitFor(const QByteArray& word) { return WaitLine(process_).startsWith(word); }
    QString Ask(const QByteArray& command) {
        process_.write(command + "\n");
        return QString::fromUtf8(WaitLine(process_).trimmed());
    }
    // Asks until the answer is `expected` (the program's state follows the engine once a second).
    // On failure `last` says what it answered last and what the host wrote to stderr.
    bool AskUntil(const QByteArray& command, const QString& expected, QString& last) {
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            last = Ask(command);
            if (last == expected) {
                return true;
            }
            QTest::qWait(250);
        }
        last = QStringLiteral("\"%1\", the host's errors: %2").arg(last, QString::fromUtf8(Errors()));
        return false;
    }
    QByteArray Errors() { return process_.readAllStandardError(); }

private:
    QProcess process_;
};

void Click(const QString& displayName, const QString& window) {
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), displayName);
    xdotool.setProcessEnvironment(env);
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("8"),
                   QStringLiteral("8"), QStringLiteral("click"), QStringLiteral("1")});
    xdotool.waitForFinished(10000);
}

// Waits for a visible window whose title matches; on failure says what the screen and the program
// showed instead.
bool WaitForWindow(Desktop& desktop, QProcess& program, const QString& title, QByteArray& why) {
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        if (!desktop.Screen().VisibleWindows(title).isEmpty()) {
            return true;
        }
        QTest::qWait(100);
    }
    why = "no visible window titled " + title.toUtf8() +
          "; visible: " + desktop.Screen().VisibleWindowNames().join(QLatin1String(" | ")).toUtf8() +
          "; program state " + QByteArray::number(program.state()) + ", output: " + program.readAll();
    return false;
}

// The process must be running when this is called. A program that does not handle SIGTERM is ended
// by the signal, and Qt reports that as CrashExit. A normal exit with code 0 therefore shows that
// it caught the signal and returned from main in its own way.
bool EndsInOrder(QProcess& process) {
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (!process.waitForFinished(30000)) {
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace

class DesktopE2eTest : public QObject {
    Q_OBJECT
private slots:
    void savedFileArrivesAndSigtermEndsInOrder();
    void trayStartHasNoWindowAndSecondStartHandsOver();
    void trayMenuAndTooltipFollowTheUploads();
};

void DesktopE2eTest::savedFileArrivesAndSigtermEndsInOrder() {
    Desktop desktop;
    if (!desktop.Screen().Started()) {
        QFAIL(qPrintable(desktop.Screen().Error()));
    }
    auto server = test::FtpTestServer::StartPyftpdlib();
    const QString project = desktop.MakeProject(*server, QStringLiteral("site"));
    QVERIFY(!project.isEmpty());

    auto program = desktop.Start({project});
    QByteArray why;
    QVERIFY2(WaitForWindow(desktop, *program, QStringLiteral("^site.hwdprj - Harrowdale$"), why),
             why.constData());
    QVERIFY(desktop.Listening());

    QFile page(desktop.Path(QStringLiteral("site-site/index.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<h1>hello from the desktop</h1>\n");
    page.close();
    const std::string arrived = server->LocalPath("/public/index.html");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QString::fromStdString(arrived)) &&
                                 test::ReadLocalFile(arrived) == "<h1>hello from the desktop</h1>\n",
                             20000);

    QVERIFY2(EndsInOrder(*program), program->readAll().constData());
    QCOMPARE(QString::fromStdString(desktop.LastDoc()), project);
}

void DesktopE2eTest::trayStartHasNoWindowAndSecondStartHandsOver() {
    Desktop desktop;
    if (!desktop.Screen().Started()) {
        QFAIL(qPrintable(desktop.Screen().Error()));
    }
    auto server = test::FtpTestServer::StartPyftpdlib();
    const QString first = desktop.MakeProject(*server, QStringLiteral("first"));
    const QString second = desktop.MakeProject(*server, QStringLiteral("second"));
    QVERIFY(!first.isEmpty() && !second.isEmpty());

    TrayHost tray(desktop.Screen().Display());
    QVERIFY(tray.WaitReady());

    auto program = desktop.Start({QStringLiteral("-tray"), first});
    const QString icon = tray.WaitDocked();
    QVERIFY2(!icon.isEmpty(), program->readAll().constData());
    QTRY_VERIFY_WITH_TIMEOUT(desktop.Listening(), 20000);
    // Give a window that should not be there every chance to appear.
    QTest::qWait(1500);
    QCOMPARE(desktop.Screen().VisibleWindows(QStringLiteral(" - Harrowdale$")), QStringList());
    QCOMPARE(program->state(), QProcess::Running);

    // A click on the icon brings the window.
    QByteArray why;
    Click(desktop.Screen().Display(), icon);
    QVERIFY2(WaitForWindow(desktop, *program, QStringLiteral("^first.hwdprj - Harrowdale$"), why),
             why.constData());

    auto again = desktop.Start({second});
    QVERIFY(again->waitForFinished(20000));
    QCOMPARE(again->exitStatus(), QProcess::NormalExit);
    QCOMPARE(again->exitCode(), 0);

    // The running program opened the project and came forward.
    QVERIFY2(WaitForWindow(desktop, *program, QStringLiteral("^second.hwdprj - Harrowdale$"), why),
             why.constData());
    QVERIFY2(EndsInOrder(*program), program->readAll().constData());
    QCOMPARE(QString::fromStdString(desktop.LastDoc()), second);
}

void DesktopE2eTest::trayMenuAndTooltipFollowTheUploads() {
    // The test's own bus, with the notification area on it; nothing reaches a real desktop.
    test::PrivateSessionBus bus;
    Desktop desktop;
    if (!desktop.Screen().Started()) {
        QFAIL(qPrintable(desktop.Screen().Error()));
    }
    auto server = test::FtpTestServer::StartPyftpdlib();
    const QString project = desktop.MakeProject(*server, QStringLiteral("site"));
    QVERIFY(!project.isEmpty());
    StatusNotifierHost tray;
    QVERIFY2(tray.WaitFor("ready"), tray.Errors().constData());

    auto program = desktop.Start({QStringLiteral("-tray"), project});
    QVERIFY2(tray.WaitFor("registered"), program->readAll().constData());
    QString last;
    const QString dash = QStringLiteral(" \u2014 ");
    QVERIFY2(
        tray.AskUntil("tip", QStringLiteral("tip Harrowdale") + dash + QStringLiteral("all uploaded"), last),
        qPrintable(last));
    // Menus on the bus mark the mnemonic with "_".
    QCOMPARE(tray.Ask("menu"),
             QStringLiteral("menu _Show Harrowdale|_Pause|_Retry now (off)|-|E_xit Harrowdale"));
    const QString plainIcon = tray.Ask("icon");

    // Paused from the menu: the tooltip says so and the entry turns into Resume.
    QCOMPARE(tray.Ask("click _Pause"), QStringLiteral("clicked _Pause"));
    QVERIFY2(tray.AskUntil("tip", QStringLiteral("tip Harrowdale") + dash + QStringLiteral("paused"), last),
             qPrintable(last));
    QCOMPARE(tray.Ask("menu"),
             QStringLiteral("menu _Show Harrowdale|Res_ume|_Retry now (off)|-|E_xit Harrowdale"));
    QCOMPARE(tray.Ask("click Res_ume"), QStringLiteral("clicked Res_ume"));
    QVERIFY2(
        tray.AskUntil("tip", QStringLiteral("tip Harrowdale") + dash + QStringLiteral("all uploaded"), last),
        qPrintable(last));

    // The server goes away while a file is saved: the file waits, the icon carries its mark and
    // Retry now can be chosen.
    server->Stop();
    QFile page(desktop.Path(QStringLiteral("site-site/index.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<h1>back again</h1>\n");
    page.close();
    QVERIFY2(
        tray.AskUntil(
            "tip", QStringLiteral("tip Harrowdale") + dash + QStringLiteral("1 file waiting to retry"), last),
        qPrintable(last));
    QCOMPARE(tray.Ask("menu"), QStringLiteral("menu _Show Harrowdale|_Pause|_Retry now|-|E_xit Harrowdale"));
    QVERIFY(tray.Ask("icon") != plainIcon);

    // The server is back; Retry now sends the file and everything is as before.
    server->Restart();
    QCOMPARE(tray.Ask("click _Retry now"), QStringLiteral("clicked _Retry now"));
    const std::string arrived = server->LocalPath("/public/index.html");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QString::fromStdString(arrived)) &&
                                 test::ReadLocalFile(arrived) == "<h1>back again</h1>\n",
                             30000);
    QVERIFY2(
        tray.AskUntil("tip", QStringLiteral("tip Harrowdale") + dash + QStringLiteral("all uploaded"), last),
        qPrintable(last));
    QVERIFY2(tray.AskUntil("icon", plainIcon, last), qPrintable(last));

    // Show Harrowdale brings the window; Exit ends the program, as nothing waits.
    QCOMPARE(tray.Ask("click _Show Harrowdale"), QStringLiteral("clicked _Show Harrowdale"));
    QByteArray why;
    QVERIFY2(WaitForWindow(desktop, *program, QStringLiteral("^site.hwdprj - Harrowdale$"), why),
             why.constData());
    QCOMPARE(tray.Ask("click E_xit Harrowdale"), QStringLiteral("clicked E_xit Harrowdale"));
    QVERIFY2(program->waitForFinished(30000), program->readAll().constData());
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
}

QTEST_MAIN(DesktopE2eTest)
#include "desktop_e2e_test.moc"
