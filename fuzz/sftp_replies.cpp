// Feeds arbitrary bytes to the readers of what an SFTP server sends: replies, status, names,
// attributes and the extensions of its version, and to the key file check.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sftp/sftp_packet.h"
#include "sftp/ssh_private_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto reply = harrowdale::ParseSftpReply(input)) {
        if (reply->body.size() + 5 != input.size())
            __builtin_trap();
        (void)harrowdale::ParseSftpStatus(reply->body);
        (void)harrowdale::ParseSftpExtensions(reply->body);
        if (auto names = harrowdale::ParseSftpName(reply->body)) {
            // Each entry takes at least its two lengths and its flags.
            if (names->size() * 12 > reply->body.size())
                __builtin_trap();
        }
        harrowdale::SftpReader reader(reply->body);
        harrowdale::SftpAttrs attrs;
        (void)reader.Attrs(attrs);
    }
    (void)harrowdale::PrivateKeyIsEncrypted(input);
    return 0;
}
