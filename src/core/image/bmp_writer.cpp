/*
 * Serialises a picture as a bottom-up BMP in one forward pass, without seeking back: the sizes and
 * offsets are worked out first, then header, pixel rows and optional colour profile are written in
 * that order. The header is assembled in memory by the little-endian helpers, so its fields must
 * be appended in exactly the order the format lays them out. Alpha and a usable profile decide the
 * header length, alpha alone the pixel size, and the offsets follow from these.
 */
#include <cstring>
#include <vector>

#include "image/image_writer.h"

namespace harrowdale::image {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kV5HeaderSize = 124;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kSrgb = 0x73524742;             // 'sRGB'
constexpr uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'
constexpr uint32_t kIntentImages = 4;
constexpr uint32_t kPixelsPerMetre = 2835;  // 72 dpi

// Lowest byte first, whatever the host's byte order; the casts drop the higher bits.
void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

}  // namespace

Expected<void, std::string> WriteBmp(const PixelImage& image, std::FILE* file) {
    const bool alpha = image.HasAlpha();
    const uint32_t bits = alpha ? 32 : 24;
    // Rows are padded to a multiple of four bytes: width 5 at 24 bits gives (120 + 31) / 32 * 4 =
    // 16, that is 15 bytes of pixels and one of padding.
    const uint64_t stride = (static_cast<uint64_t>(image.width) * bits + 31) / 32 * 4;
    const uint64_t dataSize = stride * static_cast<uint64_t>(image.height);
    // Grey pixels are written as three equal channels, so an RGB profile is asked for even then
    // and a grey one is dropped.
    const bool profile = !image.iccProfile.empty() && ProfileMatches(image.iccProfile, true);
    // The short header is the one every reader knows; alpha and profiles need version 5.
    const uint32_t infoSize = alpha || profile ? kV5HeaderSize : kInfoHeaderSize;
    const uint64_t dataOffset = kFileHeaderSize + infoSize;
    const uint64_t profileSize = profile ? image.iccProfile.size() : 0;
    const uint64_t fileSize = dataOffset + dataSize + profileSize;
    // Passing this check is what lets the later casts of sizes and offsets to 32 bits lose
    // nothing.
    if (fileSize > 0xFFFFFFFFu) {
        return MakeUnexpected(std::string("BMP: picture too large for the format"));
    }

    std::vector<uint8_t> header;
    header.reserve(dataOffset);
    header.push_back('B');
    header.push_back('M');
    Put32(header, static_cast<uint32_t>(fileSize));
    Put32(header, 0);
    Put32(header, static_cast<uint32_t>(dataOffset));
    Put32(header, infoSize);
    Put32(header, static_cast<uint32_t>(image.width));
    Put32(header, static_cast<uint32_t>(image.height));  // positive: bottom-up rows
    Put16(header, 1);
    Put16(header, bits);
    Put32(header, alpha ? kBitFields : 0);
    Put32(header, static_cast<uint32_t>(dataSize));
    Put32(header, kPixelsPerMetre);
    Put32(header, kPixelsPerMetre);
    Put32(header, 0);
    Put32(header, 0);
    if (infoSize == kV5HeaderSize) {
        // Read as a little-endian 32-bit value, the bytes B, G, R, A of a pixel put alpha on top,
        // hence these masks.
        Put32(header, alpha ? 0x00FF0000u : 0);
        Put32(header, alpha ? 0x0000FF00u : 0);
        Put32(header, alpha ? 0x000000FFu : 0);
        Put32(header, alpha ? 0xFF000000u : 0);
        Put32(header, profile ? kProfileEmbedded : kSrgb);
        header.resize(header.size() + 36 + 12, 0);  // end points and gamma: unused
        Put32(header, kIntentImages);
        // The profile's offset counts from the start of the info header.
        Put32(header, profile ? static_cast<uint32_t>(infoSize + dataSize) : 0);
        Put32(header, static_cast<uint32_t>(profileSize));
        Put32(header, 0);
    }
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
        return MakeUnexpected(std::string("BMP: cannot write"));
    }

    // Zeroed once and reused: pixels overwrite the same positions in each row, so the padding at
    // the end stays zero.
    std::vector<uint8_t> row(stride, 0);
    const int channels = image.channels;
    for (int32_t y = image.height - 1; y >= 0; --y) {
        const uint8_t* in = image.Row(y);
        uint8_t* out = row.data();
        for (int32_t x = 0; x < image.width; ++x, in += channels) {
            uint8_t r = in[0];
            uint8_t g = image.IsColour() ? in[1] : in[0];
            uint8_t b = image.IsColour() ? in[2] : in[0];
            *out++ = b;
            *out++ = g;
            *out++ = r;
            if (alpha) {
                *out++ = in[channels - 1];
            }
        }
        if (std::fwrite(row.data(), 1, row.size(), file) != row.size()) {
            return MakeUnexpected(std::string("BMP: cannot write"));
        }
    }
    if (profile &&
        std::fwrite(image.iccProfile.data(), 1, image.iccProfile.size(), file) != image.iccProfile.size()) {
        return MakeUnexpected(std::string("BMP: cannot write"));
    }
    return {};
}

}  // namespace harrowdale::image
