#pragma once

// A short, stable name for some bytes, where a name must be derived from something too long or too
// private to be a name itself.

#include <string>

namespace harrowdale {

// 16 hex digits of 64-bit FNV-1a, mixed: plenty to tell names apart, the same on every run and
// machine, and no cryptographic library loaded (which would cost an idle program megabytes).
std::string ShortHash(const std::string& bytes);

}  // namespace harrowdale
