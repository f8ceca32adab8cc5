#pragma once

// A file we sent, changed on the server since by someone else, is never overwritten unseen: before
// our upload replaces it, the server's copy is compared with what its folder's listing showed
// after our last upload, and one that differs is renamed aside first. After a pass, one listing of
// each folder a connection uploaded into says what the server now holds of the files it sent.

#include <cstdint>
#include <string>
#include <vector>

#include "connection/remote_connection.h"
#include "upload/pass_listings.h"
#include "upload/server_mark.h"
#include "upload/source_state.h"
#include "upload/upload_failure.h"
#include "upload/upload_job.h"

namespace harrowdale {

class UploadNotifier;

struct ServerCopyCheck {
    enum class Step {
        kReplace,  // nothing to keep: the upload goes on
        kKept,     // the server's copy now has keptName, beside it
        kWait,     // a failure that may pass, before anything was changed
        kRefused,  // changed on the server, and it could not be kept: it must not be overwritten
    } step = Step::kReplace;
    std::string keptName;
    UploadFailure failure;
    // For the log: a folder the server would not list (said once per pass), or the refusal.
    std::string line;
};

// target: the absolute path the upload replaces; the connection's current directory must be its
// folder. left: what the record says we left there (known).
ServerCopyCheck CheckServerCopy(RemoteConnection& connection, PassListings& listings,
                                const std::string& account, const std::string& target,
                                const ServerMark& left);

// An upload whose server copy is still to be seen in its folder's listing.
struct UploadToSettle {
    UploadJob job;
    SourceState sent;    // the file as it was when the upload began
    int64_t sentSize;    // the bytes the server got (a reduced image has fewer than the file)
    std::string target;  // absolute
};

// One listing per folder; each file listed at the size we sent is noted as what the server holds.
// A file that is not (gone, or already written over) is left unknown: no check is better than a
// wrong one. Returns the folders whose listing showed none of the files sent there (a server that
// lists a folder as empty while it holds files, as vsftpd does for an anonymous user and a folder
// not readable by all): their files cannot be checked.
std::vector<std::string> SettleUploads(RemoteConnection& connection,
                                       const std::vector<UploadToSettle>& uploads, UploadNotifier& notifier);

}  // namespace harrowdale
