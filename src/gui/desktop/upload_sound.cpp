/*
 * Plays a completion sound through an external player, or beeps when the player is not found or
 * does not start.
 */
#include "gui/desktop/upload_sound.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>

namespace harrowdale::gui {

void UploadSound::UploadsFinished() {
    // Queued, so the caller returns at once and Play() runs on the application object's thread.
    QMetaObject::invokeMethod(qApp, [] { Play(); }, Qt::QueuedConnection);
}

void UploadSound::Play() {
    static const QString player = QStandardPaths::findExecutable(QStringLiteral("canberra-gtk-play"));
    if (player.isEmpty() ||
        !QProcess::startDetached(player, {QStringLiteral("--id=complete"),
                                          QStringLiteral("--description=Harrowdale")})) {
        QApplication::beep();
    }
}

}  // namespace harrowdale::gui
