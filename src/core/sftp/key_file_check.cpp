#include "sftp/key_file_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/file_bytes.h"
#include "sftp/ssh_library.h"
#include "sftp/ssh_private_key.h"

namespace harrowdale {

Expected<KeyFileFacts, std::string> CheckPrivateKeyFile(const std::string& path,
                                                        const std::string& passphrase) {
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
    const std::string prefix = "Key file " + path + ": ";
    struct stat st {};
    if (error || ::stat(absolute.c_str(), &st) != 0) {
        return MakeUnexpected(prefix + std::strerror(error ? error.value() : errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return MakeUnexpected(prefix + "not a file");
    }
    std::string text;
    if (const int err = ReadFileBytes(absolute, text); err != 0) {
        return MakeUnexpected(prefix + std::strerror(err));
    }
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    const std::string_view head =
        start == std::string::npos ? std::string_view() : std::string_view(text).substr(start);
    if (head.starts_with("ssh-") || head.starts_with("ecdsa-") || head.starts_with("sk-")) {
        return MakeUnexpected(prefix + "this is a public key; give the private key" +
                              (path.ends_with(".pub") ? " (the same name without .pub)" : ""));
    }
    if (!head.starts_with("-----BEGIN ") || head.find("PRIVATE KEY-----") == std::string_view::npos) {
        return MakeUnexpected(prefix + "not a private key (OpenSSH or PEM: ed25519, ecdsa or rsa)");
    }
    KeyFileFacts facts{absolute, PrivateKeyIsEncrypted(text)};
    // Without its passphrase a protected key cannot be opened yet: its form is all there is to check.
    if (facts.needsPassphrase && passphrase.empty()) {
        return facts;
    }
    std::string why;
    if (const SshLibrary* ssh = LoadSshLibrary(why)) {
        if (auto key = LoadPrivateKey(*ssh, path, passphrase); !key) {
            return MakeUnexpected(std::move(key).error());
        }
    }
    return facts;
}

}  // namespace harrowdale
