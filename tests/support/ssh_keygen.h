#pragma once

// Keys and answers from OpenSSH's own ssh-keygen, so the tests check our reading of its formats
// against the tool that defines them rather than against our own idea of them.

#include <string>

#include "sftp/known_hosts.h"

namespace harrowdale::test {

// Runs a shell command and returns what it printed (stderr too); throws when it fails.
std::string RunCommand(const std::string& command);

struct GeneratedKey {
    std::string privateFile;
    std::string publicLine;  // "type base64 comment"
    HostKey key;
    std::string fingerprint;  // as ssh-keygen -l prints it
};

// type: "ed25519", "ecdsa" or "rsa"; the files go into folder. passphrase empty: none.
GeneratedKey GenerateKey(const std::string& folder, const std::string& type, const std::string& name,
                         const std::string& passphrase = {});

}  // namespace harrowdale::test
