#pragma once

#include <QString>

namespace harrowdale::gui {

// What the remote folder picker hands back after OK: the site (account name) that was open and the
// folder chosen on it.
struct RemoteFolderChoice {
    QString site;
    QString folder;
};

}  // namespace harrowdale::gui
