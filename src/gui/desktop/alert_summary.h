#pragma once

// The words of one notification for a group of alerts: a title, and a body with one line for each
// kind of alert present ("3 files could not be uploaded: a.html, b.css, c.js, …"). The same
// subject raised twice counts once.

#include <QString>
#include <vector>

#include "upload/upload_alert.h"

namespace harrowdale::gui {

struct AlertSummary {
    QString title;
    QString body;
};

AlertSummary SummariseAlerts(const std::vector<UploadAlert>& alerts);

}  // namespace harrowdale::gui
