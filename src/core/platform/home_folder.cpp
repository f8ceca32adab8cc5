#include "platform/home_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace harrowdale {
namespace {

// The account's entry, read with getpwuid_r: every upload connection asks from its own thread,
// and getpwuid's one static entry would be written by two of them at once.
template <class Field>
std::string AccountField(Field field) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return {};
    }
    const char* value = field(*found);
    return value != nullptr ? value : std::string();
}

}  // namespace

std::string HomeFolder() {
    if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') {
        return env;
    }
    return AccountField([](const passwd& entry) { return entry.pw_dir; });
}

std::string LocalUserName() {
    if (std::string name = AccountField([](const passwd& entry) { return entry.pw_name; }); !name.empty()) {
        return name;
    }
    if (const char* env = std::getenv("USER"); env != nullptr) {
        return env;
    }
    return {};
}

}  // namespace harrowdale
