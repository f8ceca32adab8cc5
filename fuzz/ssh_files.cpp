// Feeds arbitrary bytes to the readers of the user's SSH files: known_hosts and ~/.ssh/config.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sftp/known_hosts.h"
#include "sftp/ssh_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const auto& entry : harrowdale::ParseKnownHosts(input)) {
        if (entry.hosts.empty() || entry.key.blob.empty() || entry.key.type.empty())
            __builtin_trap();
        (void)harrowdale::KnownHostsEntryMatches(entry, "web.example.com");
        (void)harrowdale::KnownHostsEntryMatches(entry, "[127.0.0.1]:2222");
        if (harrowdale::HostKeyFingerprint(entry.key).size() != 50)
            __builtin_trap();
        (void)harrowdale::HostKeyType(entry.key);
    }
    // Without a file reader, Include lines read nothing: the input is the whole configuration.
    const harrowdale::SshConfigContext context{"/home/me", "me", {}};
    for (const char* alias : {"web", "web.example.com", ""}) {
        const harrowdale::SshHostConfig config = harrowdale::ResolveSshHostFromText(input, alias, context);
        if (config.hostName.find('\n') != std::string::npos)
            __builtin_trap();
        for (const std::string& file : config.identityFiles)
            if (file.find('\n') != std::string::npos)
                __builtin_trap();
    }
    return 0;
}
