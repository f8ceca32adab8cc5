#pragma once

// The sound when a run of uploads has emptied the queue (the engine asks only when the user wants
// it). The desktop's own "complete" event sound where libcanberra's player is installed, else the
// plain beep.

#include "upload/upload_notifier.h"

namespace harrowdale::gui {

class UploadSound : public UploadNotifier {
public:
    // Called on the upload thread with the queue locked: it only posts the sound to the UI thread.
    void UploadsFinished() override;

    // On the UI thread.
    static void Play();
};

}  // namespace harrowdale::gui
