#pragma once

// The window's notifier for the engine. The sound when a run of uploads has emptied the queue (the
// engine asks only when the user wants it): the desktop's own "complete" event sound where
// libcanberra's player is installed, else the plain beep. And every alert, handed over to the UI
// thread, where the notification centre groups them.

#include <QObject>
#include <functional>

#include "upload/upload_notifier.h"

namespace harrowdale::gui {

class WindowNotifier : public UploadNotifier {
public:
    using AlertSink = std::function<void(const UploadAlert&)>;

    // `onAlert` runs on `context`'s thread. `context` must outlive the engine threads that call
    // the notifier: what is still queued for it when it goes is dropped with it.
    WindowNotifier(QObject* context, AlertSink onAlert);

    // Called on the upload thread with the queue locked: it only posts the sound to the UI thread.
    void UploadsFinished() override;
    // Called on engine threads: it only posts a copy of the alert.
    void Alert(const UploadAlert& alert) override;

    // On the UI thread.
    static void PlaySound();

private:
    QObject* context_;
    AlertSink onAlert_;
};

}  // namespace harrowdale::gui
