/*
 * Checks a server's host key against the lines recorded for a host in two text files, and rewrites
 * one of those files when a key is accepted. Host and port first become one lookup name; each file
 * is then read, split into lines, parsed and matched against that name, which yields recorded and
 * revoked keys. Nothing is cached between calls, so the files themselves are the only shared
 * state. Lookups take no lock, while trusting a key holds one from before its own check until the
 * save is over. Revocations from both files are gathered before a key is accepted or listed.
 */
#include "sftp/known_hosts.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base64.h"
#include "platform/file_bytes.h"
#include "platform/home_folder.h"
#include "platform/settings_store.h"
#include "platform/safe_save.h"
#include "sftp/ssh_pattern.h"

namespace harrowdale {
namespace {

constexpr std::string_view kHashedPrefix = "|1|";

// Counting '\r' as blank lets files with CRLF line ends parse without a stray '\r' stuck to the
// last field.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The next white-space separated field of line, or empty at its end.
std::string_view NextField(std::string_view& line) {
    // The caller's view is advanced past the field, so repeated calls walk the line: "host ssh-rsa
    // AAAA" gives "host" and leaves " ssh-rsa AAAA" for the next call.
    std::size_t start = 0;
    while (start < line.size() && IsBlank(line[start])) {
        ++start;
    }
    std::size_t end = start;
    while (end < line.size() && !IsBlank(line[end])) {
        ++end;
    }
    const std::string_view field = line.substr(start, end - start);
    line.remove_prefix(end);
    return field;
}

struct FileText {
    std::string text;
    int error = 0;  // 0, ENOENT for a missing file, or the errno of the failed read
};

FileText ReadFile(const std::string& path) {
    FileText result;
    result.error = ReadFileBytes(path, result.text);
    return result;
}

// The lines of text without their ends; a last line without a newline counts too.
std::vector<std::string_view> SplitLines(std::string_view text) {
    // The views point into the caller's text, which must outlive them. "a\nb" and "a\nb\n" both
    // give two lines, and an empty text gives none.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Empty parts are kept: "a,,b" gives three parts and an empty list gives one empty part. The views
// point into list.
std::vector<std::string_view> SplitCommas(std::string_view list) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t comma = list.find(',');
        parts.push_back(list.substr(0, comma));
        if (comma == std::string_view::npos) {
            return parts;
        }
        list.remove_prefix(comma + 1);
    }
}

bool HashedNameMatches(std::string_view hashed, std::string_view name) {
    // The caller must already have found the prefix, since removing more characters than the view
    // holds is undefined. What remains is salt, bar and hash, and the base64 alphabet has no bar,
    // so the first one found is the separator.
    hashed.remove_prefix(kHashedPrefix.size());
    const std::size_t bar = hashed.find('|');
    if (bar == std::string_view::npos) {
        return false;
    }
    const auto salt = DecodeBase64(hashed.substr(0, bar));
    const auto hash = DecodeBase64(hashed.substr(bar + 1));
    if (!salt || !hash || salt->empty()) {
        return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The hash cannot be turned back into a name, so the name asked about is hashed with the
    // line's own salt as the HMAC key and the results are compared.
    if (HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
             reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest, &length) == nullptr) {
        return false;
    }
    // The sizes are compared first so that memcmp never reads past a hash that decoded to fewer
    // bytes than the digest.
    return hash->size() == length && std::memcmp(hash->data(), digest, length) == 0;
}

// What one file records for one name.
struct Recorded {
    std::vector<HostKey> keys;
    std::vector<HostKey> revoked;
};

// Appends to what into already holds, so one Recorded can gather several files in turn. An empty
// path stands for a file that does not exist on this system and is skipped.
void Collect(const std::string& path, const std::string& name, Recorded& into) {
    if (path.empty()) {
        return;
    }
    // A file that cannot be read records nothing: the host reads as unknown, which is never trusted.
    const FileText file = ReadFile(path);
    for (const std::string_view line : SplitLines(file.text)) {
        auto entry = ParseKnownHostsLine(line);
        // A certificate authority's key signs host keys and is not the host's own, so its lines
        // count neither as recorded nor as revoked.
        if (!entry || entry->marker == KnownHostsEntry::Marker::kCertAuthority ||
            !KnownHostsEntryMatches(*entry, name)) {
            continue;
        }
        (entry->marker == KnownHostsEntry::Marker::kRevoked ? into.revoked : into.keys)
            .push_back(std::move(entry->key));
    }
}

// Only the blobs count: the type text beside a key can differ for the same key, and the blob names
// its type itself.
bool SameKey(const HostKey& a, const HostKey& b) {
    return a.blob == b.blob;
}

std::string RevokedText(const std::string& name, const HostKey& key) {
    return "The host key of " + name + " (" + HostKeyFingerprint(key) + ") is revoked";
}

// Holds an advisory lock beside our file so two programs trusting at once never drop each other's line.
class FileLock {
public:
    // Blocks until the lock is free. A failure is kept in error() instead of thrown, so the caller
    // must check it before relying on the lock. The lock file stays on disk afterwards.
    explicit FileLock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        // A signal can interrupt the wait without the lock being taken, so EINTR tries again.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = errno;
                return;
            }
        }
    }
    // Closing the descriptor releases the lock, and also cleans up when the open worked but the
    // locking failed.
    ~FileLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor a second time.
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    int error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
};

// "a/b" gives "a", a bare "b" gives ".", and "/b" gives "/" because the root slash itself is kept.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

std::string HostKeyFingerprint(const HostKey& key) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest gives an empty string, not a partial fingerprint.
    if (EVP_Digest(key.blob.data(), key.blob.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    return "SHA256:" + EncodeBase64(std::string_view(reinterpret_cast<const char*>(digest), length), false);
}

std::string HostKeyType(const HostKey& key) {
    const std::string& blob = key.blob;
    if (blob.size() >= 4) {
        // The blob starts with a big-endian four-byte length: 00 00 00 0b is 11, the length of
        // "ssh-ed25519". The casts keep bytes from 0x80 up from being sign-extended where char is
        // signed.
        const uint32_t length = (uint32_t{static_cast<unsigned char>(blob[0])} << 24) |
                                (uint32_t{static_cast<unsigned char>(blob[1])} << 16) |
                                (uint32_t{static_cast<unsigned char>(blob[2])} << 8) |
                                uint32_t{static_cast<unsigned char>(blob[3])};
        // The subtraction cannot wrap because at least four bytes are present. A length of zero,
        // above 64 or past the end of the blob falls back to the stored type.
        if (length > 0 && length <= 64 && length <= blob.size() - 4) {
            return blob.substr(4, length);
        }
    }
    return key.type;
}

// Lookups and writes both use this form, so a change here would stop lines already written from
// matching. "Example.com" with port 2222 becomes "[example.com]:2222".
std::string KnownHostsName(std::string_view host, uint16_t port) {
    const std::string lower = LowercaseAscii(host);
    if (port == 0 || port == 22) {
        return lower;
    }
    return "[" + lower + "]:" + std::to_string(port);
}

KnownHostsFiles DefaultKnownHostsFiles() {
    const std::string home = HomeFolder();
    // Without a home folder the user path is left empty, which Collect skips, instead of pointing
    // at "/.ssh".
    return KnownHostsFiles{home.empty() ? std::string() : home + "/.ssh/known_hosts",
                           DefaultConfigFolder() + "/known_hosts"};
}

std::optional<KnownHostsEntry> ParseKnownHostsLine(std::string_view line) {
    KnownHostsEntry entry;
    // NextField shortens this function's own copy of the view, so the caller's line stays whole;
    // TrustHostKey relies on that to copy lines unchanged.
    std::string_view field = NextField(line);
    if (field.empty() || field.front() == '#') {
        return std::nullopt;
    }
    if (field.front() == '@') {
        if (field == "@revoked") {
            entry.marker = KnownHostsEntry::Marker::kRevoked;
        } else if (field == "@cert-authority") {
            entry.marker = KnownHostsEntry::Marker::kCertAuthority;
        } else {
            return std::nullopt;
        }
        field = NextField(line);
    }
    entry.hosts = std::string(field);
    const std::string_view type = NextField(line);
    const std::string_view encoded = NextField(line);
    // A line that ends early gives empty fields, so this one test covers every missing field. A
    // digit in second place is the bit count of an old RSA1 line. Text after the key is ignored.
    if (entry.hosts.empty() || type.empty() || encoded.empty() ||
        (type.front() >= '0' && type.front() <= '9')) {
        return std::nullopt;
    }
    auto blob = DecodeBase64(encoded);
    if (!blob || blob->empty()) {
        return std::nullopt;
    }
    entry.key = HostKey{std::string(type), std::move(*blob)};
    return entry;
}

std::vector<KnownHostsEntry> ParseKnownHosts(std::string_view text) {
    std::vector<KnownHostsEntry> entries;
    for (const std::string_view line : SplitLines(text)) {
        if (auto entry = ParseKnownHostsLine(line)) {
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

bool KnownHostsEntryMatches(const KnownHostsEntry& entry, std::string_view name) {
    const std::string_view hosts = entry.hosts;
    // A hashed field stands for a single name, so it is compared as a whole and not split at
    // commas.
    if (hosts.substr(0, kHashedPrefix.size()) == kHashedPrefix) {
        return HashedNameMatches(hosts, name);
    }
    // The verdict is read only after the whole list has been added, not at the first pattern that
    // fits.
    SshPatternList list(name);
    for (const std::string_view pattern : SplitCommas(hosts)) {
        list.Add(pattern);
    }
    return list.result() == SshPatternMatch::kMatch;
}

std::string HashKnownHostsName(std::string_view name, std::string_view salt) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An empty salt is refused here just as HashedNameMatches refuses it, so a line is never made
    // that could not match later. Failure gives an empty string.
    if (salt.empty() ||
        HMAC(EVP_sha1(), salt.data(), static_cast<int>(salt.size()),
             reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest, &length) == nullptr) {
        return {};
    }
    return std::string(kHashedPrefix) + EncodeBase64(salt) + "|" +
           EncodeBase64(std::string_view(reinterpret_cast<const char*>(digest), length));
}

HostKeyCheck CheckHostKey(const std::string& host, uint16_t port, const HostKey& key) {
    return CheckHostKey(DefaultKnownHostsFiles(), host, port, key);
}

HostKeyCheck CheckHostKey(const KnownHostsFiles& files, const std::string& host, uint16_t port,
                          const HostKey& key) {
    const std::string name = KnownHostsName(host, port);
    Recorded recorded;
    Collect(files.user, name, recorded);
    Collect(files.ours, name, recorded);

    HostKeyCheck check;
    // Revocations come first and from both files, so a key revoked in one is refused even if the
    // other records it as good.
    for (const HostKey& revoked : recorded.revoked) {
        if (SameKey(revoked, key)) {
            check.status = HostKeyStatus::kRevoked;
            return check;
        }
    }
    const std::string type = HostKeyType(key);
    const HostKey* shown = nullptr;
    for (const HostKey& known : recorded.keys) {
        if (SameKey(known, key)) {
            check.status = HostKeyStatus::kKnown;
            check.knownType = HostKeyType(known);
            check.knownFingerprint = HostKeyFingerprint(known);
            return check;
        }
        // Picks the key to report if no exact match turns up: the first one recorded, replaced
        // once by the first of the offered type. With ssh-rsa and then ssh-ed25519 on record and
        // another ssh-ed25519 key offered, the ssh-ed25519 record is shown. The loop goes on
        // because an exact match may still follow.
        if (shown == nullptr || (HostKeyType(*shown) != type && HostKeyType(known) == type)) {
            shown = &known;
        }
    }
    // With no key recorded at all, the status stays at its default, kUnknown.
    if (shown != nullptr) {
        check.status = HostKeyStatus::kChanged;
        check.knownType = HostKeyType(*shown);
        check.knownFingerprint = HostKeyFingerprint(*shown);
    }
    return check;
}

Expected<void, std::string> TrustHostKey(const std::string& host, uint16_t port, const HostKey& key) {
    return TrustHostKey(DefaultKnownHostsFiles(), host, port, key);
}

Expected<void, std::string> TrustHostKey(const KnownHostsFiles& files, const std::string& host, uint16_t port,
                                         const HostKey& key) {
    const std::string name = KnownHostsName(host, port);
    if (host.empty() || key.blob.empty() || HostKeyType(key).empty()) {
        return MakeUnexpected(std::string("No host key to trust for ") +
                              (host.empty() ? "an empty host" : name));
    }
    // A name with blanks or commas would write a line that records another host, or none.
    for (const char c : name) {
        // The name goes into the file unescaped, where '*', '?' and '!' are pattern syntax and a
        // leading '#' would turn the line into a comment.
        if (IsBlank(c) || c == ',' || c == '#' || c == '*' || c == '?' || c == '!' || c == '\0') {
            return MakeUnexpected("Cannot record a host key for the host name \"" + host + "\"");
        }
    }
    // The folder must exist before the lock is taken, because the lock file is created inside it.
    if (const int err = MakePrivateFolders(FolderOf(files.ours)); err != 0) {
        return MakeUnexpected("Cannot create " + FolderOf(files.ours) + ": " + std::strerror(err));
    }
    FileLock lock(files.ours + ".lock");
    if (lock.error() != 0) {
        return MakeUnexpected("Cannot lock " + files.ours + ".lock: " + std::strerror(lock.error()));
    }
    // Checked under the lock, so a revocation written by another program that held it before is
    // seen.
    const HostKeyCheck check = CheckHostKey(files, host, port, key);
    if (check.status == HostKeyStatus::kRevoked) {
        return MakeUnexpected(RevokedText(name, key));
    }
    const FileText ours = ReadFile(files.ours);
    // A missing file counts as empty. After any other error the text is unknown, and saving would
    // replace lines that were never read.
    if (ours.error != 0 && ours.error != ENOENT) {
        return MakeUnexpected("Cannot read " + files.ours + ": " + std::strerror(ours.error));
    }

    // Every line stays as it was but what recorded this host; of a plain comma list only the names
    // that are this host go, so the other hosts on the line keep their key.
    std::string text;
    // Set only by lines of our own file, so a key that just the user's file records is still
    // written here.
    bool recordedHere = false;
    for (const std::string_view line : SplitLines(ours.text)) {
        auto entry = ParseKnownHostsLine(line);
        // Comments, unreadable lines and marked lines are copied through, so revocations and
        // authorities survive the rewrite.
        if (!entry || entry->marker != KnownHostsEntry::Marker::kNone ||
            !KnownHostsEntryMatches(*entry, name)) {
            text.append(line);
            text += '\n';
            continue;
        }
        if (SameKey(entry->key, key)) {
            recordedHere = true;
            text.append(line);
            text += '\n';
            continue;
        }
        // A hashed line names this host alone, so dropping its old key takes nothing from other
        // hosts.
        if (entry->hosts.starts_with(kHashedPrefix)) {
            continue;
        }
        std::string kept;
        for (const std::string_view pattern : SplitCommas(entry->hosts)) {
            // Names are compared literally, not as patterns: trusting a.example turns
            // "a.example,b.example" into "b.example", while "*.example" stays.
            if (LowercaseAscii(pattern) != name) {
                if (!kept.empty()) {
                    kept += ',';
                }
                kept.append(pattern);
            }
        }
        if (kept.empty()) {
            continue;
        }
        // A wildcard or negated list that still covers the host keeps its line: the user wrote it.
        const std::size_t hostsAt = line.find(entry->hosts);
        text.append(line.substr(0, hostsAt));
        text += kept;
        text.append(line.substr(hostsAt + entry->hosts.size()));
        text += '\n';
    }
    if (!recordedHere) {
        text += name + " " + HostKeyType(key) + " " + EncodeBase64(key.blob) + "\n";
    }
    // If the key was already there and no line changed, the file is not written again.
    if (text == ours.text) {
        return {};
    }
    auto saved = SaveFileSafely(files.ours, text, 0600);
    if (!saved) {
        return MakeUnexpected(saved.error().step + ": " + std::strerror(saved.error().systemError));
    }
    return {};
}

std::vector<KnownHostKey> FindKnownHostKeys(const std::string& host, uint16_t port) {
    return FindKnownHostKeys(DefaultKnownHostsFiles(), host, port);
}

std::vector<KnownHostKey> FindKnownHostKeys(const KnownHostsFiles& files, const std::string& host,
                                            uint16_t port) {
    const std::string name = KnownHostsName(host, port);
    std::vector<KnownHostKey> found;
    std::vector<HostKey> revoked;
    for (const std::string* path : {&files.user, &files.ours}) {
        Recorded recorded;
        Collect(*path, name, recorded);
        // Revocations are only collected here and applied after both files are read, since our
        // file may revoke a key found in the user's.
        revoked.insert(revoked.end(), recorded.revoked.begin(), recorded.revoked.end());
        for (HostKey& key : recorded.keys) {
            // A key present in both files is listed once, under the file read first.
            const bool seen = std::any_of(found.begin(), found.end(),
                                          [&](const KnownHostKey& k) { return SameKey(k.key, key); });
            if (!seen) {
                // Computed before the key is moved into the result, which may leave its blob
                // empty.
                std::string fingerprint = HostKeyFingerprint(key);
                key.type = HostKeyType(key);
                found.push_back(KnownHostKey{std::move(key), std::move(fingerprint), *path});
            }
        }
    }
    std::erase_if(found, [&](const KnownHostKey& k) {
        return std::any_of(revoked.begin(), revoked.end(),
                           [&](const HostKey& r) { return SameKey(r, k.key); });
    });
    return found;
}

}  // namespace harrowdale
