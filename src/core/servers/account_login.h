#pragma once

// How an account is spoken to: the FTP client's login for its fields.

#include <memory>

#include "ftp/ftp_client.h"
#include "platform/expected.h"
#include "servers/account.h"

namespace harrowdale {

// The port as 16 bits (0 lets the client pick the default), the security and the certificate
// check as stored. A security value this program does not know (a hand-edited store, a newer
// version's setting) is an error, never plain FTP: the password would cross the network in clear.
Expected<FtpLogin, InternetError> LoginForAccount(const Account& account);

// Connects and logs in with the account's login; its refusal, if any, comes back as Open's would.
Expected<std::unique_ptr<FtpConnection>, InternetError> OpenAccount(const Account& account,
                                                                    const FtpTimeouts& timeouts);

}  // namespace harrowdale
