/*
 * Keeps no copy of the list: a change reads the stored entries, edits them locally and writes the
 * whole list back. Entries are stored as absolute paths but compared in their Canonical form.
 */
#include "gui/document/recent_file_list.h"

#include <QFileInfo>

#include "platform/app_settings.h"

namespace harrowdale::gui {
namespace {

// QFileInfo gives an empty canonical path for a file that does not exist. Without the absolute
// path in its place, all missing files would compare as equal.
QString Canonical(const QString& path) {
    QFileInfo info(path);
    QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

std::vector<std::string> ToStd(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& item : list) {
        out.push_back(item.toStdString());
    }
    return out;
}

}  // namespace

QStringList RecentFileList::Files() const {
    QStringList files;
    for (const std::string& path : settings_.RecentFiles()) {
        files << QString::fromStdString(path);
    }
    return files;
}

void RecentFileList::Add(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    const QString entry = QFileInfo(path).absoluteFilePath();
    QStringList files = Files();
    // Removed before the prepend, so a reopened project moves instead of appearing twice: A, B, C
    // with C added gives C, A, B.
    files.removeIf([&](const QString& other) { return Canonical(other) == Canonical(entry); });
    files.prepend(entry);
    while (files.size() > kRecentFileCount) {
        files.removeLast();
    }
    settings_.SetRecentFiles(ToStd(files));
}

void RecentFileList::Remove(const QString& path) {
    QStringList files = Files();
    // The settings are written only when an entry matched.
    if (files.removeIf([&](const QString& other) { return Canonical(other) == Canonical(path); }) > 0) {
        settings_.SetRecentFiles(ToStd(files));
    }
}

}  // namespace harrowdale::gui
