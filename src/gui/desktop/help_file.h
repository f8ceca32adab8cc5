#pragma once

// The manual is installed beside the program, as the help file always was: found from the
// program's own path, never looked up elsewhere.

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace harrowdale::gui {

// For a program at PREFIX/bin/harrowdale: PREFIX/share/doc/harrowdale/manual/index.html. The build
// folder has the same shape (build/bin and build/share), so a build opens its own copy.
// Empty when the program's path is empty.
QString HelpFilePath(const QString& programPath);

// Opens the manual in the desktop's browser. When it is not there, or no program opens it, a box
// says where the manual is (or should be), so the user is not left with nothing. `open` is how a
// URL is opened (the desktop's way unless a test gives its own).
void ShowHelp(QWidget* parent, const QString& programPath, const std::function<bool(const QUrl&)>& open = {});

// Opens a mail to the makers' support address in the user's mail program.
void ContactSupport();

}  // namespace harrowdale::gui
