#pragma once

// Strings in old project files may carry 8-bit characters of a Windows code page. They are turned
// into UTF-16 the way Windows did it, so a file keeps its text when it is written back as UTF-16.

#include <string>
#include <string_view>

#include "platform/expected.h"

namespace harrowdale {

// bytes in codePage (an iconv name; empty: Windows-1252) to UTF-16 code units. A byte sequence the
// code page does not define becomes U+FFFD. Fails only when iconv does not know codePage.
Expected<std::u16string, std::string> AnsiToUtf16(std::string_view bytes, const std::string& codePage);

}  // namespace harrowdale
