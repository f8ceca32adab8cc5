#pragma once

// Standard base64 (RFC 4648, "+/" alphabet), as OpenSSH's files and fingerprints use it.

#include <optional>
#include <string>
#include <string_view>

namespace harrowdale {

// With "=" padding unless padded is false (OpenSSH prints fingerprints without it).
std::string EncodeBase64(std::string_view bytes, bool padded = true);

// Padding is optional; anything else outside the alphabet (white space included) is refused, and so
// is a length no encoding gives.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace harrowdale
