/*
 * Turns SFTP requests into bytes and reply bytes back into values. A request grows in one string
 * behind a four-byte gap for the length, which is filled in last, when the size is known. Replies
 * go the other way: ParseSftpReply splits off type and id, and the parser for that type walks the
 * body with an SftpReader, which drops what it has read from the front of its view. Every read
 * checks the bytes left first, so a truncated body ends in false or nullopt.
 */
#include "sftp/sftp_packet.h"

namespace harrowdale {
namespace {

// Most significant byte first, as the wire wants it on any host: 0x01020304 goes out as 01 02 03
// 04.
void PutU32(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>(value >> 24));
    out.push_back(static_cast<char>(value >> 16));
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value));
}

// The caller must have checked that four bytes are there. The step through uint8_t matters where
// char is signed: 0xFF would otherwise widen to 0xFFFFFFFF and spoil the higher bytes.
uint32_t GetU32(std::string_view bytes) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[3]));
}

}  // namespace

SftpWriter::SftpWriter(uint8_t type, uint32_t id) {
    // Holds the place of the length, which Packet() and WriteHeader() overwrite.
    bytes_.assign(4, '\0');
    bytes_.push_back(static_cast<char>(type));
    PutU32(bytes_, id);
}

SftpWriter SftpWriter::Init(uint32_t version) {
    SftpWriter writer;
    writer.bytes_.assign(4, '\0');
    writer.bytes_.push_back(static_cast<char>(kFxpInit));
    PutU32(writer.bytes_, version);
    return writer;
}

SftpWriter& SftpWriter::U32(uint32_t value) {
    PutU32(bytes_, value);
    return *this;
}

SftpWriter& SftpWriter::U64(uint64_t value) {
    PutU32(bytes_, static_cast<uint32_t>(value >> 32));
    PutU32(bytes_, static_cast<uint32_t>(value));
    return *this;
}

SftpWriter& SftpWriter::String(std::string_view text) {
    PutU32(bytes_, static_cast<uint32_t>(text.size()));
    bytes_.append(text);
    return *this;
}

SftpWriter& SftpWriter::Attrs(std::optional<uint32_t> permissions) {
    if (!permissions) {
        // A flags word of zero says that no attribute fields follow.
        return U32(0);
    }
    return U32(kAttrPermissions).U32(*permissions);
}

std::string SftpWriter::Packet() {
    // The length does not count its own four bytes: a request with the one string "." holds 4 + 1
    // + 4 + 4 + 1 = 14 bytes and announces 10.
    const auto length = static_cast<uint32_t>(bytes_.size() - 4);
    std::string prefix;
    PutU32(prefix, length);
    bytes_.replace(0, 4, prefix);
    return std::move(bytes_);
}

std::string SftpWriter::WriteHeader(uint32_t id, std::string_view handle, uint64_t offset, uint32_t length) {
    SftpWriter writer(kFxpWrite, id);
    writer.String(handle).U64(offset).U32(length);
    std::string header = std::move(writer.bytes_);
    // The length in front counts the data that follows the header.
    std::string prefix;
    // With a 4-byte handle the header is 29 bytes, so 32768 data bytes give 29 - 4 + 32768 =
    // 32793. The caller must then send exactly `length` bytes, or the server takes the next
    // packet's start from the wrong place.
    PutU32(prefix, static_cast<uint32_t>(header.size() - 4 + length));
    header.replace(0, 4, prefix);
    return header;
}

bool SftpReader::U8(uint8_t& value) {
    if (rest_.empty()) {
        return false;
    }
    value = static_cast<uint8_t>(rest_[0]);
    rest_.remove_prefix(1);
    return true;
}

bool SftpReader::U32(uint32_t& value) {
    if (rest_.size() < 4) {
        return false;
    }
    value = GetU32(rest_);
    rest_.remove_prefix(4);
    return true;
}

bool SftpReader::U64(uint64_t& value) {
    uint32_t high = 0;
    uint32_t low = 0;
    // Checking for all eight bytes first keeps a failed read from consuming the high half.
    if (rest_.size() < 8 || !U32(high) || !U32(low)) {
        return false;
    }
    value = static_cast<uint64_t>(high) << 32 | low;
    return true;
}

bool SftpReader::String(std::string& value) {
    uint32_t length = 0;
    if (rest_.size() < 4) {
        return false;
    }
    length = GetU32(rest_);
    // Subtracting from the size, known to be at least 4, cannot wrap, whereas 4 + length could in
    // 32 bits. On failure neither the value nor the position changes.
    if (rest_.size() - 4 < length) {
        return false;
    }
    value.assign(rest_.substr(4, length));
    rest_.remove_prefix(4 + static_cast<std::size_t>(length));
    return true;
}

// Fields have no tags, only a fixed order, and the flags tell which are present. Unwanted ones
// (owner, group, access time, extensions) must still be read, or the next name entry would start
// in the middle of this one. After a failure attrs may be partly filled.
bool SftpReader::Attrs(SftpAttrs& attrs) {
    attrs = SftpAttrs{};
    if (!U32(attrs.flags)) {
        return false;
    }
    if ((attrs.flags & kAttrSize) && !U64(attrs.size)) {
        return false;
    }
    uint32_t ignored = 0;
    if ((attrs.flags & kAttrUidGid) && (!U32(ignored) || !U32(ignored))) {
        return false;
    }
    if ((attrs.flags & kAttrPermissions) && !U32(attrs.permissions)) {
        return false;
    }
    if ((attrs.flags & kAttrAcModTime) && (!U32(ignored) || !U32(attrs.mtime))) {
        return false;
    }
    if (attrs.flags & kAttrExtended) {
        uint32_t count = 0;
        if (!U32(count)) {
            return false;
        }
        std::string skipped;
        // Each pair holds at least two lengths, so a count larger than the body is caught early.
        for (uint32_t i = 0; i < count; ++i) {
            if (!String(skipped) || !String(skipped)) {
                return false;
            }
        }
    }
    return true;
}

std::optional<SftpReply> ParseSftpReply(std::string_view packet) {
    if (packet.size() < 5) {
        return std::nullopt;
    }
    SftpReply reply;
    reply.type = static_cast<uint8_t>(packet[0]);
    reply.id = GetU32(packet.substr(1));
    // A view into the caller's packet, which must outlive the reply.
    reply.body = packet.substr(5);
    return reply;
}

std::optional<SftpStatus> ParseSftpStatus(std::string_view body) {
    SftpReader reader(body);
    SftpStatus status;
    if (!reader.U32(status.code)) {
        return std::nullopt;
    }
    // Version 3 servers add a message and a language tag; some very old ones send neither.
    std::string message;
    // A missing or cut-off message is no error: the code alone makes a valid status, and the
    // message stays empty.
    if (reader.String(message)) {
        status.message = std::move(message);
    }
    return status;
}

std::optional<std::vector<SftpNameEntry>> ParseSftpName(std::string_view body) {
    SftpReader reader(body);
    uint32_t count = 0;
    if (!reader.U32(count)) {
        return std::nullopt;
    }
    std::vector<SftpNameEntry> entries;
    // The count is only the server's claim, so nothing is reserved from it; the first entry that
    // cannot be read ends the loop and discards the whole list.
    for (uint32_t i = 0; i < count; ++i) {
        SftpNameEntry entry;
        if (!reader.String(entry.name) || !reader.String(entry.longName) || !reader.Attrs(entry.attrs)) {
            return std::nullopt;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<std::map<std::string, std::string>> ParseSftpExtensions(std::string_view body) {
    SftpReader reader(body);
    std::map<std::string, std::string> extensions;
    // The pairs come without a count and run to the end of the body. An empty body gives an empty
    // map, a name without data fails the whole parse, and a repeated name keeps its last data.
    while (!reader.AtEnd()) {
        std::string name;
        std::string data;
        if (!reader.String(name) || !reader.String(data)) {
            return std::nullopt;
        }
        extensions[name] = data;
    }
    return extensions;
}

}  // namespace harrowdale
