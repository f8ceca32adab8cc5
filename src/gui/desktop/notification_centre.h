#pragma once

// Turns the engine's alerts into desktop notifications: the gathering and its timing are the
// engine's AlertGatherer, driven here by a timer on the UI thread.
//
// Whether notifications are wanted is read when one is due, so a change in Settings applies at
// once; what was gathered while they are off is dropped.

#include <QObject>
#include <QTimer>
#include <chrono>

#include "upload/alert_gatherer.h"
#include "upload/upload_alert.h"

namespace harrowdale {
class AppSettings;
}

namespace harrowdale::gui {

class DesktopNotifications;

class NotificationCentre : public QObject {
    Q_OBJECT
public:
    using Timing = AlertGatherer::Timing;

    // `settings` and `desktop` must outlive the centre.
    NotificationCentre(AppSettings& settings, DesktopNotifications& desktop, QObject* parent = nullptr);

    void SetTiming(Timing timing) { gatherer_.SetTiming(timing); }

public slots:
    // On the UI thread.
    void Add(const harrowdale::UploadAlert& alert);

signals:
    // The user clicked the notification.
    void activated();

private:
    void Deliver();

    AppSettings& settings_;
    DesktopNotifications& desktop_;
    AlertGatherer gatherer_;
    QTimer due_;
};

}  // namespace harrowdale::gui
