#include "gui/desktop/notification_centre.h"

#include <algorithm>

#include "gui/desktop/alert_summary.h"
#include "gui/desktop/desktop_notifications.h"
#include "platform/app_settings.h"

namespace harrowdale::gui {

NotificationCentre::NotificationCentre(AppSettings& settings, DesktopNotifications& desktop, QObject* parent)
    : QObject(parent), settings_(settings), desktop_(desktop) {
    due_.setSingleShot(true);
    connect(&due_, &QTimer::timeout, this, &NotificationCentre::Deliver);
    connect(&desktop_, &DesktopNotifications::clicked, this, [this] {
        Forget();
        emit activated();
    });
    connect(&desktop_, &DesktopNotifications::closed, this, &NotificationCentre::Forget);
}

void NotificationCentre::Add(const UploadAlert& alert) {
    gathered_.push_back(alert);
    if (due_.isActive()) {
        return;
    }
    auto wait = timing_.gather;
    if (sinceShown_.isValid()) {
        const auto sinceShown = std::chrono::milliseconds(sinceShown_.elapsed());
        wait = std::max(wait, timing_.minimumGap - sinceShown);
    }
    due_.start(wait);
}

void NotificationCentre::Deliver() {
    if (gathered_.empty()) {
        return;
    }
    if (!settings_.ShowNotifications()) {
        gathered_.clear();
        return;
    }
    onScreen_.insert(onScreen_.end(), gathered_.begin(), gathered_.end());
    gathered_.clear();
    const AlertSummary summary = SummariseAlerts(onScreen_);
    sinceShown_.start();
    desktop_.Show(summary.title, summary.body);
}

}  // namespace harrowdale::gui
