#pragma once

// What the upload queue, the remote folder picker and the command line ask of a server, whichever
// protocol speaks to it. One connection is used by one thread at a time. Every call blocks the
// calling thread, but never longer than the time-outs allow.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "connection/internet_error.h"
#include "connection/remote_entry.h"
#include "platform/expected.h"

namespace harrowdale {

struct ConnectionTimeouts {
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds reply{60000};
    // A transfer that moves no byte for this long fails.
    std::chrono::milliseconds transferStall{60000};
};

// A rename the server did not carry out. atNewName: it accepted the old name and refused only the
// new one, which some servers do when the new name is taken.
struct RenameError {
    InternetError error;
    bool atNewName = false;
};

// Where an uploaded file (or a folder) stands when its mode may be set.
enum class ModeMoment {
    kPartFile,  // under its part name, about to be renamed onto its final name
    kRenamed,   // at its final name, just renamed there from its part name
    kInPlace,   // at its final name, stored there directly
    kFolder,    // a folder just made
};

class RemoteConnection {
public:
    virtual ~RemoteConnection() = default;
    RemoteConnection(const RemoteConnection&) = delete;
    RemoteConnection& operator=(const RemoteConnection&) = delete;

    // The current directory as the server names it; right after login, the login directory.
    virtual Expected<std::string, InternetError> CurrentDirectory() = 0;
    // Paths below are absolute, or relative to the current directory.
    virtual Expected<void, InternetError> SetCurrentDirectory(const std::string& path) = 0;
    virtual Expected<void, InternetError> CreateDirectory(const std::string& path) = 0;
    virtual Expected<void, InternetError> RemoveDirectory(const std::string& path) = 0;
    // Gives a file another name. Where the protocol can, a file already under the new name is
    // replaced in one step; where the server refuses because the new name is taken, atNewName
    // says so and the caller decides.
    virtual Expected<void, RenameError> Rename(const std::string& from, const std::string& to) = 0;
    // Deletes one file.
    virtual Expected<void, InternetError> DeleteFile(const std::string& path) = 0;
    // Uploads a local file to a remote path, replacing what is there. sentBytes, when given, is set
    // to 0 and then to the bytes handed to the connection so far, for a watcher on another thread.
    virtual Expected<void, InternetError> PutFile(const std::string& localPath, const std::string& remotePath,
                                                  std::atomic<uint64_t>* sentBytes = nullptr) = 0;
    // Sets the permission bits (07777 at most) of path. The upload offers every moment it passes
    // through; each protocol acts at the one its servers carry out safely and returns at once for
    // the others, so that the final name is never seen with the wrong mode where the protocol
    // allows. A refusal (kind Refused) means this server does not set modes.
    virtual Expected<void, InternetError> SetMode(const std::string& path, uint32_t mode,
                                                  ModeMoment moment) = 0;
    // The current directory's entries, without "." and "..".
    virtual Expected<std::vector<RemoteEntry>, InternetError> List() = 0;
    // Whether OpenAhead saves anything on this protocol. Where it does not, the caller need not
    // find out its next file early.
    virtual bool OpensAhead() const { return false; }
    // The next PutFile will most likely store to remotePath, a part file (it may be made, empty,
    // before its upload comes). A protocol that can open it while the calls before that PutFile
    // are answered sends the request now and does not wait: one round trip less per file. A
    // PutFile to another path, a call naming this path, DropAhead or closing the connection
    // undoes it.
    virtual void OpenAhead(const std::string& /*remotePath*/) {}
    // The upload OpenAhead was for will not come: what it opened is closed and removed.
    virtual void DropAhead() {}
    // False when the server has closed the connection or it fell out of step: it cannot carry
    // another command. Does not wait.
    virtual bool StillOpen() const = 0;
    // The server's own words about the last command (multi-line texts kept with "\n" between their
    // lines), empty when it gave none. Never holds anything we sent.
    virtual const std::string& LastResponse() const = 0;
    // Something the connection found out about the server that the log should say once, such as
    // a way of working it had to fall back on; empty when there is nothing new to say.
    virtual std::string TakeNotice() { return {}; }

protected:
    RemoteConnection() = default;
};

}  // namespace harrowdale
