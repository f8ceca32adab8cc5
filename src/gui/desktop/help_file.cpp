/*
 * Finds the installed manual relative to the program and opens it, and starts a mail to support.
 * ShowHelp takes its path from HelpFilePath, and an empty path ends it without a box. A missing
 * file and a failed open get separate messages, both naming the path.
 */
#include "gui/desktop/help_file.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "gui/desktop/message_boxes.h"
#include "gui/main_window/maker.h"

namespace harrowdale::gui {

QString HelpFilePath(const QString& programPath) {
    if (programPath.isEmpty()) {
        return {};
    }
    const QDir binDir = QFileInfo(programPath).absoluteDir();
    // cleanPath folds the ".." away by text alone, so the messages show a plain path whether or
    // not the file exists.
    return QDir::cleanPath(binDir.filePath(QStringLiteral("../share/doc/harrowdale/manual/index.html")));
}

void ShowHelp(QWidget* parent, const QString& programPath, const std::function<bool(const QUrl&)>& open) {
    const QString path = HelpFilePath(programPath);
    if (path.isEmpty()) {
        return;
    }
    if (!QFileInfo::exists(path)) {
        ShowMessage(parent, QMessageBox::Warning,
                    QStringLiteral("The manual is not installed. It belongs at %1").arg(path));
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    // An empty std::function tests false, which selects the desktop's own way.
    if (!(open ? open(url) : QDesktopServices::openUrl(url))) {
        ShowMessage(
            parent, QMessageBox::Information,
            QStringLiteral("No program is set up to open the manual. It is at %1\nOpen it in a web browser.")
                .arg(path));
    }
}

void ContactSupport() {
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:%1").arg(QLatin1String(kSupportMailAddress))));
}

}  // namespace harrowdale::gui
