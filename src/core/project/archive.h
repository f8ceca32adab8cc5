#pragma once

// The byte encoding of the serialization archive that project files use: little-endian integers
// and length-prefixed strings that are 16-bit (with the FF FE FF marker) or, in old files, 8-bit.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/expected.h"

namespace harrowdale {

enum class ArchiveFault {
    kEndOfData,       // a field, or the length a string promises, runs past the end
    kLengthTooLarge,  // a 64-bit string length above 0x7FFFFFFF
    kUnknownCodePage,
};

struct ArchiveError {
    ArchiveFault fault = ArchiveFault::kEndOfData;
    std::string detail;
};

class ArchiveReader {
public:
    // codePage: iconv name of the code page of 8-bit strings; empty for Windows-1252.
    ArchiveReader(std::string_view bytes, std::string codePage);

    Expected<uint8_t, ArchiveError> ReadUint8();
    Expected<int32_t, ArchiveError> ReadInt32();
    // The text as UTF-16 code units, exactly as stored (no cut at NUL).
    Expected<std::u16string, ArchiveError> ReadString();

    std::size_t Remaining() const { return bytes_.size() - position_; }

private:
    Expected<uint16_t, ArchiveError> ReadUint16();
    Expected<uint32_t, ArchiveError> ReadUint32();
    Expected<uint64_t, ArchiveError> ReadUint64();
    Expected<uint64_t, ArchiveError> ReadLittleEndian(std::size_t size);

    std::string_view bytes_;
    std::size_t position_ = 0;
    std::string codePage_;
};

// Appends encoded fields to a byte string; strings are always written with 16-bit characters.
class ArchiveWriter {
public:
    void WriteUint8(uint8_t value);
    void WriteInt32(int32_t value);
    void WriteString(std::u16string_view text);

    const std::string& Bytes() const { return bytes_; }
    std::string TakeBytes() { return std::move(bytes_); }

private:
    void WriteLittleEndian(uint64_t value, std::size_t size);

    std::string bytes_;
};

}  // namespace harrowdale
