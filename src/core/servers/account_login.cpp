/*
 * Translates a stored account into the login structures of the FTP and SFTP clients, without
 * connecting. The FTP path can fail, on the security setting alone. The SFTP path first resolves
 * the host through the SSH configuration, then gathers the keys to offer, checking the disk for
 * the additional ones.
 */
#include "servers/account_login.h"

#include <unistd.h>

#include <string>

#include "platform/home_folder.h"
#include "sftp/ssh_config.h"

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
        // `tls` is a plain number from the store, so a value such as 7 lands here. The return
        // comes before the server, user name and password are copied into the login.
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

namespace {

// Only a bare "~" or a leading "~/" is expanded: "~/keys/a" becomes the home folder plus
// "/keys/a", while "~bob/a" and an empty path come back unchanged.
std::string ExpandHome(const std::string& path) {
    if (path == "~" || path.rfind("~/", 0) == 0) {
        return HomeFolder() + path.substr(1);
    }
    return path;
}

}  // namespace

SftpLogin SftpLoginForAccount(const Account& account) {
    const SshEndpoint endpoint =
        ResolveSshEndpoint(account.server, static_cast<uint16_t>(account.port), account.username);
    SftpLogin login;
    login.host = endpoint.host;
    // Port 0 goes into the resolver as it is; 22 is filled in only when the resolved port is still
    // 0.
    login.port = endpoint.port == 0 ? 22 : endpoint.port;
    SshCredentials& credentials = login.credentials;
    credentials.username = endpoint.user;
    credentials.password = account.password;
    credentials.keyFile = ExpandHome(account.key_file);
    credentials.keyPassphrase = account.key_passphrase;
    std::vector<std::string> others = endpoint.identityFiles;
    if (others.empty()) {
        for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
            others.push_back(HomeFolder() + "/.ssh/" + name);
        }
    }
    for (std::string& other : others) {
        // Expansion has to come before the comparison, because `keyFile` is already expanded:
        // "~/.ssh/id_rsa" would not match its full path. The account's own key is passed on
        // without a check that it can be read.
        other = ExpandHome(other);
        // Only keys that are there are tried; the account's own key is tried once, first.
        if (other != credentials.keyFile && ::access(other.c_str(), R_OK) == 0) {
            credentials.otherKeys.push_back(other);
        }
    }
    return login;
}

}  // namespace harrowdale
