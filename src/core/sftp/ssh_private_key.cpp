#include "sftp/ssh_private_key.h"

#include <cstring>

#include "platform/base64.h"
#include "platform/file_bytes.h"
#include "sftp/sftp_packet.h"
#include "sftp/ssh_library.h"

namespace harrowdale {
namespace {

constexpr std::string_view kOpenSshBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kOpenSshEnd = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kOpenSshMagic{"openssh-key-v1\0", 15};

}  // namespace

void SshKeyFree::operator()(ssh_key_struct* key) const {
    if (key != nullptr && ssh != nullptr) {
        ssh->key_free(key);
    }
}

bool PrivateKeyIsEncrypted(std::string_view text) {
    const std::size_t begin = text.find(kOpenSshBegin);
    if (begin == std::string_view::npos) {
        // PEM: "Proc-Type: 4,ENCRYPTED" in the old form, "BEGIN ENCRYPTED PRIVATE KEY" in PKCS#8.
        return text.find("ENCRYPTED") != std::string_view::npos;
    }
    const std::size_t bodyStart = begin + kOpenSshBegin.size();
    const std::size_t end = text.find(kOpenSshEnd, bodyStart);
    if (end == std::string_view::npos) {
        return false;
    }
    std::string body;
    for (char c : text.substr(bodyStart, end - bodyStart)) {
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') {
            body.push_back(c);
        }
    }
    const auto bytes = DecodeBase64(body);
    if (!bytes || bytes->compare(0, kOpenSshMagic.size(), kOpenSshMagic) != 0) {
        return false;
    }
    SftpReader reader(std::string_view(*bytes).substr(kOpenSshMagic.size()));
    std::string cipher;
    return reader.String(cipher) && cipher != "none";
}

Expected<SshKey, std::string> LoadPrivateKey(const SshLibrary& ssh, const std::string& path,
                                             const std::string& passphrase) {
    const std::string prefix = "Key file " + path + ": ";
    std::string text;
    if (const int error = ReadFileBytes(path, text); error != 0) {
        return MakeUnexpected(prefix + std::strerror(error));
    }
    const bool encrypted = PrivateKeyIsEncrypted(text);
    if (encrypted && passphrase.empty()) {
        return MakeUnexpected(prefix + "needs a passphrase");
    }
    ssh_key key = nullptr;
    const int rc = ssh.pki_import_privkey_file(path.c_str(), encrypted ? passphrase.c_str() : nullptr,
                                               nullptr, nullptr, &key);
    if (rc != SSH_OK || key == nullptr) {
        return MakeUnexpected(prefix +
                              (encrypted ? "wrong passphrase" : "not a private key this program can read"));
    }
    return SshKey(key, SshKeyFree{&ssh});
}

}  // namespace harrowdale
