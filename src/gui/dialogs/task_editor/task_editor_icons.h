#pragma once

#include <QIcon>

namespace harrowdale::gui {

// A picture of the task editor and its Advanced Options, by file name without ".svg".
QIcon TaskEditorIcon(const char* name);

}  // namespace harrowdale::gui
