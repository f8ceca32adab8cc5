#pragma once

// Where a connection is opened for an account: the one place that looks at its protocol.

#include <memory>

#include "connection/remote_connection.h"
#include "platform/expected.h"
#include "servers/account.h"

namespace harrowdale {

// Connects and logs in as the account says. A protocol this program does not know (a hand-edited
// store, a newer version's account) is an error of its own, never taken for FTP: the password
// would go to a server that expects it another way, perhaps in clear.
Expected<std::unique_ptr<RemoteConnection>, InternetError> OpenAccount(const Account& account,
                                                                       const ConnectionTimeouts& timeouts);

}  // namespace harrowdale
