#pragma once

// One question to the maker's version endpoint over HTTPS. Every check builds its own checker
// and its own connection; nothing is shared, so checks may run on any thread, several at once.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/expected.h"

namespace harrowdale {

// Where the check asks when the settings name no other address.
inline constexpr std::string_view kDefaultUpgradeUrl =
    "https://updates.harrowdale.invalid/version.php?app=harrowdale";

// The check runs where a user waits for it; it must end even when the server never answers.
inline constexpr std::chrono::milliseconds kUpgradeConnectTimeout{10'000};
inline constexpr std::chrono::milliseconds kUpgradeTotalTimeout{30'000};

// The two header lines the endpoint has always been sent.
inline constexpr std::string_view kUpgradeAcceptHeader =
    "Accept: audio/x-aiff, audio/basic, audio/midi, audio/mpeg, audio/wav, image/jpeg, image/gif, image/jpg, "
    "image/png, image/mng, image/bmp, text/plain, text/html, text/htm";
inline constexpr std::string_view kUpgradeUserAgentHeader = "User-Agent: Harrowdale/1.0";

struct UpgradeCheckOptions {
    std::chrono::milliseconds connect_timeout = kUpgradeConnectTimeout;
    std::chrono::milliseconds total_timeout = kUpgradeTotalTimeout;
    // Certificates to trust instead of the system's. Empty: the file named by SSL_CERT_FILE when
    // that is set (as OpenSSL's own tools do), else the system store. Verification is never off.
    std::string ca_file;
};

struct UpgradeCheckError {
    enum class Kind {
        kBadAddress,         // not an https:// address
        kCannotConnect,      // name not resolved, connection refused or lost before an answer
        kTimeout,            // no complete answer within the time limits
        kSecureChannel,      // TLS failed: untrusted or wrong certificate, handshake refused
        kStatus,             // the server answered with a status other than 200
        kBrokenAnswer,       // the answer broke off while its body was being read
        kNoVersion,          // the answer holds no version line for the label
        kUnreadableVersion,  // the version line does not start with a number
    };
    Kind kind;
    std::string text;  // what happened, in words, for the user
    bool retry_may_help = false;
};

// Failures of the connection itself, whose text the user is shown; for the others only the
// outcome is.
bool IsConnectionFailure(UpgradeCheckError::Kind kind);

class VersionChecker {
public:
    explicit VersionChecker(std::string endpoint_url, UpgradeCheckOptions options = {});
    virtual ~VersionChecker() = default;

    // Fetches the endpoint's answer and fills the fields for `label`. Succeeds when the answer
    // held a non-empty version for the label.
    Expected<void, UpgradeCheckError> Check(std::string_view label);

    std::string version;
    std::string upgradeInfoUrl;
    std::string upgradeUrl;
    std::string title;

private:
    std::string endpoint_url_;
    UpgradeCheckOptions options_;
};

}  // namespace harrowdale
