/*
 * Decodes and encodes the fields of an archive held in memory. ArchiveReader walks its bytes with
 * one position: integer reads go through ReadLittleEndian, which checks the bounds, and ReadString
 * takes its length prefix that way before it checks and consumes the characters itself.
 * ArchiveWriter is the counterpart and appends through WriteLittleEndian. Fields carry no type
 * tag, so a caller must read them in the order and widths in which they were written.
 */
#include "project/archive.h"

#include <utility>

#include "project/ansi_text.h"

namespace harrowdale {
namespace {

Unexpected<ArchiveError> EndOfData() {
    return MakeUnexpected(ArchiveError{ArchiveFault::kEndOfData, {}});
}

}  // namespace

// bytes is viewed, not copied, so its storage must outlive the reader.
ArchiveReader::ArchiveReader(std::string_view bytes, std::string codePage)
    : bytes_(bytes), codePage_(std::move(codePage)) {}

// size may be at most 8, the width of the result. The bytes 2C 01 give 0x2C | 0x01 << 8 = 300. A
// short read leaves the position where it was.
Expected<uint64_t, ArchiveError> ArchiveReader::ReadLittleEndian(std::size_t size) {
    if (Remaining() < size) {
        return EndOfData();
    }
    uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value |= uint64_t{static_cast<unsigned char>(bytes_[position_ + i])} << (8 * i);
    }
    position_ += size;
    return value;
}

Expected<uint8_t, ArchiveError> ArchiveReader::ReadUint8() {
    auto value = ReadLittleEndian(1);
    if (!value) {
        return MakeUnexpected(value.error());
    }
    return static_cast<uint8_t>(*value);
}

Expected<uint16_t, ArchiveError> ArchiveReader::ReadUint16() {
    auto value = ReadLittleEndian(2);
    if (!value) {
        return MakeUnexpected(value.error());
    }
    return static_cast<uint16_t>(*value);
}

Expected<uint32_t, ArchiveError> ArchiveReader::ReadUint32() {
    auto value = ReadLittleEndian(4);
    if (!value) {
        return MakeUnexpected(value.error());
    }
    return static_cast<uint32_t>(*value);
}

Expected<uint64_t, ArchiveError> ArchiveReader::ReadUint64() {
    return ReadLittleEndian(8);
}

Expected<int32_t, ArchiveError> ArchiveReader::ReadInt32() {
    auto value = ReadUint32();
    if (!value) {
        return MakeUnexpected(value.error());
    }
    // Takes the same 32 bits as signed, so FE FF FF FF comes back as -2.
    return static_cast<int32_t>(*value);
}

// The prefix 03 announces 3 8-bit characters and FF 2C 01 announces 300; FF FE FF 03 and FF FE FF
// FF 2C 01 do the same for 16-bit units. After an error the position may lie inside the string, so
// reading cannot resume from there.
Expected<std::u16string, ArchiveError> ArchiveReader::ReadString() {
    // The length prefix grows in steps; each step's all-ones value says "the next, wider field
    // follows". The 16-bit marker FFFE sits where an 8-bit string's 16-bit length would be.
    bool wide = false;
    auto b = ReadUint8();
    if (!b) {
        return MakeUnexpected(b.error());
    }
    uint64_t length = *b;
    if (*b == 0xFF) {
        auto w = ReadUint16();
        if (!w) {
            return MakeUnexpected(w.error());
        }
        if (*w == 0xFFFE) {
            wide = true;
            auto b2 = ReadUint8();
            if (!b2) {
                return MakeUnexpected(b2.error());
            }
            length = *b2;
            if (*b2 == 0xFF) {
                // The marker used up the place of the 16-bit length, so w is read again for the
                // real one.
                w = ReadUint16();
                if (!w) {
                    return MakeUnexpected(w.error());
                }
            }
        }
        // length is still 0xFF just when the one-byte field held its escape value, so the wider
        // steps below serve both string forms.
        if (length == 0xFF) {
            length = *w;
            if (*w == 0xFFFF) {
                auto d = ReadUint32();
                if (!d) {
                    return MakeUnexpected(d.error());
                }
                length = *d;
                if (*d == 0xFFFFFFFFu) {
                    auto q = ReadUint64();
                    if (!q) {
                        return MakeUnexpected(q.error());
                    }
                    if (*q > 0x7FFFFFFFu) {
                        return MakeUnexpected(ArchiveError{ArchiveFault::kLengthTooLarge, {}});
                    }
                    length = *q;
                }
            }
        }
    }
    // Checked before anything is allocated: a length is only believed if the data is there.
    const uint64_t byteCount = wide ? length * 2 : length;
    // Doubling cannot wrap, as length is at most 0xFFFFFFFE by now.
    if (byteCount > Remaining()) {
        return EndOfData();
    }
    const std::string_view raw = bytes_.substr(position_, static_cast<std::size_t>(byteCount));
    position_ += static_cast<std::size_t>(byteCount);
    if (!wide) {
        // The code page name is first tried here, so a bad one goes unnoticed until an 8-bit
        // string turns up.
        auto text = AnsiToUtf16(raw, codePage_);
        if (!text) {
            return MakeUnexpected(ArchiveError{ArchiveFault::kUnknownCodePage, text.error()});
        }
        return std::move(text).value();
    }
    std::u16string text(static_cast<std::size_t>(length), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                        (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
    }
    return text;
}

void ArchiveWriter::WriteLittleEndian(uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

void ArchiveWriter::WriteUint8(uint8_t value) {
    WriteLittleEndian(value, 1);
}

void ArchiveWriter::WriteInt32(int32_t value) {
    // Negative numbers are stored as two's complement: -2 becomes FE FF FF FF.
    WriteLittleEndian(static_cast<uint32_t>(value), 4);
}

// n counts UTF-16 units, not bytes. The marker is written even for an empty text, which becomes FF
// FE FF 00.
void ArchiveWriter::WriteString(std::u16string_view text) {
    const uint64_t n = text.size();
    WriteLittleEndian(0xFF, 1);
    WriteLittleEndian(0xFFFE, 2);
    // 0xFF is the escape value, so 254 is the longest one-byte length; 255 is written as FF, then
    // FF 00.
    if (n < 0xFF) {
        WriteLittleEndian(n, 1);
    } else {
        WriteLittleEndian(0xFF, 1);
        // 0xFFFE is the marker, so the 16-bit form stops one short of it.
        if (n < 0xFFFE) {
            WriteLittleEndian(n, 2);
        } else {
            // A length of 65534 arrives here and is written as FF FF, then FE FF 00 00.
            WriteLittleEndian(0xFFFF, 2);
            if (n < 0xFFFFFFFFu) {
                WriteLittleEndian(n, 4);
            } else {
                WriteLittleEndian(0xFFFFFFFFu, 4);
                WriteLittleEndian(n, 8);
            }
        }
    }
    bytes_.reserve(bytes_.size() + text.size() * 2);
    for (const char16_t unit : text) {
        WriteLittleEndian(unit, 2);
    }
}

}  // namespace harrowdale
