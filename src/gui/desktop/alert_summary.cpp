/*
 * Boils a batch of alerts down to one title and a body of at most three lines. The loop drops
 * repeats and sorts the subjects by kind; each list that is not empty then adds its line. Title
 * and body rank the kinds differently: the body opens with servers, while the title goes to failed
 * files first.
 */
#include "gui/desktop/alert_summary.h"

#include <QFileInfo>
#include <QStringList>
#include <set>
#include <string>
#include <utility>

namespace harrowdale::gui {
namespace {

// A notification is read in a glance: past this many names, the count says the rest.
constexpr qsizetype kNamesShown = 3;

// Names a, b, c and d give "a, b, c, …"; three or fewer are shown in full.
QString Names(const QStringList& names) {
    QString text = names.mid(0, kNamesShown).join(QStringLiteral(", "));
    if (names.size() > kNamesShown) {
        text += QStringLiteral(", …");
    }
    return text;
}

}  // namespace

AlertSummary SummariseAlerts(const std::vector<UploadAlert>& alerts) {
    QStringList files;
    QStringList servers;
    QStringList folders;
    std::set<std::pair<UploadAlertKind, std::string>> seen;
    for (const UploadAlert& alert : alerts) {
        // insert reports false for a pair already present. The key is the kind with the whole
        // subject, so /a/x.txt and /b/x.txt count as two files though both are shown as x.txt.
        if (!seen.insert({alert.kind, alert.subject}).second) {
            continue;
        }
        const QString subject = QString::fromStdString(alert.subject);
        switch (alert.kind) {
            case UploadAlertKind::GivenUp:
                // The name is what a person recognises; the Transfers tab has the whole path.
                files << QFileInfo(subject).fileName();
                break;
            case UploadAlertKind::Unreachable:
                servers << subject;
                break;
            case UploadAlertKind::FolderUnwatched:
                folders << subject;
                break;
        }
    }

    AlertSummary summary;
    QStringList lines;
    // The unreachable server first: it is often why the files failed.
    if (!servers.isEmpty()) {
        // The choice is in parentheses so that arg fills in whichever text was picked.
        lines << (servers.size() == 1 ? QStringLiteral("The server cannot be reached: %1")
                                      : QStringLiteral("The servers cannot be reached: %1"))
                     .arg(Names(servers));
    }
    if (!files.isEmpty()) {
        // The two-argument arg fills both places in one pass, so a file name that itself contains
        // "%1" or "%2" stays as it is. Five files read "5 files could not be uploaded: a, b, c,
        // …".
        lines << (files.size() == 1 ? QStringLiteral("1 file could not be uploaded: %1").arg(Names(files))
                                    : QStringLiteral("%1 files could not be uploaded: %2")
                                          .arg(QString::number(files.size()), Names(files)));
    }
    if (!folders.isEmpty()) {
        lines << (folders.size() == 1 ? QStringLiteral("Folder not watched: %1")
                                      : QStringLiteral("Folders not watched: %1"))
                     .arg(Names(folders));
    }
    // One unreachable server and two failed files give the title "Uploads failed" above a body
    // that starts with the server.
    if (!files.isEmpty()) {
        summary.title = QStringLiteral("Uploads failed");
    } else if (!servers.isEmpty()) {
        summary.title = QStringLiteral("Server cannot be reached");
    } else if (!folders.isEmpty()) {
        summary.title = folders.size() == 1 ? QStringLiteral("Folder not watched")
                                            : QStringLiteral("Folders not watched");
    }
    summary.body = lines.join(QLatin1Char('\n'));
    return summary;
}

}  // namespace harrowdale::gui
