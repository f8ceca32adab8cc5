#pragma once

// Passwords a run is handed outside the settings store: systemd's credentials
// ($CREDENTIALS_DIRECTORY/NAME, from LoadCredential=) and files named with --password-file
// NAME=FILE. A service then needs neither a keyring nor a password in its settings file.

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/expected.h"

namespace harrowdale::cli {

// "NAME=FILE" with neither part empty.
bool IsPasswordFileOption(const std::string& value);

// For the accounts `names`: each one's password from $CREDENTIALS_DIRECTORY/NAME where that file
// exists, else from the --password-file given for it (`files`, each "NAME=FILE"). The error is a
// sentence for the user; no password is ever part of it.
Expected<std::unordered_map<std::string, std::string>, std::string> GivenPasswords(
    const std::vector<std::string>& files, const std::vector<std::string>& names);

}  // namespace harrowdale::cli
