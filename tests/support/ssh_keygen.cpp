/*
 * Runs shell commands for the tests and uses ssh-keygen through them to make key pairs. The public
 * file it leaves is then split into the key's type and decoded bytes, and a second run supplies
 * the fingerprint.
 */
#include "support/ssh_keygen.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "platform/base64.h"
#include "support/ftp_servers.h"

namespace harrowdale::test {

std::string RunCommand(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + command);
    }
    std::string out;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        out.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    if (status != 0) {
        // This is the raw wait status, not the exit code: a command that exits with 1 shows 256
        // here.
        throw std::runtime_error(command + " failed (" + std::to_string(status) + "): " + out);
    }
    return out;
}

GeneratedKey GenerateKey(const std::string& folder, const std::string& type, const std::string& name,
                         const std::string& passphrase) {
    GeneratedKey generated;
    generated.privateFile = folder + "/" + name;
    // Folder, name and passphrase stand between single quotes for the shell, so none may contain
    // one.
    RunCommand("ssh-keygen -q -t " + type + (type == "rsa" ? " -b 2048" : "") + " -N '" + passphrase +
               "' -C test -f '" + generated.privateFile + "'");
    generated.publicLine = ReadLocalFile(generated.privateFile + ".pub");
    while (!generated.publicLine.empty() && generated.publicLine.back() == '\n') {
        generated.publicLine.pop_back();
    }
    std::istringstream fields(generated.publicLine);
    std::string keyType;
    std::string encoded;
    fields >> keyType >> encoded;
    // Text that does not decode leaves the key's bytes empty instead of throwing.
    generated.key = HostKey{keyType, DecodeBase64(encoded).value_or(std::string())};
    // "256 SHA256:... test (ED25519)"
    std::istringstream printed(RunCommand("ssh-keygen -l -E sha256 -f '" + generated.privateFile + ".pub'"));
    std::string bits;
    // The fingerprint is the second word, so the bit count is read only to get past it.
    printed >> bits >> generated.fingerprint;
    return generated;
}

}  // namespace harrowdale::test
