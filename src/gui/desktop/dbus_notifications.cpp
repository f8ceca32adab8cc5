/*
 * Passes each text to the session bus's notification service, with at most one call in flight.
 * Show() only stores the text; Next() does what is still missing before it can go out: hook up the
 * signals, ask for the capabilities, then send. The reply handlers clear calling_ and go back to
 * Next(), which is how a text stored during a call gets its turn. current_ ties the service's
 * later signals to our own notification, and any failed call sends the text to fallback_.
 */
#include "gui/desktop/dbus_notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace harrowdale::gui {
namespace {

// The icon and desktop entry names the .desktop file installs.
const QString kDesktopEntry = QStringLiteral("harrowdale");

QDBusMessage Call(const char* method) {
    return QDBusMessage::createMethodCall(QLatin1String(kNotificationsService),
                                          QLatin1String(kNotificationsPath),
                                          QLatin1String(kNotificationsInterface), QLatin1String(method));
}

}  // namespace

DbusNotifications::DbusNotifications(DesktopNotifications* fallback, QObject* parent)
    : DesktopNotifications(parent), fallback_(fallback) {
    // The fallback must not be null: it is used here and in FallBack() without a test.
    fallback_->setParent(this);
    connect(fallback_, &DesktopNotifications::clicked, this, &DesktopNotifications::clicked);
    connect(fallback_, &DesktopNotifications::closed, this, &DesktopNotifications::closed);
}

void DbusNotifications::Show(const QString& title, const QString& body) {
    // Overwrites a text not yet sent: with A in flight, B and then C arriving, only C follows A.
    waiting_ = Text(title, body);
    if (!calling_) {
        Next();
    }
}

void DbusNotifications::Next() {
    if (!waiting_) {
        return;
    }
    // The bus is first touched here, not when the window is built: a program that never has
    // anything to say never connects.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // The exchange empties waiting_ as it takes the text, so no later pass sends it again.
        FallBack(*std::exchange(waiting_, std::nullopt));
        return;
    }
    if (!listening_) {
        const QString service = QLatin1String(kNotificationsService);
        const QString path = QLatin1String(kNotificationsPath);
        const QString interface = QLatin1String(kNotificationsInterface);
        listening_ = bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                                 SLOT(OnActionInvoked(uint, QString))) &&
                     bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                                 SLOT(OnNotificationClosed(uint, uint)));
    }
    // The text stays in waiting_ while the question is out; the reply calls Next() again, which
    // then sends whatever is the latest.
    if (!markup_) {
        AskCapabilities();
    } else {
        Notify(*std::exchange(waiting_, std::nullopt));
    }
}

void DbusNotifications::AskCapabilities() {
    calling_ = true;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(Call("GetCapabilities")), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        // Not a plain delete: the watcher is still emitting the signal handled here.
        call->deleteLater();
        calling_ = false;
        QDBusPendingReply<QStringList> reply = *call;
        if (reply.isError()) {
            // No service: asked again next time, as one may have started by then.
            if (waiting_) {
                FallBack(*std::exchange(waiting_, std::nullopt));
            }
            return;
        }
        markup_ = reply.value().contains(QStringLiteral("body-markup"));
        Next();
    });
}

void DbusNotifications::Notify(const Text& text) {
    // File and folder names are the user's, and a server that reads markup would take "<" or "&"
    // in them as its own.
    const QString body = *markup_ ? text.second.toHtmlEscaped() : text.second;
    QDBusMessage message = Call("Notify");
    // The bus signature is built from these C++ types, so current_ must stay unsigned and -1 a
    // plain int. An id of 0 replaces nothing, the action list is pairs of key and label, and -1
    // leaves the display time to the service.
    message << QStringLiteral("Harrowdale") << current_ << kDesktopEntry << text.first << body
            << QStringList{QStringLiteral("default"), QStringLiteral("Show transfers")}
            << QVariantMap{{QStringLiteral("desktop-entry"), kDesktopEntry}} << -1;
    calling_ = true;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    // The text is captured by value, as the caller's reference may be gone when the reply comes.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, text](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        calling_ = false;
        QDBusPendingReply<uint> reply = *call;
        if (reply.isError()) {
            // Forgets both id and capabilities, so the next text asks whatever service is running
            // by then.
            current_ = 0;
            markup_.reset();
            FallBack(text);
        } else {
            current_ = reply.value();
        }
        Next();
    });
}

void DbusNotifications::FallBack(const Text& text) {
    fallback_->Show(text.first, text.second);
}

void DbusNotifications::OnActionInvoked(uint id, const QString& action) {
    // Signals about other notifications are left out by the id; 0 means none of ours is up.
    if (id != 0 && id == current_ && action == QLatin1String("default")) {
        emit clicked();
    }
}

void DbusNotifications::OnNotificationClosed(uint id, uint /*reason*/) {
    if (id != 0 && id == current_) {
        // Cleared before the signal, so a Show() made from a slot starts a new notification
        // instead of naming the closed one.
        current_ = 0;
        emit closed();
    }
}

}  // namespace harrowdale::gui
