#pragma once

#include <string>
#include <string_view>

namespace harrowdale::cli {

// text (UTF-8, possibly with the 3-byte form of unpaired surrogates that project files can carry) as
// a JSON string literal with quotes. The output is always valid JSON: control characters and
// unpaired surrogates are written as \u escapes, bytes that are not UTF-8 as U+FFFD.
std::string JsonQuoted(std::string_view text);

}  // namespace harrowdale::cli
