/*
 * Shows texts through the tray icon and reports their end itself: a click stops the timer and
 * emits clicked(), otherwise the timer running out emits closed().
 */
#include "gui/desktop/tray_balloon.h"

#include <QSystemTrayIcon>

#include "gui/desktop/tray.h"

namespace harrowdale::gui {
namespace {

constexpr int kShownMs = 10000;

}  // namespace

TrayBalloon::TrayBalloon(Tray& tray, QObject* parent) : DesktopNotifications(parent), tray_(tray) {
    shown_.setSingleShot(true);
    connect(&shown_, &QTimer::timeout, this, &DesktopNotifications::closed);
    connect(&tray_, &Tray::messageClicked, this, [this] {
        shown_.stop();
        emit clicked();
    });
}

void TrayBalloon::Show(const QString& title, const QString& body) {
    if (!tray_.Exists() || !Tray::Available()) {
        return;
    }
    tray_.Icon()->showMessage(title, body, QSystemTrayIcon::Warning, kShownMs);
    // Restarts the time for a new balloon, so the replaced one reports no close.
    shown_.start(kShownMs);
}

}  // namespace harrowdale::gui
