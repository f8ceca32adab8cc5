#pragma once

// What only the upload thread touches: the accounts as last read, the connections of the current
// pass, the accounts' retry pauses and the busy check (which remembers what it saw on earlier
// passes).

#include <map>
#include <memory>
#include <string>

#include "ftp/ftp_client.h"
#include "platform/busy_check.h"
#include "servers/account.h"
#include "upload/retry_pause.h"

namespace harrowdale {

struct CachedConnection {
    std::unique_ptr<FtpConnection> connection;
    // The directory the server put us in at login: relative remote paths of this connection's
    // jobs start there, whichever account connected last.
    std::string loginDirectory;
    // An absolute directory was entered. Only matters while loginDirectory is unknown: a relative
    // path is then stored from the current directory, which must still be the login directory.
    bool leftLoginDirectory = false;
};

struct UploadWorkerState {
    AccountMap accounts;
    std::map<std::string, CachedConnection, Utf16NameOrder> connections;
    RetryPause pauses;
    BusyCheck busyCheck;
    // A successful upload happened since the queue was last seen empty: the sound is due when it
    // empties.
    bool soundOwed = false;
};

}  // namespace harrowdale
