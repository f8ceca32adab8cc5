#include "servers/account_login.h"

#include <string>

namespace harrowdale {

Expected<FtpLogin, InternetError> LoginForAccount(const Account& account) {
    FtpLogin login;
    switch (account.tls) {
        case kTlsNone:
            login.tls = FtpTls::None;
            break;
        case kTlsExplicit:
            login.tls = FtpTls::Explicit;
            break;
        case kTlsImplicit:
            login.tls = FtpTls::Implicit;
            break;
        default: {
            InternetError error;
            error.kind = InternetErrorKind::Tls;
            error.code = kErrorInternetInvalidOption;
            error.text = "The account for " + account.server +
                         " has a security setting this program does not know (" +
                         std::to_string(account.tls) +
                         "); it is not used, so that its password never crosses the network unprotected";
            return MakeUnexpected(std::move(error));
        }
    }
    login.server = account.server;
    // Ports are stored as 32 bits but spoken as 16; the account editor refuses larger ones.
    login.port = static_cast<uint16_t>(account.port);
    login.username = account.username;
    login.password = account.password;
    login.passive = account.passive;
    login.verifyCertificate = account.verify_certificate;
    return login;
}

}  // namespace harrowdale
