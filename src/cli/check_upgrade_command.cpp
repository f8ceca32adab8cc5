// harrowdale-cli check-upgrade: asks the maker's server whether a newer version exists.

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "platform/settings_store.h"
#include "upgrade/upgrade_check.h"
#include "upgrade/upgrade_url.h"

namespace harrowdale::cli {
namespace {

constexpr char kUsage[] = "check-upgrade [--url URL]";

// The server's text goes to a terminal: its control characters (escape sequences among them) are
// shown as '?' so an answer cannot move the cursor, retitle the window or hide lines.
std::string Printable(std::string_view text) {
    std::string out;
    // No step appends more bytes than it reads, so this one reservation is enough.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up could compare as
        // negative and be taken for values below 0x20.
        const auto byte = static_cast<unsigned char>(text[i]);
        // Line feeds stay, so a notice of several lines keeps its shape, while a tab becomes '?'.
        // Bytes from 0x80 up other than C2 pass through, which keeps letters such as C3 A9 intact.
        if (byte == '\n' || (byte >= 0x20 && byte != 0x7F && byte != 0xC2)) {
            out.push_back(text[i]);
        } else if (byte == 0xC2 && i + 1 < text.size()) {
            // U+0080..U+009F, the C1 controls, are C2 80..C2 9F in UTF-8.
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                out.push_back('?');
            } else {
                out.push_back(text[i]);
                out.push_back(text[i + 1]);
            }
            // Steps over the second byte, already handled above, so C2 9B gives one '?' and not
            // two.
            ++i;
        } else {
            // A C2 in the last position also ends here, as it has no second byte to inspect.
            out.push_back('?');
        }
    }
    return out;
}

std::string WithoutTrailingNewlines(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

int RunCheckUpgrade(const std::vector<std::string>& args) {
    std::optional<std::string> url;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A repeated --url replaces the earlier one, and the word after it is taken as the value
        // even when it starts with dashes.
        if (args[i] == "--url" && i + 1 < args.size()) {
            url = args[++i];
        } else if (args[i].starts_with("--url=")) {
            url = args[i].substr(6);
        } else if (args[i] == "--url") {
            return UsageError(kUsage, "--url needs an address");
        } else {
            return UsageError(kUsage, "unexpected argument '" + args[i] + "'");
        }
    }
    // "--url=" and an empty quoted argument both leave the loop with an empty value and are
    // refused here, before any request.
    if (url && url->empty()) {
        return UsageError(kUsage, "--url needs an address");
    }
    if (!url) {
        url = ConfiguredUpgradeUrl(SettingsStore::Default());
    }

    const UpgradeCheckResult result = CheckForUpgrade(*url, CKXVersion());
    switch (result.outcome) {
        case UpgradeOutcome::kFailed:
            if (result.error) {
                std::cerr << "harrowdale-cli: " << Printable(result.error->text) << "\n";
            }
            std::cout << result.message << std::endl;
            return kExitFailed;
        case UpgradeOutcome::kUpToDate:
            std::cout << result.message << std::endl;
            return kExitOk;
        case UpgradeOutcome::kNewerVersion:
            std::cout << Printable(WithoutTrailingNewlines(result.message)) << "\n";
            if (!result.upgrade_info_url.empty()) {
                std::cout << "More information: " << Printable(result.upgrade_info_url) << "\n";
            }
            std::cout.flush();
            return kExitNewerVersion;
    }
    // Reached only if the outcome holds a value outside the three cases, which then counts as a
    // failure.
    return kExitFailed;
}

// The object holds no data: its constructor's effect, adding the command to the registry, is all
// that matters.
const CliCommand kCheckUpgrade("check-upgrade", kUsage, RunCheckUpgrade);

}  // namespace
}  // namespace harrowdale::cli
