#pragma once

// What one connection's thread of the upload queue owns: the accounts as it last read them and
// its connection, with the login directory that belongs to it. The accounts' retry pauses are
// shared by all the queue's connections.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/remote_connection.h"
#include "servers/account.h"
#include "upload/retry_pause.h"
#include "upload/server_change.h"
#include "upload/upload_job.h"

namespace harrowdale {

struct CachedConnection {
    std::unique_ptr<RemoteConnection> connection;
    // The directory the server put us in at login: relative remote paths of this connection's
    // jobs start there, whichever account connected last.
    std::string loginDirectory;
    // An absolute directory was entered. Only matters while loginDirectory is unknown: a relative
    // path is then stored from the current directory, which must still be the login directory.
    bool leftLoginDirectory = false;
    // The server would not rename a part file onto its target: this connection's later files go
    // straight to their final names.
    bool renameRefused = false;
    // The last rename found its part file gone. Twice in a row is no longer taken for chance: a
    // server that refuses renaming and deleting alike says "550" to both as well.
    bool partGone = false;
    // The server would not set a mode: this connection's uploads keep whatever it gives them.
    bool modeRefused = false;
    // This pass's uploads whose copy on the server is to be looked at in its folder's listing
    // before the connection closes.
    std::vector<UploadToSettle> toSettle;
};

struct UploadWorkerState {
    explicit UploadWorkerState(RetryPause& sharedPauses) : pauses(sharedPauses) {}

    AccountMap accounts;
    std::map<std::string, CachedConnection, Utf16NameOrder> connections;
    RetryPause& pauses;
    // Its connection was refused as one more than the server takes: the thread takes no more jobs.
    bool retired = false;
    // The job taken from the queue while the one before it was finishing, so that the connection
    // could open its part file ahead; the thread runs it next, or hands it back.
    std::optional<UploadJob> ahead;
    RetryPause::Clock::time_point aheadCleared{};
};

}  // namespace harrowdale
