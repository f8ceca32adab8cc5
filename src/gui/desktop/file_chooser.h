#pragma once

// Every file and folder chooser of the program goes through here, so a test can answer them.
// An empty result means the user cancelled.

#include <QString>

class QWidget;

namespace harrowdale::gui {

class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual QString OpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QString SaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QString ExistingFolder(QWidget* parent, const QString& caption, const QString& dir) = 0;
};

// The choosers in use: the desktop's own unless a test has put its own in place.
FileChooser& Files();
// nullptr brings the real choosers back. The caller keeps ownership.
void SetFiles(FileChooser* chooser);

}  // namespace harrowdale::gui
