#pragma once

// What only the upload thread touches: the accounts as last read, the connections of the current
// pass and the busy check (which remembers what it saw on earlier passes).

#include <map>
#include <memory>
#include <string>

#include "platform/busy_check.h"
#include "servers/account.h"
#include "ftp/ftp_client.h"

namespace harrowdale {

struct CachedConnection {
    std::unique_ptr<FtpConnection> connection;
    // The directory the server put us in at login: relative remote paths of this connection's
    // jobs start there, whichever account connected last.
    std::string loginDirectory;
};

struct UploadWorkerState {
    AccountMap accounts;
    std::map<std::string, CachedConnection, Utf16NameOrder> connections;
    BusyCheck busyCheck;
};

}  // namespace harrowdale
