#pragma once

#include <cstdint>
#include <string>

namespace harrowdale {

// The numbers are WinInet's, because the Activity lines print them and users search for them.
enum InternetErrorCode : uint32_t {
    kErrorFileNotFound = 2,  // the local file is gone
    kErrorAccessDenied = 5,  // the local file cannot be read
    kErrorInternetTimeout = 12002,
    kErrorInternetExtendedError = 12003,  // the server refused; its reply is LastResponse()
    kErrorInternetInternalError = 12004,
    kErrorInternetNameNotResolved = 12007,
    kErrorInternetInvalidOption = 12009,  // an account setting we cannot honour
    kErrorInternetLoginFailure = 12015,
    kErrorInternetCannotConnect = 12029,
    kErrorInternetConnectionAborted = 12030,
    kErrorInternetConnectionReset = 12031,
    kErrorInternetInvalidServerResponse = 12152,  // what the server sent makes no sense
    kErrorInternetSecurityChannelError = 12157,
    kErrorInternetInvalidCa = 12045,
    kErrorInternetSecCertDateInvalid = 12037,
    kErrorInternetSecCertCnInvalid = 12038,
};

enum class InternetErrorKind {
    Refused,    // the server answered 4xx/5xx
    Transport,  // connection lost or reset
    TimedOut,
    NameNotResolved,
    CannotConnect,
    LoginRefused,
    Tls,
    LocalFile,
    Setting,         // an account setting this program cannot honour (a protocol it does not know)
    HostKeyUnknown,  // the server's host key is not on record: nothing was offered to it
    HostKeyChanged,  // the server's host key is not the one on record: refused
};

struct InternetError {
    InternetErrorKind kind = InternetErrorKind::Transport;
    uint32_t code = kErrorInternetConnectionAborted;  // WinInet-numbered
    int replyCode = 0;                                // the server's reply code, when it gave one
    std::string text;                                 // what happened, never a password

    // Whether trying the same thing again later can help.
    bool Retryable() const {
        return kind == InternetErrorKind::Transport || kind == InternetErrorKind::TimedOut ||
               (kind == InternetErrorKind::Refused && replyCode >= 400 && replyCode < 500);
    }
};

// Our text for each code we produce (with a trailing line feed, as the system's messages have),
// "Error: N" for any other.
std::string WinInetErrorText(uint32_t code);

}  // namespace harrowdale
