#pragma once

namespace harrowdale {

// How the upload thread tells the front that a run of uploads has emptied the queue. The GUI
// beeps; the CLI rings the terminal bell only when asked. Called on the upload thread with the
// queue's lock held, so it must return quickly and must not call back into the queue.
class UploadNotifier {
public:
    virtual ~UploadNotifier() = default;
    virtual void UploadsFinished() = 0;
};

}  // namespace harrowdale
