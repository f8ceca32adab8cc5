/*
 * Converts account values to and from the text they are stored as, and orders display names.
 * Scrambling mixes each UTF-16 unit with its position and the build's key and mask, then spells it
 * as letters; unscrambling reverses the two steps. The UTF-8 overloads convert and call the UTF-16
 * ones.
 */
#include "servers/account.h"

#include "build_config.h"
#include "platform/utf16.h"

namespace harrowdale {
namespace {

constexpr char16_t kScrambleKey[] = HARROWDALE_SCRAMBLE_KEY;
// The sixteenth element is the closing NUL. Mix reduces its index modulo 15, so a key of another
// length needs both numbers changed.
static_assert(sizeof(kScrambleKey) / sizeof(kScrambleKey[0]) == 16, "the scramble key has 15 UTF-16 units");
constexpr uint16_t kScrambleMask = static_cast<uint16_t>(HARROWDALE_SCRAMBLE_MASK);

// XOR with the same values undoes itself, so this one function serves both directions, provided
// the index is the same. `negated` is the index negated in 16 bits: 0 gives 0, 1 gives 65535.
char16_t Mix(char16_t unit, std::size_t index) {
    auto negated = static_cast<uint16_t>((65536 - (index % 65536)) % 65536);
    return static_cast<char16_t>(unit ^ negated ^ kScrambleKey[index % 15] ^ kScrambleMask);
}

}  // namespace

std::optional<Protocol> ParseProtocol(std::string_view text) {
    if (text == kProtocolFtp) {
        return Protocol::Ftp;
    }
    if (text == kProtocolSftp) {
        return Protocol::Sftp;
    }
    return std::nullopt;
}

const char* ProtocolName(Protocol protocol) {
    return protocol == Protocol::Sftp ? kProtocolSftp : kProtocolFtp;
}

const char* PasswordStoreName(PasswordStore store) {
    return store == PasswordStore::Keyring ? "keyring" : "file";
}

bool Utf16NameOrder::operator()(std::string_view a, std::string_view b) const {
    return CompareUtf16(a, b) < 0;
}

std::u16string ScrambleText(std::u16string_view plain) {
    std::u16string out;
    out.reserve(1 + 4 * plain.size());
    out.push_back(u'=');
    for (std::size_t i = 0; i < plain.size(); ++i) {
        char16_t v = Mix(plain[i], i);
        // Highest four bits first: 0x1A2F becomes "BKCP".
        for (int shift = 12; shift >= 0; shift -= 4) {
            out.push_back(static_cast<char16_t>(u'A' + ((v >> shift) & 0xF)));
        }
    }
    return out;
}

std::u16string UnscrambleText(std::u16string_view stored) {
    // A lone "=" passes this test and decodes to empty text, which is how empty text is scrambled.
    if (stored.empty() || stored.size() % 4 != 1 || stored[0] != u'=') {
        return std::u16string(stored);
    }
    std::u16string out;
    out.reserve(stored.size() / 4);
    for (std::size_t j = 0; 1 + 4 * j < stored.size(); ++j) {
        uint16_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // Letters outside A..P are not refused; they just give other units, 16 bits wrapping.
            v = static_cast<uint16_t>(v << 4 | static_cast<uint16_t>(stored[1 + 4 * j + k] - u'A'));
        }
        out.push_back(Mix(static_cast<char16_t>(v), j));
    }
    return out;
}

std::string ScrambleText(std::string_view plain) {
    return Utf16ToUtf8(ScrambleText(std::u16string_view(Utf8ToUtf16(plain))));
}

std::string UnscrambleText(std::string_view stored) {
    return Utf16ToUtf8(UnscrambleText(std::u16string_view(Utf8ToUtf16(stored))));
}

}  // namespace harrowdale
