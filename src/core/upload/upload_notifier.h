#pragma once

#include <optional>

#include "upload/server_mark.h"
#include "upload/source_state.h"
#include "upload/upload_alert.h"
#include "upload/upload_job.h"

namespace harrowdale {

// How the upload queue tells the front that a run of uploads has emptied the queue. The GUI
// beeps; the CLI rings the terminal bell only when asked. Called on the upload thread or one of
// its connection threads with the queue's lock held, so it must return quickly and must not call
// back into the queue.
class UploadNotifier {
public:
    virtual ~UploadNotifier() = default;
    virtual void UploadsFinished() = 0;
    // A job's file was sent whole and unchanged; `sent` is the file as it was when its upload
    // began. Called on an upload thread without the queue's lock, before the job leaves the
    // queue. Catch-up records what was sent from here.
    virtual void FileUploaded(const UploadJob& /*job*/, const SourceState& /*sent*/) {}
    // A rename job was carried out on the server (job.fromRemotePath is now job.remotePath), or a
    // delete job's file is no longer ours to look after (deleted, gone already, or changed on the
    // server and left alone). Called like FileUploaded; catch-up's record follows from here.
    virtual void RemoteRenamed(const UploadJob& /*job*/) {}
    virtual void RemoteForgotten(const UploadJob& /*job*/) {}
    // What the server showed of job's file after our last upload of it, when known: its copy is
    // compared with that before it is replaced. Called on an upload thread without the queue's lock.
    virtual std::optional<ServerMark> LeftOnServer(const UploadJob& /*job*/) { return std::nullopt; }
    // The server's copy of job's file is about to be replaced: what LeftOnServer said holds no more.
    virtual void ServerCopyReplacing(const UploadJob& /*job*/) {}
    // After job's file was sent as it was at `sent`, its folder's listing showed it as `server`.
    virtual void SeenOnServer(const UploadJob& /*job*/, const SourceState& /*sent*/,
                              const ServerMark& /*server*/) {}
    // A failure the user should hear of even with no window open (see UploadAlert). Called on an
    // upload thread or the watcher thread, without the queue's lock; must return quickly. Alerts
    // come one by one: grouping a burst of them is the front's choice.
    virtual void Alert(const UploadAlert& /*alert*/) {}
};

}  // namespace harrowdale
