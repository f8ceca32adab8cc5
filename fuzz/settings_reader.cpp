// The store file comes from the user's disk and may be a hand edit or a Windows export: reading
// it must never crash, and what it reads must write back to text that reads the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/settings_store.h"
#include "servers/account_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace harrowdale;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ParsedStore parsed = ParseStoreText(bytes);
    std::string text = FormatStoreText(parsed.tree);
    ParsedStore again = ParseStoreText(text);
    if (!again.problems.empty() || FormatStoreText(again.tree) != text) {
        std::abort();
    }
    if (const RegKey* servers = parsed.tree.Find(kServersKeyPath)) {
        for (const std::string& name : servers->SubkeyNames()) {
            const RegKey* key = servers->Subkey(name);
            for (const auto& entry : key->values()) {
                if (auto value = entry.value.AsText()) {
                    (void)UnscrambleText(*value);
                }
            }
        }
    }
    return 0;
}
