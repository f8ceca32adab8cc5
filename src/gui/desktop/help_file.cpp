/*
 * Works out where the manual lies from the program's path, and hands it or a support mail to the
 * desktop to open.
 */
#include "gui/desktop/help_file.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "gui/main_window/maker.h"

namespace harrowdale::gui {

QString HelpFilePath(const QString& programPath) {
    if (programPath.isEmpty()) {
        return {};
    }
    const QDir binDir = QFileInfo(programPath).absoluteDir();
    // For /opt/bin/harrowdale the joined path is /opt/bin/../share/doc/…, which cleanPath()
    // shortens to /opt/share/doc/…; this is text work only, no file is looked for.
    return QDir::cleanPath(binDir.filePath(QStringLiteral("../share/doc/harrowdale/manual/index.html")));
}

void ShowHelp(const QString& programPath) {
    const QString path = HelpFilePath(programPath);
    if (!path.isEmpty()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
}

void ContactSupport() {
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:%1").arg(QLatin1String(kSupportMailAddress))));
}

}  // namespace harrowdale::gui
