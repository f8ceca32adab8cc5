#pragma once

// The whole upgrade check as a front end sees it: ask, compare with the own version, and say what
// to tell the user. No window and no terminal here; the caller shows the texts its own way.

#include <optional>
#include <string>
#include <string_view>

#include "upgrade/version.h"
#include "upgrade/version_checker.h"

namespace harrowdale {

inline constexpr std::string_view kUpgradeFailedText = "Failed to find version information";
inline constexpr std::string_view kUpToDateText = "Your software is already up to date.";

// The question offered when a newer version exists (its answers are Yes and No): the received
// version exactly as sent, then the own version.
std::string NewerVersionQuestion(std::string_view received_version, const CKXVersion& own);

// Only web addresses are ever opened for the user; anything else in the answer is ignored.
bool IsWebAddress(std::string_view url);

enum class UpgradeOutcome {
    kFailed,        // no usable answer
    kUpToDate,      // same or older version received
    kNewerVersion,  // a later version exists
};

struct UpgradeCheckResult {
    UpgradeOutcome outcome = UpgradeOutcome::kFailed;
    std::optional<UpgradeCheckError> error;  // set when the outcome is kFailed
    std::string received_version;            // exactly as the server sent it
    std::string upgrade_info_url;            // the page about the newer version; empty unless a web address
    std::string message;  // kUpgradeFailedText, kUpToDateText or the question, as the user is shown it
};

// Asks `endpoint_url` and compares its answer with `own`. Blocks until the answer has arrived
// or the time limits have passed; safe to call from any thread.
UpgradeCheckResult CheckForUpgrade(const std::string& endpoint_url, const CKXVersion& own,
                                   const UpgradeCheckOptions& options = {});

}  // namespace harrowdale
