#include "gui/desktop/window_notifier.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>

namespace harrowdale::gui {

WindowNotifier::WindowNotifier(QObject* context, AlertSink onAlert)
    : context_(context), onAlert_(std::move(onAlert)) {}

void WindowNotifier::UploadsFinished() {
    QMetaObject::invokeMethod(
        qApp, [] { PlaySound(); }, Qt::QueuedConnection);
}

void WindowNotifier::Alert(const UploadAlert& alert) {
    if (!onAlert_) {
        return;
    }
    // The sink travels with the alert, so a call that runs never reaches back into this notifier,
    // which the engine may have let go of by then.
    QMetaObject::invokeMethod(
        context_, [sink = onAlert_, alert] { sink(alert); }, Qt::QueuedConnection);
}

void WindowNotifier::PlaySound() {
    static const QString player = QStandardPaths::findExecutable(QStringLiteral("canberra-gtk-play"));
    if (player.isEmpty() || !QProcess::startDetached(player, {QStringLiteral("--id=complete"),
                                                              QStringLiteral("--description=Harrowdale")})) {
        QApplication::beep();
    }
}

}  // namespace harrowdale::gui
