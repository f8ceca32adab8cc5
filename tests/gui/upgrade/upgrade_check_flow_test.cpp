// The window side of the upgrade check against a real local HTTPS endpoint: what the user is told
// for each answer, started by hand and at start-up; that the window keeps running while the
// server thinks; and that a second check while one runs does nothing.

#include <QDesktopServices>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "gui/desktop/message_boxes.h"
#include "gui/dialogs/upgrade/upgrade_check_flow.h"
#include "platform/app_settings.h"
#include "platform/settings_store.h"
#include "upgrade/upgrade_check.h"
#include "upgrade/version.h"

// The endpoint fixture of the engine's own upgrade tests, shared rather than written twice. moc
// reads no further than this file's own classes.
#ifndef Q_MOC_RUN
#include "integration/upgrade/version_server.cpp"
#endif

using namespace harrowdale;
using namespace harrowdale::gui;

namespace {

struct ShownBox {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
};

class RecordingMessages : public MessageBoxes {
public:
    QMessageBox::StandardButton Show(QWidget*, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton) override {
        shown.push_back({icon, title, text, buttons});
        return buttons.testFlag(QMessageBox::Yes) ? answer : QMessageBox::Ok;
    }
    std::vector<ShownBox> shown;
    QMessageBox::StandardButton answer = QMessageBox::No;
};

// Catches every address the program asks the desktop to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls() {
        for (const char* scheme : {"http", "https", "file", "ftp", "mailto"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    ~OpenedUrls() override {
        for (const char* scheme : {"http", "https", "file", "ftp", "mailto"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

}  // namespace

class UpgradeCheckFlowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void eachAnswerTellsTheUserItsOutcome_data();
    void eachAnswerTellsTheUserItsOutcome();
    void yesOpensOnlyTheWebPageOfTheNewerVersion();
    void windowKeepsRunningWhileTheServerThinksAndASecondCheckDoesNothing();

private:
    void UseEndpoint(const std::string& url) {
        QVERIFY(AppSettings(SettingsStore::Default()).SetUpgradeUrl(url));
    }
    // Runs the program's check and waits until it has spoken (or, silent, until it has ended).
    void RunAndWait(bool silent);

    QTemporaryDir config_;
    std::unique_ptr<test::VersionServer> server_;
    std::unique_ptr<test::TrustTestCertificate> trust_;
    std::unique_ptr<test::ScopedEnv> noProxy_;
    std::unique_ptr<test::ScopedEnv> noProxyUpper_;
    RecordingMessages messages_;
};

void UpgradeCheckFlowTest::initTestCase() {
    QVERIFY(config_.isValid());
    qputenv("HARROWDALE_CONFIG_DIR", config_.path().toLocal8Bit());
    // A proxy named in the environment must not stand between us and 127.0.0.1.
    noProxy_ = std::make_unique<test::ScopedEnv>("no_proxy", std::string("127.0.0.1,localhost"));
    noProxyUpper_ = std::make_unique<test::ScopedEnv>("NO_PROXY", std::string("127.0.0.1,localhost"));
    trust_ = std::make_unique<test::TrustTestCertificate>();
    server_ = test::VersionServer::Start();
}

void UpgradeCheckFlowTest::cleanupTestCase() {
    server_.reset();
}

void UpgradeCheckFlowTest::init() {
    messages_.shown.clear();
    messages_.answer = QMessageBox::No;
    SetMessages(&messages_);
}

void UpgradeCheckFlowTest::cleanup() {
    SetMessages(nullptr);
}

void UpgradeCheckFlowTest::RunAndWait(bool silent) {
    UpgradeCheckFlow flow;
    QSignalSpy finished(&flow, &UpgradeCheckFlow::finished);
    QVERIFY(flow.Start(nullptr, silent));
    QVERIFY(flow.IsRunning());
    QVERIFY(finished.wait(60'000));
    QVERIFY(!flow.IsRunning());
}

void UpgradeCheckFlowTest::eachAnswerTellsTheUserItsOutcome_data() {
    QTest::addColumn<QString>("answer");  // served at /answer/<row>; empty: the path alone decides
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QStringList>("texts");  // every box shown, in order; "*" matches any text
    QTest::addColumn<QList<int>>("icons");

    const QString own = QString::fromStdString(CKXVersion().ToString());
    const QString question =
        QStringLiteral(
            "Harrowdale 999.2.0 beta is available.  Would you like to visit the Harrowdale "
            "website for more information?\n\nYour current version is %1\n\n")
            .arg(own);
    const QString failed = QStringLiteral("Failed to find version information");
    const QString upToDate = QStringLiteral("Your software is already up to date.");
    const int info = QMessageBox::Information;
    const int none = QMessageBox::NoIcon;
    const int warning = QMessageBox::Warning;
    const QString newer =
        QStringLiteral("HWDVersion: 999.2.0 beta\r\nHWDUpgradeInfoURL: https://harrowdale.example/\r\n");
    const QString same = QStringLiteral("HWDVersion: %1\n").arg(own);

    QTest::newRow("newer") << newer << "/answer/newer" << false << QStringList{question} << QList<int>{info};
    QTest::newRow("newer at start-up")
        << newer << "/answer/newer" << true << QStringList{question} << QList<int>{info};
    QTest::newRow("same") << same << "/answer/same" << false << QStringList{upToDate} << QList<int>{info};
    QTest::newRow("same at start-up") << same << "/answer/same" << true << QStringList{} << QList<int>{};
    QTest::newRow("older") << "HWDVersion: 0.0.0\n"
                           << "/answer/older" << false << QStringList{upToDate} << QList<int>{info};
    QTest::newRow("no version line") << "XYZVersion: 9.0.0\n"
                                     << "/answer/other" << false << QStringList{failed} << QList<int>{none};
    QTest::newRow("no version line at start-up") << "XYZVersion: 9.0.0\n"
                                                 << "/answer/other" << true << QStringList{} << QList<int>{};
    QTest::newRow("words for a version")
        << "HWDVersion: soon\n"
        << "/answer/words" << false << QStringList{failed} << QList<int>{none};
    QTest::newRow("status 404") << QString() << "/status/404" << false << QStringList{failed}
                                << QList<int>{none};
    QTest::newRow("status 503 at start-up")
        << QString() << "/status/503" << true << QStringList{} << QList<int>{};
    // One failure, one box: what failed, then why.
    QTest::newRow("answer cut off") << QString() << "/cut" << false
                                    << QStringList{failed + QStringLiteral("\n\n*")} << QList<int>{warning};
    QTest::newRow("answer cut off at start-up")
        << QString() << "/cut" << true << QStringList{QStringLiteral("*")} << QList<int>{warning};
}

void UpgradeCheckFlowTest::eachAnswerTellsTheUserItsOutcome() {
    QFETCH(QString, answer);
    QFETCH(QString, path);
    QFETCH(bool, silent);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, icons);
    if (!answer.isNull()) {
        server_->SetAnswer(path.section(QLatin1Char('/'), 2).toStdString(), answer.toStdString());
    }
    UseEndpoint(server_->Url(path.toStdString()));
    RunAndWait(silent);

    QCOMPARE(static_cast<int>(messages_.shown.size()), texts.size());
    for (std::size_t i = 0; i < messages_.shown.size(); ++i) {
        const ShownBox& box = messages_.shown[i];
        QCOMPARE(box.title, QStringLiteral("Harrowdale"));
        QCOMPARE(static_cast<int>(box.icon), icons[static_cast<int>(i)]);
        if (texts[static_cast<int>(i)] == QStringLiteral("*")) {
            QVERIFY(!box.text.isEmpty());
        } else if (texts[static_cast<int>(i)].endsWith(QLatin1Char('*'))) {
            const QString start = texts[static_cast<int>(i)].chopped(1);
            QVERIFY2(box.text.startsWith(start) && box.text.size() > start.size(), qPrintable(box.text));
        } else {
            QCOMPARE(box.text, texts[static_cast<int>(i)]);
        }
        const bool isQuestion =
            box.icon == QMessageBox::Information && box.text.contains(QStringLiteral("?"));
        QCOMPARE(box.buttons, isQuestion ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    }
}

void UpgradeCheckFlowTest::yesOpensOnlyTheWebPageOfTheNewerVersion() {
    struct Case {
        const char* info;
        QMessageBox::StandardButton answer;
        const char* opened;  // nullptr: nothing is opened
    };
    const Case cases[] = {
        {"https://harrowdale.example/new", QMessageBox::Yes, "https://harrowdale.example/new"},
        {"http://harrowdale.example/new", QMessageBox::Yes, "http://harrowdale.example/new"},
        {"https://harrowdale.example/new", QMessageBox::No, nullptr},
        {"file:///etc/passwd", QMessageBox::Yes, nullptr},
        {"mailto:someone@example.com", QMessageBox::Yes, nullptr},
        {"", QMessageBox::Yes, nullptr},
    };
    for (const Case& c : cases) {
        OpenedUrls opened;
        messages_.shown.clear();
        messages_.answer = c.answer;
        server_->SetAnswer("offer", std::string("HWDVersion: 999.0.0\nHWDUpgradeInfoURL: ") + c.info + "\n");
        UseEndpoint(server_->Url("/answer/offer"));
        RunAndWait(false);
        QCOMPARE(messages_.shown.size(), std::size_t{1});
        if (c.opened == nullptr) {
            QVERIFY2(opened.urls.isEmpty(), c.info);
        } else {
            QCOMPARE(opened.urls, QList<QUrl>{QUrl(QString::fromLatin1(c.opened))});
        }
    }
}

void UpgradeCheckFlowTest::windowKeepsRunningWhileTheServerThinksAndASecondCheckDoesNothing() {
    // An endpoint that takes the connection and says nothing until the test lets it go. Were the
    // check run on the window's thread, RunUpgradeCheck would return only after the check had
    // ended and spoken; here it must return while the server still holds it, silent.
    QTcpServer endpoint;
    QVERIFY(endpoint.listen(QHostAddress::LocalHost));
    UseEndpoint("https://127.0.0.1:" + std::to_string(endpoint.serverPort()) + "/version.php?app=harrowdale");

    RunUpgradeCheck(nullptr, false);
    QVERIFY(endpoint.waitForNewConnection(60'000));
    QTcpSocket* held = endpoint.nextPendingConnection();
    QVERIFY(held != nullptr);

    // The user asks again while the server thinks: nothing new starts.
    RunUpgradeCheck(nullptr, false);
    RunUpgradeCheck(nullptr, true);
    QTest::qWait(200);
    QVERIFY(messages_.shown.empty());
    QVERIFY(!endpoint.hasPendingConnections());

    // The server gives up; the user hears of it once.
    held->abort();
    QTRY_COMPARE_WITH_TIMEOUT(messages_.shown.size(), std::size_t{1}, 60'000);
    QCOMPARE(messages_.shown[0].icon, QMessageBox::Warning);
    QVERIFY(messages_.shown[0].text.startsWith(QStringLiteral("Failed to find version information\n\n")));
    QTest::qWait(200);
    QCOMPARE(messages_.shown.size(), std::size_t{1});
    QVERIFY(!endpoint.hasPendingConnections());

    // Once it has ended the command works again.
    RunUpgradeCheck(nullptr, true);
    QVERIFY(endpoint.waitForNewConnection(60'000));
    endpoint.nextPendingConnection()->abort();
    QTRY_COMPARE_WITH_TIMEOUT(messages_.shown.size(), std::size_t{2}, 60'000);
    QCOMPARE(messages_.shown[1].icon, QMessageBox::Warning);
}

QTEST_MAIN(UpgradeCheckFlowTest)
#include "upgrade_check_flow_test.moc"
