#pragma once

// The server side of the remote folder picker: one connection to one account, and the few things the
// picker asks of it. Every call blocks until the server has answered or the time-outs struck, so
// the picker runs it on a thread of its own. Failures are values; nothing is shown or logged.

#include <memory>
#include <string>
#include <vector>

#include "connection/remote_connection.h"
#include "platform/expected.h"
#include "servers/account.h"

namespace harrowdale {

class RemoteBrowser {
public:
    explicit RemoteBrowser(const ConnectionTimeouts& timeouts = {});
    ~RemoteBrowser();
    RemoteBrowser(const RemoteBrowser&) = delete;
    RemoteBrowser& operator=(const RemoteBrowser&) = delete;

    // Drops any connection, then connects and logs in. The server's current directory, or the
    // empty text when it would not say: the connection is open either way.
    Expected<std::string, InternetError> Connect(const Account& account);
    // The same for the stored account `name`, its password read from where the account keeps it
    // (the keyring may take a moment: call it off the window's thread).
    Expected<std::string, InternetError> Connect(const std::string& name, const Account& account);
    // Says goodbye to the server and closes; nothing when not connected.
    void Disconnect();
    bool connected() const { return connection_ != nullptr; }

    // Enters `path` (relative to the current directory unless it starts with "/") and returns the
    // directory the server now reports.
    Expected<std::string, InternetError> ChangeFolder(const std::string& path);
    // The folders of the current directory, as FolderEntries orders them.
    Expected<std::vector<std::string>, InternetError> ListFolder();
    // Create and remove a directory named relative to the current one.
    Expected<void, InternetError> CreateFolder(const std::string& name);
    Expected<void, InternetError> RemoveFolder(const std::string& name);

private:
    ConnectionTimeouts timeouts_;
    std::unique_ptr<RemoteConnection> connection_;
};

}  // namespace harrowdale
