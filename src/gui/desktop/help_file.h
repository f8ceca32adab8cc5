#pragma once

// The manual is installed beside the program, as the help file always was: found from the
// program's own path, never looked up elsewhere.

#include <QString>

namespace harrowdale::gui {

// For a program at PREFIX/bin/harrowdale: PREFIX/share/doc/harrowdale/manual/index.html. The build
// folder has the same shape (build/bin and build/share), so a build opens its own copy.
// Empty when the program's path is empty.
QString HelpFilePath(const QString& programPath);

// Opens the manual in the desktop's browser; whether it exists is the browser's business.
void ShowHelp(const QString& programPath);

// Opens a mail to the makers' support address in the user's mail program.
void ContactSupport();

}  // namespace harrowdale::gui
