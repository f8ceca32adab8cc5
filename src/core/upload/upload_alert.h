#pragma once

// Failures that should reach the user even when no window is open: a front turns them into
// desktop notifications. Each is logged as well; an alert never replaces its Activity line.

#include <string>

namespace harrowdale {

enum class UploadAlertKind {
    GivenUp,           // an upload was given up: subject is the local file
    Unreachable,       // an account's server cannot be reached (its first pause of an outage): subject is the
                       // account
    FolderUnwatched,   // a task's folder cannot be watched, or no longer is: subject is the folder
    HostKeyUnknown,    // an account's server shows a host key not on record, so its jobs wait for the user
                       // to trust it: subject is the account, the reason says how
    DeletionsHeld,     // deletions on the server wait for the user's word: subject is the task, reason
                       // the whole line
    SecretUnreadable,  // an account's password cannot be read from the keyring: subject is the account,
                       // reason the whole sentence
    ServerChangeKept,  // a file changed on the server since our upload was kept beside ours (or, when
                       // that failed, not overwritten): subject is the remote file, reason the whole line
};

struct UploadAlert {
    UploadAlertKind kind = UploadAlertKind::GivenUp;
    std::string subject;
    std::string reason;  // one line
};

}  // namespace harrowdale
