#pragma once

// Turns the engine's alerts into notifications a person can live with. The first alert opens a
// short gathering window; when it closes, one notification sums up everything gathered, so a burst
// of hundreds of failures is one notification. While that notification is still up, a later burst
// replaces it with a summary of both, so nothing the user has not seen yet drops off the screen;
// once it is gone, the next one starts afresh. Bursts that follow each other closely are held to a
// minimum gap, so the desktop does not flash a new notification every few seconds.
//
// Whether notifications are wanted is read when one is due, so a change in Settings applies at
// once; what was gathered while they are off is dropped.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <vector>

#include "upload/upload_alert.h"

namespace harrowdale {
class AppSettings;
}

namespace harrowdale::gui {

class DesktopNotifications;

class NotificationCentre : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds gather{2000};
        std::chrono::milliseconds minimumGap{10000};
    };

    // `settings` and `desktop` must outlive the centre.
    NotificationCentre(AppSettings& settings, DesktopNotifications& desktop, QObject* parent = nullptr);

    void SetTiming(Timing timing) { timing_ = timing; }

public slots:
    // On the UI thread.
    void Add(const harrowdale::UploadAlert& alert);

signals:
    // The user clicked the notification.
    void activated();

private:
    void Deliver();
    void Forget() { onScreen_.clear(); }

    AppSettings& settings_;
    DesktopNotifications& desktop_;
    Timing timing_;
    QTimer due_;
    QElapsedTimer sinceShown_;
    std::vector<UploadAlert> gathered_;  // not shown yet
    std::vector<UploadAlert> onScreen_;  // what the notification still up sums up
};

}  // namespace harrowdale::gui
