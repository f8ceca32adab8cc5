/*
 * Asks a server for its version and turns the answer into an outcome and a message for the user.
 * CheckForUpgrade fetches the text, parses it and compares it with the running version. A failed
 * request and an unparsable version both end in the same message, with the cause kept in error.
 */
#include "upgrade/upgrade_check.h"

#include "upgrade/version_answer.h"

namespace harrowdale {

std::string NewerVersionQuestion(std::string_view received_version, const CKXVersion& own) {
    std::string text = "Harrowdale ";
    text += received_version;
    text += " is available.  Would you like to visit the Harrowdale website for more information?\n";
    text += "\nYour current version is " + own.ToString();
    text += "\n\n";
    return text;
}

bool IsWebAddress(std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

UpgradeCheckResult CheckForUpgrade(const std::string& endpoint_url, const CKXVersion& own,
                                   const UpgradeCheckOptions& options) {
    UpgradeCheckResult result;
    VersionChecker checker(endpoint_url, options);
    auto checked = checker.Check(kUpgradeLabel);
    // Failure returns leave outcome at its initial value; only a finished comparison assigns it.
    if (!checked) {
        result.error = checked.error();
        result.message = kUpgradeFailedText;
        return result;
    }
    result.received_version = checker.version;
    ReceivedVersion received;
    if (!ParseVersionText(checker.version, received)) {
        // Nothing can be compared; calling that "up to date" would be a guess the user cannot see.
        result.error =
            UpgradeCheckError{UpgradeCheckError::Kind::kUnreadableVersion,
                              "The server's version is not a version number: " + checker.version, false};
        result.message = kUpgradeFailedText;
        return result;
    }
    if (IsNewerVersion(own, received)) {
        result.outcome = UpgradeOutcome::kNewerVersion;
        result.message = NewerVersionQuestion(checker.version, own);
        // With any other address the newer version is still reported, just without a link.
        if (IsWebAddress(checker.upgradeInfoUrl)) {
            result.upgrade_info_url = checker.upgradeInfoUrl;
        }
        return result;
    }
    result.outcome = UpgradeOutcome::kUpToDate;
    result.message = kUpToDateText;
    return result;
}

}  // namespace harrowdale
