#pragma once

// What the notification tests share: a stand-in for the desktop that keeps every notification it
// is asked to show, and alerts as the engine raises them.

#include <QList>

#include "gui/desktop/alert_summary.h"
#include "gui/desktop/desktop_notifications.h"
#include "upload/upload_alert.h"

namespace harrowdale::guitest {

class RecordingNotifications : public gui::DesktopNotifications {
public:
    void Show(const QString& title, const QString& body) override { shown.append({title, body}); }
    QList<gui::AlertSummary> shown;
};

inline UploadAlert GivenUp(const char* file) {
    return {UploadAlertKind::GivenUp, file, "550 Permission denied"};
}
inline UploadAlert Unreachable(const char* account) {
    return {UploadAlertKind::Unreachable, account, "Cannot connect"};
}
inline UploadAlert Unwatched(const char* folder) {
    return {UploadAlertKind::FolderUnwatched, folder, "No such folder"};
}

}  // namespace harrowdale::guitest
