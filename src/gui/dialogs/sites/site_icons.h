#pragma once

#include <QIcon>

namespace harrowdale::gui {

// A picture of the Site Manager and Site Editor, by file name without ".svg".
QIcon SiteIcon(const char* name);

}  // namespace harrowdale::gui
