#include "connection/open_connection.h"

#include <string>

#include "ftp/ftp_client.h"
#include "servers/account_login.h"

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
    auto login = LoginForAccount(account);
    if (!login) {
        return MakeUnexpected(login.error());
    }
    auto opened = FtpConnection::Open(*login, timeouts);
    if (!opened) {
        return MakeUnexpected(opened.error());
    }
    return std::unique_ptr<RemoteConnection>(std::move(*opened));
}

}  // namespace

Expected<std::unique_ptr<RemoteConnection>, InternetError> OpenAccount(const Account& account,
                                                                       const ConnectionTimeouts& timeouts) {
    const auto protocol = ParseProtocol(account.protocol);
    if (!protocol) {
        return MakeUnexpected(SettingError("The account for " + account.server +
                                           " has a protocol this program does not know (\"" +
                                           account.protocol + "\"); it is not used"));
    }
    switch (*protocol) {
        case Protocol::Ftp:
            return OpenFtp(account, timeouts);
        case Protocol::Sftp:
            return MakeUnexpected(SettingError("The account for " + account.server +
                                               " is an SFTP account, which this build cannot use yet"));
    }
    return MakeUnexpected(SettingError("The account for " + account.server + " has no protocol"));
}

}  // namespace harrowdale
