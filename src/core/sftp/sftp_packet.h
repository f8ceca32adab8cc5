#pragma once

// The SFTP wire format (version 3, as OpenSSH speaks it): packets as a length and a body,
// requests built from numbers and strings, replies read without trusting a single length in them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harrowdale {

enum SftpPacketType : uint8_t {
    kFxpInit = 1,
    kFxpVersion = 2,
    kFxpOpen = 3,
    kFxpClose = 4,
    kFxpWrite = 6,
    kFxpLstat = 7,
    kFxpSetstat = 9,
    kFxpFsetstat = 10,
    kFxpOpendir = 11,
    kFxpReaddir = 12,
    kFxpRemove = 13,
    kFxpMkdir = 14,
    kFxpRmdir = 15,
    kFxpRealpath = 16,
    kFxpStat = 17,
    kFxpRename = 18,
    kFxpStatus = 101,
    kFxpHandle = 102,
    kFxpData = 103,
    kFxpName = 104,
    kFxpAttrs = 105,
    kFxpExtended = 200,
    kFxpExtendedReply = 201,
};

enum SftpStatusCode : uint32_t {
    kFxOk = 0,
    kFxEof = 1,
    kFxNoSuchFile = 2,
    kFxPermissionDenied = 3,
    kFxFailure = 4,
    kFxBadMessage = 5,
    kFxNoConnection = 6,
    kFxConnectionLost = 7,
    kFxOpUnsupported = 8,
};

enum SftpOpenFlags : uint32_t {
    kFxfRead = 0x01,
    kFxfWrite = 0x02,
    kFxfAppend = 0x04,
    kFxfCreat = 0x08,
    kFxfTrunc = 0x10,
    kFxfExcl = 0x20,
};

enum SftpAttrFlags : uint32_t {
    kAttrSize = 0x01,
    kAttrUidGid = 0x02,
    kAttrPermissions = 0x04,
    kAttrAcModTime = 0x08,
    kAttrExtended = 0x80000000,
};

// No reply of a server we speak to comes near this; a larger length is a broken or hostile stream.
inline constexpr uint32_t kMaxSftpPacket = 4u << 20;

struct SftpAttrs {
    uint32_t flags = 0;
    uint64_t size = 0;
    uint32_t permissions = 0;
    uint32_t mtime = 0;

    bool IsDirectory() const { return (flags & kAttrPermissions) && (permissions & 0170000) == 0040000; }
};

// A request body under construction; Packet() puts the length in front.
class SftpWriter {
public:
    SftpWriter(uint8_t type, uint32_t id);
    // SSH_FXP_INIT has a version where every other request has its id.
    static SftpWriter Init(uint32_t version);
    SftpWriter& U32(uint32_t value);
    SftpWriter& U64(uint64_t value);
    SftpWriter& String(std::string_view text);
    // Attributes with only the permissions set, or none.
    SftpWriter& Attrs(std::optional<uint32_t> permissions = std::nullopt);
    // The whole packet; the writer may not be used afterwards.
    std::string Packet();
    // The header of a WRITE whose `length` data bytes follow separately, so that a chunk of a
    // file is sent as it was read, without a copy into the packet.
    static std::string WriteHeader(uint32_t id, std::string_view handle, uint64_t offset, uint32_t length);

private:
    SftpWriter() = default;
    std::string bytes_;
};

// Reads a reply body front to back; every read fails cleanly when the body is too short.
class SftpReader {
public:
    explicit SftpReader(std::string_view body) : rest_(body) {}
    bool U8(uint8_t& value);
    bool U32(uint32_t& value);
    bool U64(uint64_t& value);
    bool String(std::string& value);
    bool Attrs(SftpAttrs& attrs);
    bool AtEnd() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

// One reply: its type, its request id, and the rest of its body.
struct SftpReply {
    uint8_t type = 0;
    uint32_t id = 0;
    std::string_view body;
};

// Splits a whole packet (without its length) into type, id and body. The VERSION reply has no
// id: its version is reported as the id.
std::optional<SftpReply> ParseSftpReply(std::string_view packet);

struct SftpStatus {
    uint32_t code = kFxFailure;
    std::string message;  // the server's words, may be empty
};
std::optional<SftpStatus> ParseSftpStatus(std::string_view body);

struct SftpNameEntry {
    std::string name;
    std::string longName;
    SftpAttrs attrs;
};
std::optional<std::vector<SftpNameEntry>> ParseSftpName(std::string_view body);

// The extensions a VERSION reply names, with their data ("posix-rename@openssh.com" -> "1").
std::optional<std::map<std::string, std::string>> ParseSftpExtensions(std::string_view body);

}  // namespace harrowdale
