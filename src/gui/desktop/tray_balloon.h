#pragma once

// Notifications as the tray icon's balloon, for a desktop whose notification area has no
// notification service beside it. Nothing shows while the program has no tray icon.

#include <QTimer>

#include "gui/desktop/desktop_notifications.h"

namespace harrowdale::gui {

class Tray;

class TrayBalloon : public DesktopNotifications {
    Q_OBJECT
public:
    // `tray` must outlive the balloon.
    explicit TrayBalloon(Tray& tray, QObject* parent = nullptr);

    void Show(const QString& title, const QString& body) override;

private:
    Tray& tray_;
    // A balloon says nothing when it goes away: it is taken as gone when its time is up.
    QTimer shown_;
};

}  // namespace harrowdale::gui
