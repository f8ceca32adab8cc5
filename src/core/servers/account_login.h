#pragma once

// How an account is spoken to: the FTP and the SFTP client's logins for its fields. Connections
// are opened for accounts in connection/open_connection.h.

#include "ftp/ftp_client.h"
#include "platform/expected.h"
#include "servers/account.h"
#include "sftp/sftp_client.h"

namespace harrowdale {

// The port as 16 bits (0 lets the client pick the default), the security and the certificate
// check as stored. A security value this program does not know (a hand-edited store, a newer
// version's setting) is an error, never plain FTP: the password would cross the network in clear.
Expected<FtpLogin, InternetError> LoginForAccount(const Account& account);

// The SFTP login: the server's name as ~/.ssh/config resolves it (HostName, Port, User,
// IdentityFile), where the account's own values win; port 0 is 22. Keys: the account's key file,
// then the config's IdentityFile lines, or else the usual ~/.ssh/id_ed25519, id_ecdsa and id_rsa.
// "~/" in a key file's name is the home folder.
SftpLogin SftpLoginForAccount(const Account& account);

}  // namespace harrowdale
