#pragma once

// What the program was asked to do on its command line (after Qt has taken its own arguments).

#include <QString>
#include <QStringList>

namespace harrowdale::gui {

struct CommandLine {
    // "-tray" or "/tray" exactly: start in the notification area.
    bool trayMode = false;
    // The first argument that is not a switch: the project to open. Empty when none.
    QString project;
};

// arguments[0] is the program itself. An argument starting with '-' is a switch (unknown ones are
// ignored); "/tray" is the one switch written with a slash, any other argument starting with '/'
// is an absolute path.
CommandLine ParseCommandLine(const QStringList& arguments);

}  // namespace harrowdale::gui
