/*
 * Opens a server connection for an account, or reads its host key, after turning the account's
 * protocol text into a known protocol. Both public functions pass through ProtocolOf first, so an
 * unknown protocol fails before any login is built or any connection made. Each protocol's opener
 * then builds its own login and hands back the common RemoteConnection type, passing on errors
 * from the layers below unchanged.
 */
#include "connection/open_connection.h"

#include <string>

#include "ftp/ftp_client.h"
#include "servers/account_login.h"
#include "sftp/sftp_client.h"

namespace harrowdale {
namespace {

InternetError SettingError(std::string text) {
    InternetError error;
    error.kind = InternetErrorKind::Setting;
    error.code = kErrorInternetInvalidOption;
    error.text = std::move(text);
    return error;
}

Expected<std::unique_ptr<RemoteConnection>, InternetError> OpenFtp(const Account& account,
                                                                   const ConnectionTimeouts& timeouts) {
    // Building an FTP login can fail by itself; that error is returned before a connection is
    // tried.
    auto login = LoginForAccount(account);
    if (!login) {
        return MakeUnexpected(login.error());
    }
    auto opened = FtpConnection::Open(*login, timeouts);
    if (!opened) {
        return MakeUnexpected(opened.error());
    }
    // The opened connection is moved into a pointer to the base type, so ownership passes to the
    // caller and the concrete class is not seen outside.
    return std::unique_ptr<RemoteConnection>(std::move(*opened));
}

Expected<std::unique_ptr<RemoteConnection>, InternetError> OpenSftp(const Account& account,
                                                                    const ConnectionTimeouts& timeouts) {
    auto opened = SftpConnection::Open(SftpLoginForAccount(account), timeouts);
    if (!opened) {
        return MakeUnexpected(opened.error());
    }
    return std::unique_ptr<RemoteConnection>(std::move(*opened));
}

Expected<Protocol, InternetError> ProtocolOf(const Account& account) {
    const auto protocol = ParseProtocol(account.protocol);
    if (!protocol) {
        return MakeUnexpected(SettingError("The account for " + account.server +
                                           " has a protocol this program does not know (\"" +
                                           account.protocol + "\"); it is not used"));
    }
    return *protocol;
}

}  // namespace

Expected<ServerHostKey, InternetError> ReadAccountHostKey(const Account& account,
                                                          const ConnectionTimeouts& timeouts) {
    auto protocol = ProtocolOf(account);
    if (!protocol) {
        return MakeUnexpected(protocol.error());
    }
    if (*protocol != Protocol::Sftp) {
        return MakeUnexpected(SettingError("The account for " + account.server +
                                           " is an FTP account: its server has no host key"));
    }
    // Host and port come from the resolved login, not straight from the account, since the two can
    // differ.
    const SftpLogin login = SftpLoginForAccount(account);
    return ReadServerHostKey(login.host, login.port, timeouts);
}

Expected<std::unique_ptr<RemoteConnection>, InternetError> OpenAccount(const Account& account,
                                                                       const ConnectionTimeouts& timeouts) {
    auto protocol = ProtocolOf(account);
    if (!protocol) {
        return MakeUnexpected(protocol.error());
    }
    switch (*protocol) {
        case Protocol::Ftp:
            return OpenFtp(account, timeouts);
        case Protocol::Sftp:
            return OpenSftp(account, timeouts);
    }
    // Reached only if the protocol holds a value outside the two cases above; both of those
    // return.
    return MakeUnexpected(SettingError("The account for " + account.server + " has no protocol"));
}

}  // namespace harrowdale
