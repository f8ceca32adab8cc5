/*
 * Sends the program's file and folder questions to Qt's static dialogs or to a chooser put in
 * their place. Files() decides at each call, so a swap through SetFiles() applies from the next
 * question on.
 */
#include "gui/desktop/file_chooser.h"

#include <QFileDialog>

namespace harrowdale::gui {
namespace {

class RealFileChooser : public FileChooser {
public:
    QString OpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    }
    QString SaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override {
        return QFileDialog::getSaveFileName(parent, caption, dir, filter);
    }
    QString ExistingFolder(QWidget* parent, const QString& caption, const QString& dir) override {
        return QFileDialog::getExistingDirectory(parent, caption, dir);
    }
};

// Borrowed, never deleted here: reset it with SetFiles(nullptr) before the chooser it points to is
// destroyed.
FileChooser* installed = nullptr;

}  // namespace

FileChooser& Files() {
    static RealFileChooser real;
    return installed ? *installed : real;
}

void SetFiles(FileChooser* chooser) { installed = chooser; }

}  // namespace harrowdale::gui
