#pragma once

// The window's size, place and pane layout between runs, kept under "Workspace" in the settings
// store next to "ApplicationLook".

#include <QByteArray>

namespace harrowdale {
class SettingsStore;
}

namespace harrowdale::gui {

class WorkspaceState {
public:
    explicit WorkspaceState(SettingsStore& store) : store_(store) {}

    QByteArray Geometry() const;
    QByteArray Layout() const;
    // Both at once: one rewrite of the store.
    void Save(const QByteArray& geometry, const QByteArray& layout);

private:
    QByteArray Read(const char* name) const;
    SettingsStore& store_;
};

}  // namespace harrowdale::gui
