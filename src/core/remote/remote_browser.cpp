/*
 * Keeps at most one server connection and passes the picker's requests to it. Connect must succeed
 * before the folder calls work; until then they return the NotConnected error without contacting a
 * server. Paths and names are resolved by the server against its current directory, which
 * ChangeFolder moves for the calls that follow.
 */
#include "remote/remote_browser.h"

#include "connection/open_connection.h"
#include "remote/folder_entries.h"
#include "secrets/account_secrets.h"

namespace harrowdale {
namespace {

InternetError NotConnected() {
    InternetError error;
    error.kind = InternetErrorKind::Transport;
    error.code = kErrorInternetConnectionAborted;
    error.text = "Not connected to a server";
    return error;
}

}  // namespace

RemoteBrowser::RemoteBrowser(const ConnectionTimeouts& timeouts) : timeouts_(timeouts) {}

RemoteBrowser::~RemoteBrowser() = default;

Expected<std::string, InternetError> RemoteBrowser::Connect(const Account& account) {
    // Dropped first, so a failed attempt leaves no connection rather than the previous account's.
    Disconnect();
    auto opened = OpenAccount(account, timeouts_);
    if (!opened) {
        return MakeUnexpected(opened.error());
    }
    connection_ = std::move(*opened);
    auto folder = connection_->CurrentDirectory();
    return folder ? *folder : std::string();
}

Expected<std::string, InternetError> RemoteBrowser::Connect(const std::string& name, const Account& account) {
    auto login = ReadLoginSecrets(name, account);
    if (!login) {
        // Matches the other overload, which also leaves nothing connected on failure. The missing
        // secret is then reported as a refused login.
        Disconnect();
        InternetError error;
        error.kind = InternetErrorKind::LoginRefused;
        error.code = kErrorInternetLoginFailure;
        error.text = login.error().message;
        return MakeUnexpected(std::move(error));
    }
    return Connect(*login);
}

void RemoteBrowser::Disconnect() {
    connection_.reset();
}

Expected<std::string, InternetError> RemoteBrowser::ChangeFolder(const std::string& path) {
    if (!connection_) {
        return MakeUnexpected(NotConnected());
    }
    if (auto entered = connection_->SetCurrentDirectory(path); !entered) {
        return MakeUnexpected(entered.error());
    }
    // Asked anew because the path may be relative. If this query fails, the error is returned
    // although the server has already changed folder.
    return connection_->CurrentDirectory();
}

Expected<std::vector<std::string>, InternetError> RemoteBrowser::ListFolder() {
    if (!connection_) {
        return MakeUnexpected(NotConnected());
    }
    auto listing = connection_->List();
    if (!listing) {
        return MakeUnexpected(listing.error());
    }
    return FolderEntries(*listing);
}

Expected<void, InternetError> RemoteBrowser::CreateFolder(const std::string& name) {
    if (!connection_) {
        return MakeUnexpected(NotConnected());
    }
    return connection_->CreateDirectory(name);
}

Expected<void, InternetError> RemoteBrowser::RemoveFolder(const std::string& name) {
    if (!connection_) {
        return MakeUnexpected(NotConnected());
    }
    return connection_->RemoveDirectory(name);
}

}  // namespace harrowdale
