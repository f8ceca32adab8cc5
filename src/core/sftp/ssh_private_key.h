#pragma once

// Private key files (OpenSSH's own form, and PEM) read for a login, with a reason a person can act
// on when one cannot be used.

#include <memory>
#include <string>
#include <string_view>

#include "platform/expected.h"

struct ssh_key_struct;

namespace harrowdale {

struct SshLibrary;

struct SshKeyFree {
    const SshLibrary* ssh = nullptr;
    void operator()(ssh_key_struct* key) const;
};
using SshKey = std::unique_ptr<ssh_key_struct, SshKeyFree>;

// The key in `path`, opened with `passphrase` when it has one. Fails with "Key file PATH: wrong
// passphrase", "Key file PATH: needs a passphrase", "Key file PATH: No such file or directory", ...
// The passphrase never appears in a reason.
Expected<SshKey, std::string> LoadPrivateKey(const SshLibrary& ssh, const std::string& path,
                                             const std::string& passphrase);

// Whether a key file's text is protected by a passphrase: PEM with "ENCRYPTED", or OpenSSH's form
// with a cipher other than "none".
bool PrivateKeyIsEncrypted(std::string_view text);

}  // namespace harrowdale
