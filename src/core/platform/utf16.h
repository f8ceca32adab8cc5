#pragma once

#include <string>
#include <string_view>

namespace harrowdale {

// The engine keeps text as UTF-8; stored registry-style strings and the credential scrambling work
// on UTF-16 code units. Both directions are lossless: an unpaired surrogate becomes the 3-byte
// generalised UTF-8 form and comes back as the same unit, so nothing a Windows store held is lost.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Strict check used by readers of outside files: well-formed UTF-8, no encoded surrogates.
bool IsValidUtf8(std::string_view text);

// Ordinal UTF-16 code-unit order of two UTF-8 texts (differs from byte order above U+FFFF).
int CompareUtf16(std::string_view a, std::string_view b);

// ASCII-only case folding, the way registry key and value names compare.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

}  // namespace harrowdale
