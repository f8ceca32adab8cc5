/*
 * Turns a WinInet-numbered code into a fixed English sentence through one switch, without asking
 * the system for a message, so the same code reads the same everywhere. Each known sentence
 * carries its own line feed. The parameter is a plain number rather than the enum, so codes from
 * outside the enum are accepted too.
 */
#include "connection/internet_error.h"

namespace harrowdale {

std::string WinInetErrorText(uint32_t code) {
    switch (code) {
        case kErrorFileNotFound:
            return "The file cannot be found.\n";
        case kErrorAccessDenied:
            return "The file cannot be read.\n";
        case kErrorInternetTimeout:
            return "The operation timed out.\n";
        case kErrorInternetExtendedError:
            return "The server refused the request; its reply tells why.\n";
        case kErrorInternetInternalError:
            return "An internal error occurred.\n";
        case kErrorInternetNameNotResolved:
            return "The server name or address could not be resolved.\n";
        case kErrorInternetInvalidOption:
            return "The account has a setting that is not valid.\n";
        case kErrorInternetLoginFailure:
            return "The login request was denied.\n";
        case kErrorInternetCannotConnect:
            return "The attempt to connect to the server failed.\n";
        case kErrorInternetConnectionAborted:
            return "The connection with the server was terminated abnormally.\n";
        case kErrorInternetConnectionReset:
            return "The connection with the server was reset.\n";
        case kErrorInternetInvalidServerResponse:
            return "The server's response could not be understood.\n";
        case kErrorInternetSecurityChannelError:
            return "A secure connection to the server could not be established.\n";
        case kErrorInternetInvalidCa:
            return "The server's certificate is not issued by a trusted authority.\n";
        case kErrorInternetSecCertDateInvalid:
            return "The server's certificate has expired or is not yet valid.\n";
        case kErrorInternetSecCertCnInvalid:
            return "The server's certificate was issued for another name.\n";
        // An enumerator added without a case of its own also lands here, and the compiler has no
        // enum type to warn by. Unlike the sentences above, this text has no line feed: 12345
        // gives "Error: 12345".
        default:
            return "Error: " + std::to_string(code);
    }
}

}  // namespace harrowdale
