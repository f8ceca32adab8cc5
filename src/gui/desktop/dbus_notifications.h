#pragma once

// Notifications through the desktop's notification service (org.freedesktop.Notifications on the
// session bus). Each one offers the "default" action, so a click on it is reported; a new one
// replaces the one still up. Where the bus or the service is missing, or a call fails, the text
// goes to the fallback instead (the tray's balloon), so a failure is never silently lost.
//
// Every call is asynchronous: the window never waits for the bus.

#include <QString>
#include <optional>
#include <utility>

#include "gui/desktop/desktop_notifications.h"

class QDBusPendingCallWatcher;

namespace harrowdale::gui {

inline const char kNotificationsService[] = "org.freedesktop.Notifications";
inline const char kNotificationsPath[] = "/org/freedesktop/Notifications";
inline const char kNotificationsInterface[] = "org.freedesktop.Notifications";

class DbusNotifications : public DesktopNotifications {
    Q_OBJECT
public:
    // Takes `fallback` as a child; its clicks and closes are reported as this one's.
    explicit DbusNotifications(DesktopNotifications* fallback, QObject* parent = nullptr);

    void Show(const QString& title, const QString& body) override;

private slots:
    void OnActionInvoked(uint id, const QString& action);
    void OnNotificationClosed(uint id, uint reason);

private:
    using Text = std::pair<QString, QString>;

    void Next();
    void AskCapabilities();
    void Notify(const Text& text);
    void FallBack(const Text& text);

    DesktopNotifications* fallback_;
    bool listening_ = false;
    bool calling_ = false;         // a call to the service has not been answered yet
    std::optional<Text> waiting_;  // the latest text, sent when the call in flight has been answered
    std::optional<bool> markup_;   // whether the service reads bodies as markup; unknown until asked
    uint current_ = 0;             // the service's id of our notification still up
};

}  // namespace harrowdale::gui
