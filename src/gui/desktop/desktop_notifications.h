#pragma once

// Where the window's notifications go: the desktop's notification service, the tray's balloon, or
// a test's own recorder. One notification at a time: a new one takes the place of the one still
// shown.

#include <QObject>
#include <QString>

namespace harrowdale::gui {

class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Shows the notification, in place of the previous one while that one is still up. Returns at
    // once: whatever it has to ask of the desktop is answered later.
    virtual void Show(const QString& title, const QString& body) = 0;

signals:
    // The user clicked the notification.
    void clicked();
    // The notification left the screen (expired, dismissed or clicked away): the next one is new.
    void closed();
};

}  // namespace harrowdale::gui
