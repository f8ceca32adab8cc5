/*
 * Carries alerts from the gatherer to the desktop. Add() hands each one over and sets the timer to
 * the moment the gatherer names; Deliver() then takes what is due, has it summed up and shows it.
 * A click or a close makes the gatherer forget.
 */
#include "gui/desktop/notification_centre.h"

#include <QString>
#include <algorithm>

#include "gui/desktop/desktop_notifications.h"
#include "platform/app_settings.h"
#include "upload/alert_summary.h"

namespace harrowdale::gui {

NotificationCentre::NotificationCentre(AppSettings& settings, DesktopNotifications& desktop, QObject* parent)
    : QObject(parent), settings_(settings), desktop_(desktop) {
    due_.setSingleShot(true);
    connect(&due_, &QTimer::timeout, this, &NotificationCentre::Deliver);
    connect(&desktop_, &DesktopNotifications::clicked, this, [this] {
        // Before the signal, so whatever activated() sets off finds the gatherer already reset.
        gatherer_.Forget();
        emit activated();
    });
    connect(&desktop_, &DesktopNotifications::closed, this, [this] { gatherer_.Forget(); });
}

void NotificationCentre::Add(const UploadAlert& alert) {
    const auto now = AlertGatherer::Clock::now();
    if (const auto due = gatherer_.Add(alert, now)) {
        // The due time may already have passed, and a timer takes no negative wait. Starting it
        // again replaces the earlier wait.
        due_.start(std::max(std::chrono::duration_cast<std::chrono::milliseconds>(*due - now),
                            std::chrono::milliseconds(0)));
    }
}

void NotificationCentre::Deliver() {
    const std::vector<UploadAlert> shown =
        gatherer_.TakeDue(AlertGatherer::Clock::now(), settings_.ShowNotifications());
    if (shown.empty()) {
        return;
    }
    const AlertSummary summary = SummariseAlerts(shown);
    desktop_.Show(QString::fromStdString(summary.title), QString::fromStdString(summary.body));
}

}  // namespace harrowdale::gui
