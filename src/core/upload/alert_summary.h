#pragma once

// The words of one notification for a group of alerts: a title, and a body with one line for each
// kind of alert present ("3 files could not be uploaded: a.html, b.css, c.js, …"). The same
// subject raised twice counts once. Plain UTF-8 text: a front that shows markup escapes it.

#include <string>
#include <vector>

#include "upload/upload_alert.h"

namespace harrowdale {

struct AlertSummary {
    std::string title;
    std::string body;
};

AlertSummary SummariseAlerts(const std::vector<UploadAlert>& alerts);

}  // namespace harrowdale
