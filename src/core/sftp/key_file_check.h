#pragma once

// The first look at a private key file a user names, so a wrong file is refused where it is
// given rather than at the first upload.

#include <string>

#include "platform/expected.h"

namespace harrowdale {

struct KeyFileFacts {
    std::string path;  // absolute
    bool needsPassphrase = false;
};

// A file that reads as a private key (OpenSSH or PEM), or why it cannot be one ("Key file FILE:
// No such file or directory", "...: this is a public key; ...", "...: wrong passphrase"). The key
// is opened with libssh where it can be: unprotected, or with the passphrase given.
Expected<KeyFileFacts, std::string> CheckPrivateKeyFile(const std::string& path,
                                                        const std::string& passphrase = {});

}  // namespace harrowdale
