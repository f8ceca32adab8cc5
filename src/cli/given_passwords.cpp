/*
 * Collects account passwords from NAME=FILE options and from the files in the systemd credentials
 * directory into one map keyed by account name. The options are read first and the credentials
 * second, so a credential replaces an option's password for the same account. The first file that
 * cannot be used ends the whole call with an error; a credential that is simply absent does not.
 */
#include "cli/given_passwords.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <optional>

namespace harrowdale::cli {
namespace {

// A password file is a few bytes; anything this large was named by mistake.
constexpr std::streamsize kLongestFile = 64 * 1024;

// The file's text, without the one line end an editor or `echo` leaves after it.
Expected<std::string, std::string> ReadPasswordFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return MakeUnexpected("cannot read the password file " + path);
    }
    std::string text;
    text.assign(std::istreambuf_iterator<char>(in), {});
    // The size is compared before the line end is removed, so that counts too: 65536 bytes pass,
    // 65537 do not.
    if (in.bad() || static_cast<std::streamsize>(text.size()) > kLongestFile) {
        return MakeUnexpected("the password file " + path + " is not a password");
    }
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
        // A carriage return goes only together with a line feed: "pw\r\n" gives "pw", while "pw\r"
        // stays whole.
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
    }
    return text;
}

bool IsFile(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file counts. Any failure means no file.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool IsPasswordFileOption(const std::string& value) {
    const std::size_t equals = value.find('=');
    return equals != std::string::npos && equals != 0 && equals + 1 != value.size();
}

Expected<std::unordered_map<std::string, std::string>, std::string> GivenPasswords(
    const std::vector<std::string>& files, const std::vector<std::string>& names) {
    std::unordered_map<std::string, std::string> passwords;
    for (const std::string& given : files) {
        if (!IsPasswordFileOption(given)) {
            return MakeUnexpected("--password-file takes NAME=FILE, not '" + given + "'");
        }
        // The first equals sign splits the option, so "a=b=c" is account "a" with file "b=c".
        const std::size_t equals = given.find('=');
        auto text = ReadPasswordFile(given.substr(equals + 1));
        if (!text) {
            return MakeUnexpected(text.error());
        }
        // When a name is given twice, the later file wins.
        passwords[given.substr(0, equals)] = std::move(text).value();
    }
    const char* credentials = ::getenv("CREDENTIALS_DIRECTORY");
    if (credentials != nullptr && *credentials != '\0') {
        for (const std::string& name : names) {
            // A name that is no single file name cannot be a credential's.
            if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
                continue;
            }
            const std::string path = std::string(credentials) + "/" + name;
            // An account need not have a credential, so absence leaves any password from the
            // options in place.
            if (!IsFile(path)) {
                continue;
            }
            auto text = ReadPasswordFile(path);
            if (!text) {
                return MakeUnexpected(text.error());
            }
            passwords[name] = std::move(text).value();
        }
    }
    return passwords;
}

}  // namespace harrowdale::cli
