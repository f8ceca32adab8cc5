#include "upload/alert_summary.h"

#include <cstddef>
#include <set>
#include <utility>

#include "platform/shown_name.h"

namespace harrowdale {
namespace {

// A notification is read in a glance: past this many names, the count says the rest.
constexpr std::size_t kNamesShown = 3;

// Five names a to e give "a, b, c, …"; exactly three are listed without the ellipsis.
std::string Names(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += names[i];
    }
    if (names.size() > kNamesShown) {
        text += ", …";
    }
    return text;
}

// The name is what a person recognises; the transfer list has the whole path.
std::string FileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return ShownName(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace

AlertSummary SummariseAlerts(const std::vector<UploadAlert>& alerts) {
    std::vector<std::string> files;
    std::vector<std::string> servers;
    std::vector<std::string> folders;
    // Each says in full what the user is to do, so it is shown as it is.
    std::vector<std::string> hostKeys;
    std::vector<std::string> held;  // whole lines: each says its count and task
    std::vector<std::string> secrets;
    std::vector<std::string> kept;  // whole lines: each names the file and its kept copy
    std::set<std::pair<UploadAlertKind, std::string>> seen;
    for (const UploadAlert& alert : alerts) {
        if (!seen.insert({alert.kind, alert.subject}).second) {
            continue;
        }
        switch (alert.kind) {
            case UploadAlertKind::GivenUp:
                files.push_back(FileName(alert.subject));
                break;
            case UploadAlertKind::Unreachable:
                servers.push_back(ShownName(alert.subject));
                break;
            case UploadAlertKind::FolderUnwatched:
                folders.push_back(ShownName(alert.subject));
                break;
            case UploadAlertKind::HostKeyUnknown:
                hostKeys.push_back(alert.reason);
                break;
            case UploadAlertKind::DeletionsHeld:
                held.push_back(alert.reason);
                break;
            case UploadAlertKind::SecretUnreadable:
                secrets.push_back(alert.reason);
                break;
            case UploadAlertKind::ServerChangeKept:
                kept.push_back(alert.reason);
                break;
        }
    }

    // A password the keyring keeps back is why the account waits, in words that say what to do.
    std::vector<std::string> lines = hostKeys;
    lines.insert(lines.end(), secrets.begin(), secrets.end());
    // The unreachable server first: it is often why the files failed.
    if (!servers.empty()) {
        lines.push_back(
            (servers.size() == 1 ? "The server cannot be reached: " : "The servers cannot be reached: ") +
            Names(servers));
    }
    if (!files.empty()) {
        lines.push_back(files.size() == 1
                            ? "1 file could not be uploaded: " + Names(files)
                            : std::to_string(files.size()) + " files could not be uploaded: " + Names(files));
    }
    if (!folders.empty()) {
        lines.push_back((folders.size() == 1 ? "Folder not watched: " : "Folders not watched: ") +
                        Names(folders));
    }
    lines.insert(lines.end(), held.begin(), held.end());
    lines.insert(lines.end(), kept.begin(), kept.end());

    AlertSummary summary;
    if (!files.empty()) {
        summary.title = "Uploads failed";
    } else if (!hostKeys.empty()) {
        summary.title = "Host key not known";
    } else if (!secrets.empty()) {
        summary.title = "Password cannot be read";
    } else if (!servers.empty()) {
        summary.title = "Server cannot be reached";
    } else if (!folders.empty()) {
        summary.title = folders.size() == 1 ? "Folder not watched" : "Folders not watched";
    } else if (!held.empty()) {
        summary.title = "Deletions held";
    } else if (!kept.empty()) {
        summary.title = "Changed on the server";
    }
    for (const std::string& line : lines) {
        if (!summary.body.empty()) {
            summary.body += '\n';
        }
        summary.body += line;
    }
    return summary;
}

}  // namespace harrowdale
