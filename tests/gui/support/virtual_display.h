#pragma once

// A private X server (Xvfb) for tests that need what the offscreen platform cannot show: real
// top-level windows, their titles and whether they are mapped, as another program sees them.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace harrowdale::guitest {

class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();

    bool Started() const { return !display_.isEmpty(); }
    // ":N"
    QString Display() const { return display_; }
    QString Error() const { return error_; }

    // Visible windows whose title matches the regular expression, as xdotool finds them.
    QStringList VisibleWindows(const QString& titlePattern) const;
    // The titles of every visible window, for failure messages.
    QStringList VisibleWindowNames() const;

private:
    QProcess server_;
    QString display_;
    QString error_;
};

}  // namespace harrowdale::guitest
