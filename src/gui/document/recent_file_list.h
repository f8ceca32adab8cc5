#pragma once

// The four most recently opened or saved projects, newest first, kept in the settings store's
// "Recent File List" so the File menu offers them again after a restart.

#include <QStringList>

namespace harrowdale {
class AppSettings;
}

namespace harrowdale::gui {

class RecentFileList {
public:
    explicit RecentFileList(AppSettings& settings) : settings_(settings) {}

    // Read fresh each time: a second program may have changed the list meanwhile.
    QStringList Files() const;
    // Moves the path to the top (comparing resolved paths, so "a/../b.hwdprj" and "b.hwdprj" are one
    // entry) and drops what falls beyond four.
    void Add(const QString& path);
    void Remove(const QString& path);

private:
    AppSettings& settings_;
};

}  // namespace harrowdale::gui
