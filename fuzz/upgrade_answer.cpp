// The version server's answer is outside input: reading it must never crash, the text made from
// its bytes must be valid UTF-8, and no value may run past its line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "upgrade/upgrade_check.h"
#include "upgrade/version.h"
#include "upgrade/version_answer.h"

namespace {

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

void CheckValue(const std::string& value, const std::string& text) {
    if (value.find('\n') != std::string::npos || (!value.empty() && text.find(value) == std::string::npos)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace harrowdale;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = AnswerBytesToText(bytes);
    if (!IsValidUtf8(text) || text.find('\r') != std::string::npos || text.find('\0') != std::string::npos) {
        std::abort();
    }
    const VersionAnswer answer = ParseVersionAnswer(text, kUpgradeLabel);
    CheckValue(answer.version, text);
    CheckValue(answer.upgradeInfoUrl, text);
    CheckValue(answer.upgradeUrl, text);
    CheckValue(answer.title, text);

    // The raw bytes as version text too: it is read the same way from any line.
    ReceivedVersion received;
    if (ParseVersionText(bytes, received)) {
        if (bytes.empty() || bytes[0] < '0' || bytes[0] > '9' || received.major < 0) {
            std::abort();
        }
        const CKXVersion own(received.major, received.minor, received.build);
        if (IsNewerVersion(own, received)) {
            std::abort();
        }
    }
    (void)NewerVersionQuestion(answer.version, CKXVersion());
    return 0;
}
