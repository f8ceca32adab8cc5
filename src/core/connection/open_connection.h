#pragma once

// Where a connection is opened for an account: the one place that looks at its protocol.

#include <memory>

#include "connection/remote_connection.h"
#include "platform/expected.h"
#include "servers/account.h"
#include "sftp/host_key_probe.h"

namespace harrowdale {

// Connects and logs in as the account says. A protocol this program does not know (a hand-edited
// store, a newer version's account) is an error of its own, never taken for FTP: the password
// would go to a server that expects it another way, perhaps in clear.
Expected<std::unique_ptr<RemoteConnection>, InternetError> OpenAccount(const Account& account,
                                                                       const ConnectionTimeouts& timeouts);

// The host key an SFTP account's server shows, for the trust questions: connects to the same
// host and port an upload would (after ~/.ssh/config), as far as the handshake only.
Expected<ServerHostKey, InternetError> ReadAccountHostKey(const Account& account,
                                                          const ConnectionTimeouts& timeouts);

}  // namespace harrowdale
