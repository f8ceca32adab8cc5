#pragma once

// How an FTP account is spoken to: the FTP client's login for its fields. Connections are opened
// for accounts in connection/open_connection.h.

#include "ftp/ftp_client.h"
#include "platform/expected.h"
#include "servers/account.h"

namespace harrowdale {

// The port as 16 bits (0 lets the client pick the default), the security and the certificate
// check as stored. A security value this program does not know (a hand-edited store, a newer
// version's setting) is an error, never plain FTP: the password would cross the network in clear.
Expected<FtpLogin, InternetError> LoginForAccount(const Account& account);

}  // namespace harrowdale
