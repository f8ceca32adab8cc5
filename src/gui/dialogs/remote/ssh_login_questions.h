#pragma once

// What a window does when a connection it opened for a person is refused for a reason the person
// can settle: an SSH host key not on record (or changed), or a key file whose passphrase is not
// stored. The worker side reads the server's key; the UI side asks, and says whether to try again.

#include <QString>
#include <optional>
#include <string>

#include "connection/remote_connection.h"
#include "platform/expected.h"
#include "remote/remote_browser.h"
#include "servers/account.h"
#include "sftp/host_key_probe.h"

class QWidget;

namespace harrowdale::gui {

struct ConnectAttempt {
    Expected<std::string, InternetError> connected;  // the login folder, as RemoteBrowser::Connect
    // When the host key was the reason: the key the server shows, read without logging in.
    std::optional<ServerHostKey> hostKey;
};

// On the worker thread. With the name it is stored under, the account's secrets that it does not
// hold itself are read from where the store keeps them (the keyring may take a moment).
ConnectAttempt ConnectAsPerson(RemoteBrowser& browser, const std::string& storedName, const Account& account,
                               const ConnectionTimeouts& timeouts);

// On the UI thread, after a failed attempt for the account stored (or about to be stored) under
// name: asks to trust the host key, or for the key's passphrase (which then goes into account, and
// into the stored account when the user asks; remembered then says so). True when connecting again
// can now succeed.
bool SettleRefusedLogin(QWidget* parent, const QString& name, Account& account, const ConnectAttempt& attempt,
                        bool* remembered = nullptr);

}  // namespace harrowdale::gui
