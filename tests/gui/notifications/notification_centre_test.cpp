// The grouping of alerts into notifications, behind a recording stand-in for the desktop: a burst
// is one notification with the right words, the setting is read when one is due, a later burst
// replaces the one still up with a summary of both, and an alert raised on an engine thread
// reaches the UI thread. The words for each mix of alerts are the engine's own test.

#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "gui/desktop/notification_centre.h"
#include "gui/desktop/window_notifier.h"
#include "platform/app_settings.h"
#include "platform/settings_store.h"
#include "support/recording_notifications.h"

using namespace harrowdale;
using namespace harrowdale::gui;
using namespace harrowdale::guitest;
using namespace std::chrono_literals;

class NotificationCentreTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void aBurstIsOneNotification();
    void theSettingIsReadWhenTheNotificationIsDue();
    void aLaterBurstReplacesTheOneStillUpUntilItIsGone();
    void burstsCloseTogetherWaitForTheGap();
    void anAlertFromAnEngineThreadArrivesOnTheUiThread();

private:
    void Add(const std::vector<UploadAlert>& alerts);
    bool WaitForShown(int count) {
        return QTest::qWaitFor([&] { return desktop_->shown.size() >= count; }, 10000);
    }

    QTemporaryDir config_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<RecordingNotifications> desktop_;
    std::unique_ptr<NotificationCentre> centre_;
};

void NotificationCentreTest::initTestCase() {
    QVERIFY(config_.isValid());
    qputenv("HARROWDALE_CONFIG_DIR", config_.path().toLocal8Bit());
}

void NotificationCentreTest::init() {
    store_ =
        std::make_unique<SettingsStore>(config_.filePath(QStringLiteral("harrowdale.reg")).toStdString());
    settings_ = std::make_unique<AppSettings>(*store_);
    QVERIFY(settings_->SetShowNotifications(true));
    desktop_ = std::make_unique<RecordingNotifications>();
    centre_ = std::make_unique<NotificationCentre>(*settings_, *desktop_);
    centre_->SetTiming({50ms, 0ms});
}

void NotificationCentreTest::cleanup() {
    centre_.reset();
    desktop_.reset();
}

void NotificationCentreTest::Add(const std::vector<UploadAlert>& alerts) {
    for (const UploadAlert& alert : alerts) {
        centre_->Add(alert);
    }
}

void NotificationCentreTest::aBurstIsOneNotification() {
    std::vector<UploadAlert> burst;
    for (int i = 0; i < 400; ++i) {
        burst.push_back(GivenUp(qPrintable(QStringLiteral("/site/page%1.html").arg(i))));
    }
    burst.push_back(Unreachable("Main"));
    Add(burst);
    QVERIFY(desktop_->shown.isEmpty());  // gathering first, even for hundreds
    QVERIFY(WaitForShown(1));
    QTest::qWait(200);
    QCOMPARE(desktop_->shown.size(), 1);
    QCOMPARE(desktop_->shown[0].title, QStringLiteral("Uploads failed"));
    QCOMPARE(desktop_->shown[0].body,
             QStringLiteral("The server cannot be reached: Main\n"
                            "400 files could not be uploaded: page0.html, page1.html, "
                            "page2.html, …"));
}

void NotificationCentreTest::theSettingIsReadWhenTheNotificationIsDue() {
    // Switched off after the alerts came, before they were due: nothing, and they are not kept.
    Add({GivenUp("/s/off.html")});
    QVERIFY(settings_->SetShowNotifications(false));
    QTest::qWait(300);
    QVERIFY(desktop_->shown.isEmpty());

    QVERIFY(settings_->SetShowNotifications(true));
    Add({GivenUp("/s/on.html")});
    QVERIFY(WaitForShown(1));
    QCOMPARE(desktop_->shown[0].body, QStringLiteral("1 file could not be uploaded: on.html"));
}

void NotificationCentreTest::aLaterBurstReplacesTheOneStillUpUntilItIsGone() {
    QSignalSpy activated(centre_.get(), &NotificationCentre::activated);
    Add({GivenUp("/s/a.html"), GivenUp("/s/b.html")});
    QVERIFY(WaitForShown(1));

    // Still up: the next one takes its place and says everything, or a.html and b.html would be
    // lost from the screen.
    Add({Unwatched("/blog")});
    QVERIFY(WaitForShown(2));
    QCOMPARE(desktop_->shown[1].body,
             QStringLiteral("2 files could not be uploaded: a.html, b.html\nFolder not watched: /blog"));

    // Gone from the screen: the next one starts afresh.
    emit desktop_->closed();
    Add({GivenUp("/s/c.html")});
    QVERIFY(WaitForShown(3));
    QCOMPARE(desktop_->shown[2].body, QStringLiteral("1 file could not be uploaded: c.html"));

    // A click asks for the window, and the user has seen what it said.
    emit desktop_->clicked();
    QCOMPARE(activated.size(), 1);
    Add({GivenUp("/s/d.html")});
    QVERIFY(WaitForShown(4));
    QCOMPARE(desktop_->shown[3].body, QStringLiteral("1 file could not be uploaded: d.html"));
}

void NotificationCentreTest::burstsCloseTogetherWaitForTheGap() {
    centre_->SetTiming({50ms, std::chrono::hours(1)});
    Add({GivenUp("/s/a.html")});
    QVERIFY(WaitForShown(1));
    Add({GivenUp("/s/b.html")});
    QTest::qWait(300);
    QCOMPARE(desktop_->shown.size(), 1);
}

void NotificationCentreTest::anAlertFromAnEngineThreadArrivesOnTheUiThread() {
    QObject context;
    std::vector<UploadAlert> received;
    QThread* receivedOn = nullptr;
    auto notifier = std::make_shared<WindowNotifier>(&context, [&](const UploadAlert& alert) {
        received.push_back(alert);
        receivedOn = QThread::currentThread();
    });
    std::thread engine([&] {
        notifier->Alert(Unwatched("/site"));
        notifier->Alert(GivenUp("/site/a.html"));
    });
    engine.join();
    notifier.reset();  // the engine let go of it; what it posted still arrives
    QVERIFY(received.empty());
    QVERIFY(QTest::qWaitFor([&] { return received.size() == 2; }, 10000));
    QCOMPARE(receivedOn, QThread::currentThread());
    QCOMPARE(received[0].subject, std::string("/site"));
    QCOMPARE(received[1].kind, UploadAlertKind::GivenUp);
}

QTEST_MAIN(NotificationCentreTest)
#include "notification_centre_test.moc"
