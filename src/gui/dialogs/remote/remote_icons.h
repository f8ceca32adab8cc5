#pragma once

#include <QIcon>

namespace harrowdale::gui {

// A picture of the remote folder picker and the new-folder dialog, by file name without ".svg".
QIcon RemoteIcon(const char* name);

}  // namespace harrowdale::gui
